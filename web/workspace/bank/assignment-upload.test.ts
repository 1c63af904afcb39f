import { describe, expect, it } from "vitest";
import type { ReceiptExtraction } from "../../extraction/receipt-text-parser";
import {
  assignmentFormFor,
  assignmentStatusTone,
  readAssignmentUpload,
  saveReceiptForTransaction,
  type AssignmentReadingSteps,
} from "./receipt-assignment-model";
import { bookingTooltip } from "./bank-list-model";
import { changeContext } from "../shared/record-changes";
import { booking, workspaceDocument } from "../shared/test-fixtures";

const month = "2026-03";
const context = changeContext("business-default", new Date("2026-03-20T10:00:00.000Z"));
const file = new File(["%PDF-1.4"], "baumarkt-rechnung.pdf", { type: "application/pdf" });

function steps(read: AssignmentReadingSteps["read"], stored = true): AssignmentReadingSteps {
  return {
    storeFile: async () => (stored ? { id: "file-1", fingerprint: "fp-1" } : undefined),
    consent: () => true,
    read: async (picked, consent) => {
      expect(consent).toBe(true);
      return read(picked, consent);
    },
  };
}

const reading =
  (extracted: Partial<ReceiptExtraction>, warnings: string[] = []) =>
  async () => ({
    extracted: { warnings: [], rawText: "", ...extracted } as ReceiptExtraction,
    warnings,
  });

describe("reading an uploaded receipt for a booking", () => {
  const b = booking("b1", month, -119, { partner: "Baumarkt Nord" });

  it("saves a complete, fitting reading at once as checked and balances the booking", async () => {
    const started = assignmentFormFor(b);
    const outcome = await readAssignmentUpload(
      file,
      b,
      [],
      started,
      steps(reading({ supplier: "Baumarkt Nord GmbH", invoiceDate: "2026-03-09", grossAmount: 119, vatRate: 19 })),
    );
    expect(outcome).toMatchObject({ kind: "save", warnings: [], successMessage: "Beleg gespeichert." });
    expect(outcome.form).toMatchObject({
      fileName: "baumarkt-rechnung.pdf",
      attachmentId: "file-1",
      attachmentFingerprint: "fp-1",
      supplier: "Baumarkt Nord GmbH",
    });
    const saved = saveReceiptForTransaction(
      workspaceDocument({ bankTransactions: [b] }),
      "b1",
      outcome.form,
      outcome.warnings,
      month,
      context,
    )!;
    if (!("document" in saved)) throw new Error(JSON.stringify(saved));
    expect(saved.balanced).toBe(true);
    expect(saved.document.receipts[0]).toMatchObject({
      status: "checked",
      source: "extracted",
      bankAllocations: [{ bankTransactionId: "b1", amount: 119 }],
    });
    expect(saved.document.bankTransactions[0].status).toBe("cleared");
  });

  it("asks for review with the condensed texts when the amount deviates or fields are missing", async () => {
    const outcome = await readAssignmentUpload(
      file,
      b,
      [],
      assignmentFormFor(b),
      steps(reading({ supplier: "Baumarkt", grossAmount: 100, vatRate: 19 })),
    );
    expect(outcome.kind).toBe("review");
    expect(outcome.warnings).toEqual(["Datum fehlt", "Abweichung 19,00\u00a0€"]);
    expect(outcome.kind === "review" && outcome.message.startsWith("Bitte prüfen: ")).toBe(true);
    expect(outcome.form.gross).toBe("100,00");
  });

  it("keeps an unreadable upload as a receipt of the booking amount to be checked", async () => {
    const failing = steps(async () => {
      throw new Error("Belegauslesung unplausibel: Brutto fehlt");
    }, false);
    const outcome = await readAssignmentUpload(
      file,
      booking("b2", month, -42.5),
      [],
      assignmentFormFor(booking("b2", month, -42.5)),
      failing,
    );
    expect(outcome).toMatchObject({
      kind: "save",
      warnings: ["Nicht lesbar", "Werte bitte manuell prüfen"],
      successMessage: "Belegdatei gespeichert. Werte konnten nicht gelesen werden und müssen geprüft werden.",
    });
    expect(outcome.form).toMatchObject({
      supplier: "Buchung b2",
      gross: "42,50",
      vatRate: "0",
      attachmentId: "",
      fileName: "baumarkt-rechnung.pdf",
    });
    const saved = saveReceiptForTransaction(
      workspaceDocument({ bankTransactions: [booking("b2", month, -42.5)] }),
      "b2",
      outcome.form,
      outcome.warnings,
      month,
      context,
    )!;
    expect("document" in saved && saved.document.receipts[0].status).toBe("new");
  });

  it("shows problems red, a running reading yellow, everything else neutral", () => {
    expect(assignmentStatusTone("Dokument wird gelesen: a.pdf", [], true)).toBe("progress");
    expect(assignmentStatusTone("Beleg konnte nicht gespeichert werden.", [], false)).toBe("problem");
    expect(assignmentStatusTone("Bitte prüfen: x.", ["Werte bitte manuell prüfen"], false)).toBe("problem");
    expect(assignmentStatusTone("Bitte prüfen: Datum fehlt.", ["Datum fehlt"], false)).toBe("neutral");
  });
});

describe("booking text tooltip", () => {
  it("lists the statement text, differing booking text and details, leaving out automatic review notes", () => {
    const b = booking("b1", month, -10, {
      statementRawText: "SEPA  Lastschrift\n Stadtwerke",
      bookingText: "Stadtwerke Strom",
      partner: "Stadtwerke",
      reference: "KD 4711",
      reviewNote: "Ausgang erkannt. Beleg fehlt.",
    });
    expect(bookingTooltip(b).split("\n")).toEqual([
      "Original Kontoauszug: SEPA Lastschrift Stadtwerke",
      "Buchungstext: Stadtwerke Strom",
      "Zahlungspartner: Stadtwerke",
      "Referenz: KD 4711",
    ]);
    expect(
      bookingTooltip({ ...b, statementRawText: "Stadtwerke Strom", reviewNote: "Abschlag März prüfen" }).split("\n"),
    ).toEqual([
      "Original Kontoauszug: Stadtwerke Strom",
      "Zahlungspartner: Stadtwerke",
      "Referenz: KD 4711",
      "Notiz: Abschlag März prüfen",
      "Prüfung: Abschlag März prüfen",
    ]);
  });
});
