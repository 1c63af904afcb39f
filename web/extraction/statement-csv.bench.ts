import { bench, describe } from "vitest";
import { MemoryStorage } from "../store/memory-storage";
import type { WorkspaceData } from "../store/types";
import { readDocumentText } from "./document-text";
import { dismissStatementImportJob, startStatementImportJob } from "./statement-import-job";

// A bank CSV uploaded on the bank statements view, the whole way: Windows-1252 bytes decoded,
// preamble skipped, rows read as a table, compared with the stored month and stored. The
// 1,000-row file is the reference: 10,000 rows should take about ten times as long.

const key = "zantor-data-v1:bench";

function encodeWindows1252(text: string): Uint8Array<ArrayBuffer> {
  return new Uint8Array(Array.from(text, (character) => (character === "€" ? 0x80 : character.charCodeAt(0) & 0xff)));
}

function sparkasseExport(rows: number): File {
  const lines = [
    '"Auftragskonto";"Buchungstag";"Valutadatum";"Buchungstext";"Verwendungszweck";"Mandatsreferenz";"Beguenstigter/Zahlungspflichtiger";"Kontonummer/IBAN";"BIC (SWIFT-Code)";"Betrag";"Waehrung";"Info"',
  ];
  for (let index = 0; index < rows; index += 1) {
    const day = String((index % 28) + 1).padStart(2, "0");
    const cents = ((index * 7919) % 500000) - 250000;
    const amount = (cents / 100).toFixed(2).replace(".", ",");
    lines.push(
      `"DE44500105175407324931";"${day}.03.26";"${day}.03.26";"${cents < 0 ? "FOLGELASTSCHRIFT" : "GUTSCHR. UEBERWEISUNG"}";"Rechnung ${100000 + index} Leistung März";"MR-${index}";"Müller & Söhne ${index % 97}";"DE02120300000000202051";"BYLADEM1001";"${amount}";"EUR";"Umsatz gebucht"`,
    );
  }
  return new File([encodeWindows1252(lines.join("\r\n"))], "umsaetze.csv", { type: "text/csv" });
}

async function upload(file: File): Promise<void> {
  const storage = new MemoryStorage();
  const month = {
    activePeriodId: "2026-03",
    periods: [{ id: "2026-03", label: "März 2026", year: 2026, month: 3, status: "open" }],
    receipts: [],
    bankTransactions: [],
    importBatches: [],
    salesEntries: [],
  };
  storage.setItem(key, JSON.stringify(month as unknown as WorkspaceData));
  await startStatementImportJob(
    file,
    { periodId: "2026-03", dataStorageKey: key },
    {
      storage: () => storage,
      dispatch: () => undefined,
      notify: () => undefined,
      saveFile: async () => ({
        id: "statement-bench",
        kind: "statement",
        fileName: file.name,
        mimeType: file.type,
        size: file.size,
        fingerprint: null,
        createdAt: "",
        dataUrl: "",
      }),
      readDocumentText,
    },
  );
  dismissStatementImportJob();
}

const reference = sparkasseExport(1_000);
const large = sparkasseExport(10_000);

describe("bank CSV upload through the statement import", () => {
  bench("1,000 rows (reference)", () => upload(reference), { iterations: 10 });
  bench("10,000 rows", () => upload(large), { iterations: 5 });
});
