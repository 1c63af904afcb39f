import { readFileSync } from "node:fs";
import { afterEach, describe, expect, it } from "vitest";
import type { BankTransaction } from "../../accounting/records";
import { parseBankCsv } from "../../extraction/bank-csv";
import { readDocumentText } from "../../extraction/document-text";
import { currentStatementImportJob, dismissStatementImportJob, startStatementImportJob } from "../../extraction/statement-import-job";
import { MemoryStorage } from "../../store/memory-storage";
import type { WorkspaceData } from "../../store/types";
import { runImportTest, type ImportTestReaders } from "./import-test-report";

// Exports in the shapes German banks produce, read the way the bank statements view reads an
// upload: the file's bytes through the statement import job into the stored month.

const key = "zantor-data-v1:bank-exports";
const periodId = "2026-03";
const fixtures = new URL("../../extraction/fixtures/bank-exports/", import.meta.url);

afterEach(() => dismissStatementImportJob());

async function importFixture(name: string): Promise<{ bookings: BankTransaction[]; message: string }> {
  const storage = new MemoryStorage();
  const march = {
    activePeriodId: periodId,
    periods: [{ id: periodId, label: "März 2026", year: 2026, month: 3, status: "open" }],
    receipts: [],
    bankTransactions: [],
    importBatches: [],
    salesEntries: [],
  } as unknown as WorkspaceData;
  storage.setItem(key, JSON.stringify(march));
  const type = name.endsWith(".csv") ? "text/csv" : "text/plain";
  const file = new File([readFileSync(new URL(name, fixtures))], name, { type });
  await startStatementImportJob(file, { periodId, dataStorageKey: key }, {
    storage: () => storage,
    dispatch: () => undefined,
    notify: () => undefined,
    saveFile: async () => ({ id: "statement-1", kind: "statement", fileName: name, mimeType: type, size: file.size, fingerprint: null, createdAt: "", dataUrl: "" }),
    readDocumentText,
  });
  const stored = JSON.parse(storage.getItem(key) ?? "{}") as WorkspaceData;
  return { bookings: stored.bankTransactions ?? [], message: currentStatementImportJob()?.message ?? "" };
}

type Row = [date: string, amount: number, partner: string, bookingText: string, iban: string];

// Each export with the bookings a bookkeeper expects from it: date, signed amount, the other
// party, the booking text (purpose with the booking type) and the other party's IBAN.
const expected: Record<string, Row[]> = {
  "sparkasse-csv-camt.csv": [
    ["2026-03-31", -9.9, "", "ENTGELTABSCHLUSS - Entgeltabrechnung siehe Anlage", ""],
    ["2026-03-10", -42.17, "Baumarkt Süd GmbH & Co. KG", "KARTENZAHLUNG - Baumarkt Süd Filiale 12/Nordheim 2026-03-09T16:12", "DE89370400440532013000"],
    ["2026-03-05", 1190, "Bäckerei Krümel OHG", "GUTSCHR. UEBERWEISUNG - RE-2026-004 Fliesenarbeiten Bad", "DE12500105170648489890"],
    ["2026-03-03", -85, "Stadtwerke Nordheim GmbH", "FOLGELASTSCHRIFT - Abschlag Strom März Vertragskonto 4711", "DE02120300000000202051"],
  ],
  "volksbank.csv": [
    ["2026-03-02", -900, "Hausverwaltung Krause", "Dauerauftrag Miete Werkstatt März", "DE02100100100006820101"],
    ["2026-03-16", 1785, "Jörg Weißmann", "Überweisungsgutschrift RE-2026-008 Reparatur Heizung", "DE75512108001245126199"],
    ["2026-03-24", -68.3, "Tankstelle Nordring", "Kartenzahlung girocard Tankstelle Nordring 24.03. 08:12", ""],
  ],
  "deutsche-bank.csv": [
    ["2026-03-04", -39.95, "Telekom Deutschland GmbH", "SEPA-Lastschrift von - Rechnung 03/2026 Kundennr 55512", "DE76300200900010049933"],
    ["2026-03-12", 2380, "Schmidt & Söhne GbR", "SEPA-Überweisung von - RE-2026-007 Fenstermontage", "DE27100777770209299700"],
    ["2026-03-20", -615.5, "Großhandel Öztürk KG", "SEPA-Überweisung an - Rechnung 4471 Material", "DE91100000000123456789"],
  ],
  "ing.csv": [
    ["2026-03-28", -312.4, "Versicherung Nord AG", "Lastschrift - Betriebshaftpflicht 2026 Vers.-Nr. 778-12", ""],
    ["2026-03-15", 1785, "Müller Elektro e.K.", "Gutschrift - RE-2026-005 Elektroinstallation", ""],
    ["2026-03-02", -72.6, "Büro & Co Versand", "Lastschrift - Kundennr. 90210 Druckerpapier", ""],
  ],
  "dkb.csv": [
    ["2026-03-30", -1249, "Büromöbel Weiß GmbH", "Rechnung 2026-118 Schreibtisch", "DE44500105175407324931"],
    ["2026-03-20", 2975, "Özdemir Gastronomie", "RE-2026-006 Catering-Ausstattung", "DE02500105170137075030"],
    ["2026-03-09", -96.12, "Kfz-Versicherung Süd", "Beitrag März Vertrag 8812", "DE88100900001234567890"],
  ],
  "kontoauszug-s-h.txt": [
    ["2026-03-03", -85, "", "Lastschrift Stadtwerke Nordheim Abschlag Strom", ""],
    ["2026-03-05", 1190, "", "Überweisung Bäckerei Krümel RE-2026-004", ""],
    ["2026-03-07", -900, "", "Dauerauftrag Miete Werkstatt März", ""],
  ],
  "kontoauszug-soll-haben.txt": [
    ["2026-03-11", 1785, "", "Gutschrift Müller Elektro e.K. RE-2026-005", ""],
    ["2026-03-14", -312.4, "", "Werkzeughandel Groß Rechnung 4471", ""],
    ["2026-03-21", 595, "", "Honorar Beratung Özkan", ""],
  ],
};

describe("bank exports read through the statement upload", () => {
  it.each(Object.keys(expected))("%s gives its bookings, with no preamble, balance or period line among them", async (name) => {
    const { bookings, message } = await importFixture(name);
    // New bookings are stored in front, in the order of the file.
    expect(bookings.map((b): Row => [b.date, b.amount, b.partner ?? "", b.bookingText, b.iban ?? ""])).toEqual(expected[name]);
    expect(bookings.every((b) => b.status === (b.amount < 0 ? "receipt_missing" : "new"))).toBe(true);
    expect(message).toBe(`${expected[name].length} Buchung(en) wurden ausgewertet und automatisch importiert.`);
  });

  it.each(Object.keys(expected).filter((name) => name.endsWith(".csv")))("%s shows the same rows in the import test", async (name) => {
    const file = new File([readFileSync(new URL(name, fixtures))], name, { type: "text/csv" });
    const readers = { readDocumentText, parseBankCsv } as unknown as ImportTestReaders;
    const report = await runImportTest(file, { kind: "kontoauszug", notes: "", periodId, existingTransactions: [] }, readers);
    expect(report).toMatchObject({ recognizedRows: expected[name].length, errorRows: 0, duplicateRows: 0 });
    if (name === "volksbank.csv") expect(report.details).toEqual(["2 Saldo- oder Zeitraumzeile(n) sind keine Buchungen und wurden übergangen."]);
  });
});
