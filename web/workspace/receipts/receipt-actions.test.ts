import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { allocatedReceiptAmount, openReceiptAmount, reconcileTransaction } from "../../accounting/allocation";
import { formatAmountText } from "../../accounting/money";
import { confirmedStatus, receiptDoubts } from "../../accounting/receipt-figures";
import { recomputeOutgoingStatuses } from "../shared/reconciliation";
import { cleanReceiptNote } from "../shared/receipt-note";
import {
  bookReceiptManually,
  deleteReceipt,
  manualBookingProblems,
  filterReceipts,
  receiptBucket,
  removeManualBooking,
  toggleReceiptPrivate,
} from "./receipt-actions";
import { unassignReceiptBooking } from "../shared/receipt-bookings";
import { editorAmounts, emptyReceiptForm, formFromReceipt, saveReceiptForm } from "../shared/receipt-editor-model";
import { doubtsQuestion, tokenShare, warningLabels } from "../shared/receipt-texts";
import { changeContext } from "../shared/record-changes";
import { allocation, booking, receipt, workspaceDocument } from "../shared/test-fixtures";

const context = changeContext("business-default", new Date("2026-03-20T10:00:00.000Z"));
const month = "2026-03";

function doc(receipts = [receipt("r1", month, 100)], bookings = [booking("b1", month, -100)]) {
  return workspaceDocument({ receipts, bankTransactions: bookings });
}

describe("receipt buckets and filters", () => {
  it.each([
    [receipt("a", month, 0, { status: "checked" }), "open"],
    [receipt("a", month, 100, { bankAllocations: [allocation("b1", 99.99)] }), "assigned"],
    [receipt("a", month, 100, { manualPaymentMethod: "Barzahlung" }), "manual"],
    [receipt("a", month, 100, { status: "not_deductible", manualPaymentMethod: "Barzahlung" }), "private"],
    [receipt("a", month, 100), "open"],
  ])("%#: bucket %s", (entry, bucket) => {
    expect(receiptBucket(entry)).toBe(bucket);
  });

  it("keeps manual mixed receipts without split for status manual and issue mixed, and ranks the search", () => {
    const receipts = [
      receipt("m1", month, 100, { vatRate: "mixed", manualBookedAt: "2026-03-01T00:00:00Z", status: "checked" }),
      receipt("m2", month, 100, { vatRate: 19, manualBookedAt: "2026-03-01T00:00:00Z" }),
      receipt("m3", month, 100, { vatRate: "mixed" }),
    ];
    expect(filterReceipts(receipts, { filter: "manual", issue: "mixed" }, "").map((row) => row.item.id)).toEqual([
      "m1",
    ]);
    const found = filterReceipts(
      [receipt("x", month, 5, { supplier: "Müller GmbH" }), receipt("y", month, 5, { supplier: "Baumarkt" })],
      { filter: "all", issue: "" },
      "Muller",
    );
    expect(found.map((row) => row.item.id)).toEqual(["x"]);
  });
});

describe("receipt row actions", () => {
  it("marks a manually booked receipt private without payment data and back to checked", () => {
    const start = doc([
      receipt("r1", month, 100, {
        manualPaymentMethod: "Barzahlung",
        manualBookedAt: "2026-03-01T00:00:00Z",
        status: "checked",
      }),
    ]);
    const privateDoc = toggleReceiptPrivate(start, "r1", context)!;
    expect(privateDoc.receipts[0]).toMatchObject({ status: "not_deductible" });
    expect(privateDoc.receipts[0].manualPaymentMethod).toBeUndefined();
    expect(privateDoc.auditLog![0]).toMatchObject({ action: "status_changed", reason: "Als privat markiert" });
    const back = toggleReceiptPrivate(privateDoc, "r1", context)!;
    expect(back.receipts[0].status).toBe("checked");
    expect(back.receipts[0].manualBookedAt).toBeUndefined();
    expect(toggleReceiptPrivate(start, "missing", context)).toBeNull();
  });

  it("deletes a receipt allocated to two bookings, notes it on both and writes one audit entry", () => {
    const r = receipt("r1", month, 100, {
      bankAllocations: [allocation("b1", 60), allocation("b2", 40)],
      status: "checked",
    });
    const next = deleteReceipt(doc([r], [booking("b1", month, -60), booking("b2", month, -40)]), "r1", context)!;
    expect(next.receipts).toEqual([]);
    expect(next.bankTransactions.map((b) => b.reviewNote?.endsWith("Beleg wurde gelöscht."))).toEqual([true, true]);
    expect(next.bankTransactions[0].status).toBe("receipt_missing");
    expect(next.auditLog!).toHaveLength(1);
    expect(next.auditLog![0].changes).toEqual([
      { field: "status", label: "Beleg", before: "Vorhanden", after: "Gelöscht" },
    ]);
  });

  it("releases a bank assignment with a note on the booking and an audit entry", () => {
    const r = receipt("r1", month, 100, { bankAllocations: [allocation("b1", 100)], status: "checked" });
    const next = unassignReceiptBooking(doc([r]), "r1", "b1", context)!;
    expect(next.receipts[0].bankAllocations).toBeUndefined();
    expect(next.bankTransactions[0].reviewNote).toMatch(/Belegzuordnung wurde gelöst\.$/);
    expect(next.auditLog![0]).toMatchObject({
      action: "unassigned",
      changes: [{ before: "Buchung b1", after: "Nicht zugeordnet" }],
    });
  });

  it("books a receipt as cash and removes the booking again", () => {
    const booked = bookReceiptManually(
      doc([receipt("r1", month, 50, { note: "Hinweis: alt", bankTransactionId: "b1" })]),
      "r1",
      "Barzahlung",
      " Kasse ",
      context,
    )!;
    expect(booked.receipts[0]).toMatchObject({
      status: "checked",
      manualPaymentMethod: "Barzahlung",
      manualBookedAt: context.timestamp,
      note: "Kasse",
    });
    expect(booked.receipts[0].bankTransactionId).toBeUndefined();
    expect(booked.auditLog![0].reason).toBe("Manuell als Barzahlung gebucht");
    const removed = removeManualBooking(booked, "r1", context)!;
    expect(removed.receipts[0].status).toBe("new");
    expect(removed.receipts[0].manualPaymentMethod).toBeUndefined();
  });

  it("names what does not add up before booking, asks, and notes a booking despite it", () => {
    // As read from a small business's invoice whose paragraph was taken for VAT.
    const paragraph = receipt("r1", month, 450, { netAmount: 431, vatAmount: 19, vatRate: 0 });
    const problems = manualBookingProblems(paragraph, [19, 7, 0]);
    expect(problems).toEqual(["0-%-Beleg enthält USt 19,00\u00a0€"]);
    expect(doubtsQuestion([], problems)).toMatch(
      /^Die Werte dieses Belegs stimmen nicht:\n\n• 0-%-Beleg enthält USt 19,00\u00a0€\n\n.*Kz 66/s,
    );
    expect(manualBookingProblems(receipt("r2", month, 119, { netAmount: 100, vatAmount: 19 }), [19, 7, 0])).toEqual([]);
    expect(
      manualBookingProblems(receipt("r3", month, 119, { netAmount: 100, vatAmount: 19 }), [20, 13, 10, 0]),
    ).toEqual(["Steuersatz 19 % gehört nicht zu den Steuersätzen des Unternehmens (20 %, 13 %, 10 %, 0 %)"]);
    const booked = bookReceiptManually(doc([paragraph]), "r1", "Barzahlung", "", context, true)!;
    expect(booked.receipts[0]).toMatchObject({ status: "checked", note: "Trotz abweichender Werte gebucht." });
  });

  it("asks before booking a receipt its reading doubts, names the doubts, and clears them once booked", () => {
    const doubts = ["Steuersatz wurde nicht erkannt, ohne USt erfasst; bitte prüfen."];
    const unrated = receipt("r1", month, 23.5, { netAmount: 23.5, vatAmount: 0, vatRate: 0, doubts });
    // Its figures add up at 0 %: only the doubt keeps it from counting.
    expect(manualBookingProblems(unrated, [19, 7, 0])).toEqual([]);
    expect(confirmedStatus(unrated, [19, 7, 0])).toBe("new");
    expect(doubtsQuestion(doubts)).toMatch(
      /Hinweise zu diesem Beleg:\n\n• Steuersatz wurde nicht erkannt.*Trotz Hinweis buchen\?/s,
    );
    // Saving a credit lowers the input VAT, and the question says so.
    expect(doubtsQuestion(doubts, [], "speichern", true)).toContain(
      "Nach dem Speichern senkt die Gutschrift die Vorsteuer (Kz 66). Trotz Hinweis speichern?",
    );
    expect(doubtsQuestion(doubts, [], "speichern", true)).not.toContain("zählt seine USt");
    const booked = bookReceiptManually(doc([unrated]), "r1", "Barzahlung", "", context, true)!;
    expect(booked.receipts[0]).toMatchObject({ status: "checked", note: "Trotz Hinweis gebucht." });
    expect(booked.receipts[0].doubts).toBeUndefined();
    // A receipt stored before receipts kept their doubts shows its note's doubt the same way.
    const older = receipt("r2", month, 23.5, { netAmount: 23.5, vatAmount: 0, vatRate: 0, note: doubts[0] });
    expect(receiptDoubts(older)).toEqual(doubts);
    expect(receiptDoubts({ ...older, status: "checked" })).toEqual([]);
  });
});

describe("receipt editor", () => {
  const form = (patch: Partial<ReturnType<typeof emptyReceiptForm>>) => ({
    ...emptyReceiptForm(),
    supplier: "Baumarkt",
    date: "2026-03-05",
    ...patch,
  });

  it.each([
    [
      { gross: "119,00", vatRate: "19" },
      { gross: 119, net: 100, vat: 19 },
    ],
    [
      { vatRate: "mixed", gross0: "0", gross7: "53,50", gross19: "119" },
      { gross: 172.5, net: 150, vat: 22.5 },
    ],
    [
      { vatRate: "mixed", gross: "119,00", net: "100,00", vat: "10,00" },
      { gross: 119, net: 100, vat: 10, difference: 9 },
    ],
  ])("computes %o", (patch, expected) => {
    expect(editorAmounts(form(patch))).toMatchObject(expected);
  });

  it("saves a new receipt as checked with one audit entry and refuses missing fields and duplicates", () => {
    const empty = workspaceDocument();
    const saved = saveReceiptForm(empty, form({ gross: "119,00", fileName: "a.pdf" }), "", month, context);
    if (!("document" in saved)) throw new Error(saved.error);
    expect(saved.document.receipts[0]).toMatchObject({
      status: "checked",
      netAmount: 100,
      vatAmount: 19,
      source: "extracted",
    });
    expect(saved.document.auditLog![0]).toMatchObject({
      action: "created",
      changes: [{ after: "Manuell gespeichert" }],
    });
    expect(saveReceiptForm(empty, form({ supplier: "" }), "", month, context)).toMatchObject({
      error: "Bitte mindestens Lieferant, Rechnungsdatum und Bruttobetrag erfassen.",
    });
    for (const [date, error] of [
      ["0000-03-05", /^Rechnungsdatum: Das Jahr 0 liegt außerhalb von 2000 bis 2999/],
      ["2026-02-31", /^Rechnungsdatum: Kein gültiges Datum/],
    ] as const) {
      expect(saveReceiptForm(empty, form({ gross: "119,00", date }), "", month, context)).toMatchObject({
        error: expect.stringMatching(error),
      });
    }
    const shortYear = saveReceiptForm(empty, form({ gross: "59,50", date: "0026-03-05" }), "", month, context);
    expect("document" in shortYear && shortYear.document.receipts[0].invoiceDate).toBe("2026-03-05");
    const again = saveReceiptForm(saved.document, form({ gross: "119,00", fileName: "a.pdf" }), "", month, {
      ...context,
      timestamp: "2026-03-20T10:00:01.000Z",
    });
    expect(again).toMatchObject({ error: expect.stringMatching(/^Beleg nicht gespeichert: Bereits vorhanden/) });
  });

  it("writes no audit entry for an unchanged save, one 'Notiz' change for a note, and checks a private receipt", () => {
    const stored = receipt("r1", month, 119, { netAmount: 100, vatAmount: 19, status: "checked" });
    const start = doc([stored], []);
    const same = saveReceiptForm(start, formFromReceipt(stored), "r1", month, context);
    expect("document" in same && same.document.auditLog).toEqual([]);
    const noted = saveReceiptForm(start, { ...formFromReceipt(stored), note: "neu" }, "r1", month, context);
    expect("document" in noted && noted.document.auditLog![0].changes.map((c) => c.label)).toEqual(["Notiz"]);
    const privateReceipt = { ...stored, status: "not_deductible" };
    const fromPrivate = saveReceiptForm(
      doc([privateReceipt], []),
      formFromReceipt(privateReceipt),
      "r1",
      month,
      context,
    );
    expect("document" in fromPrivate && fromPrivate.document.auditLog![0].changes).toEqual([
      { field: "status", label: "Status", before: "Privat / nicht abziehbar", after: "Gebucht" },
    ]);
  });

  it.each([
    // form patch, rates, problem named in the note
    [
      "mixed without split, 9 € apart",
      { vatRate: "mixed", gross: "119,00", net: "100,00", vat: "10,00" },
      [19, 7, 0],
      "Gemischter Beleg ohne Aufteilung je Steuersatz",
    ],
    [
      "mixed without split, 50 ct apart",
      { vatRate: "mixed", gross: "119,00", net: "100,00", vat: "18,50" },
      [19, 7, 0],
      "ergibt 118,50\u00a0€, nicht Brutto 119,00\u00a0€",
    ],
    [
      "German rate in Austria",
      { gross: "119,00", vatRate: "19" },
      [20, 13, 10, 0],
      "Steuersatz 19 % gehört nicht zu den Steuersätzen des Unternehmens (20 %, 13 %, 10 %, 0 %)",
    ],
    [
      "dated after the month it is saved in",
      { gross: "119,00", date: "2026-04-02" },
      [19, 7, 0],
      "Rechnungsdatum 02.04.2026 liegt nach dem Monatsende 31.03.2026",
    ],
  ] as const)(
    "keeps a receipt open whose figures do not add up, also when booked by hand: %s",
    (_name, patch, rates, problem) => {
      const manual = receipt("r2", month, 119, { manualBookedAt: "2026-03-01T00:00:00Z", status: "checked" });
      const saved = saveReceiptForm(
        doc([manual], []),
        { ...formFromReceipt(manual), ...patch },
        "r2",
        month,
        context,
        rates,
      );
      if (!("document" in saved)) throw new Error(saved.error);
      expect(saved.document.receipts[0].status).toBe("new");
      expect(saved.document.receipts[0].note).toContain(problem.replace(/\\u00a0/g, "\u00a0"));
    },
  );

  it("saves an Austrian mix over 20, 13 and 10 % with its split and a credit note with a note that it lowers Kz 66", () => {
    const austrian = [20, 13, 10, 0];
    const mix = saveReceiptForm(
      workspaceDocument(),
      form({ vatRate: "mixed", gross20: "120,00", gross13: "11,30", gross10: "22,00" }),
      "",
      month,
      context,
      austrian,
    );
    if (!("document" in mix)) throw new Error(mix.error);
    expect(mix.document.receipts[0]).toMatchObject({
      status: "checked",
      grossAmount: 153.3,
      netAmount: 130,
      vatAmount: 23.3,
      note: "",
    });
    expect(mix.document.receipts[0].vatSplit).toMatchObject({
      gross20: 120,
      net20: 100,
      vat20: 20,
      gross13: 11.3,
      net13: 10,
      vat13: 1.3,
      gross10: 22,
      net10: 20,
      vat10: 2,
    });
    const credit = saveReceiptForm(workspaceDocument(), form({ gross: "-119,00" }), "", month, context);
    if (!("document" in credit)) throw new Error(credit.error);
    expect(credit.document.receipts[0]).toMatchObject({ status: "checked", vatAmount: -19 });
    expect(credit.document.receipts[0].note).toBe(
      "Gutschrift: Beträge negativ erfasst, die Vorsteuer (Kz 66) sinkt um 19,00\u00a0€.",
    );
  });
});

describe("receipt editor on a paid receipt", () => {
  it("cuts the allocations of a lowered gross, so the booking shows the rest, with a notice", () => {
    const paid = receipt("r1", month, 119, { status: "checked", bankAllocations: [allocation("b1", 119)] });
    const start = doc([paid], [booking("b1", month, -119, { status: "cleared", receiptId: "r1" })]);
    const saved = saveReceiptForm(start, { ...formFromReceipt(paid), gross: "100,00" }, "r1", month, context);
    if (!("document" in saved)) throw new Error(saved.error);
    expect(saved.document.receipts[0].bankAllocations).toEqual([{ ...allocation("b1", 119), amount: 100 }]);
    expect(saved.document.bankTransactions[0]).toMatchObject({
      status: "receipt_missing",
      reviewNote: "1 Beleg(e) zugeordnet: 100,00\u00a0€ von 119,00\u00a0€. Rest/Differenz 19,00\u00a0€.",
    });
    expect(saved.notice).toBe(
      "Bankzuordnung an den neuen Bruttobetrag angepasst: 100,00\u00a0€ statt 119,00\u00a0€ zugeordnet. Bitte den offenen Rest der Bankbuchung prüfen.",
    );
    expect(saved.document.auditLog!.at(-1)!.changes).toContainEqual({
      field: "bankAllocations",
      label: "Bankzuordnung",
      before: "119,00\u00a0€",
      after: "100,00\u00a0€",
    });
  });

  it("never leaves a receipt paid beyond its gross, whatever the new gross and the allocations", () => {
    const cents = (amount: number) => Math.round(amount * 100);
    const allocationArb = fc.record({
      booking: fc.integer({ min: 0, max: 2 }),
      cents: fc.oneof(fc.integer({ min: 1, max: 9_999_999 }), fc.constant(-500)),
    });
    fc.assert(
      fc.property(
        fc.array(allocationArb, { minLength: 1, maxLength: 5 }),
        fc.array(fc.integer({ min: 1, max: 9_999_999 }), { minLength: 3, maxLength: 3 }),
        fc.integer({ min: 0, max: 50_000 }),
        fc.integer({ min: -2_000_000, max: 10_000_000 }).filter((value) => value !== 0),
        (entries, bookingCents, extra, newCents) => {
          const allocations = entries.map((entry, index) => ({
            ...allocation(`b${entry.booking}`, entry.cents / 100),
            id: `receipt-bank-allocation-b${entry.booking}-${index}`,
          }));
          const storedCents = entries.reduce((sum, entry) => sum + Math.max(0, entry.cents), 0) + extra;
          const paid = receipt("r1", month, storedCents / 100, { status: "checked", bankAllocations: allocations });
          const bookings = recomputeOutgoingStatuses(
            bookingCents.map((amount, index) => booking(`b${index}`, month, -amount / 100)),
            [paid],
          );
          const form = { ...formFromReceipt(paid), gross: formatAmountText(newCents / 100) };
          const saved = saveReceiptForm(doc([paid], bookings), form, "r1", month, context);
          if (!("document" in saved)) throw new Error(saved.error);
          const after = saved.document.receipts[0];
          const kept = after.bankAllocations ?? [];
          const allocated = cents(allocatedReceiptAmount(after));
          const before = entries.reduce((sum, entry) => sum + Math.max(0, entry.cents), 0);
          expect(allocated).toBe(Math.min(before, Math.max(0, newCents)));
          expect(cents(openReceiptAmount(after))).toBe(Math.max(0, newCents - allocated));
          // Kept in their order, none raised; the list itself when nothing had to be cut.
          if (before <= newCents) expect(kept).toBe(allocations);
          kept.forEach((entry, index) => {
            const original = allocations.find((candidate) => candidate.id === entry.id)!;
            expect(allocations.indexOf(original)).toBeGreaterThanOrEqual(index);
            expect(cents(entry.amount)).toBeLessThanOrEqual(cents(original.amount));
          });
          expect(saved.notice !== undefined).toBe(allocated < before);
          // Each booking carries what the receipt's allocations to it say, and its status follows.
          const perBooking = saved.document.bankTransactions.map((entry) =>
            cents(reconcileTransaction(entry, saved.document.receipts).receiptGrossTotal),
          );
          expect(perBooking.reduce((sum, value) => sum + value, 0)).toBe(allocated);
          expect(recomputeOutgoingStatuses(saved.document.bankTransactions, saved.document.receipts)).toEqual(
            saved.document.bankTransactions,
          );
        },
      ),
      { numRuns: 300 },
    );
  });
});

describe("receipt editor on a read receipt", () => {
  // Figures as an e-invoice states them, a cent away from what the gross alone would give.
  const read = receipt("r1", month, 119, { netAmount: 100.01, vatAmount: 18.99, status: "checked" });
  const split = {
    gross0: 0,
    net0: 0,
    vat0: 0,
    gross7: 107,
    net7: 100,
    vat7: 7,
    gross19: 119,
    net19: 100.01,
    vat19: 18.99,
  };
  const mixed = receipt("r2", month, 226, {
    vatRate: "mixed",
    vatSplit: split,
    netAmount: 200.01,
    vatAmount: 25.99,
    status: "checked",
  });
  const creditNote = receipt("r3", month, -138.02, { netAmount: -115.98, vatAmount: -22.04, status: "checked" });

  it.each([
    ["single rate", read, {}, { netAmount: 100.01, vatAmount: 18.99 }],
    ["split", mixed, {}, { netAmount: 200.01, vatAmount: 25.99, vatSplit: split }],
    ["credit note", creditNote, {}, { grossAmount: -138.02, netAmount: -115.98, vatAmount: -22.04 }],
    ["changed gross", read, { gross: "238,00" }, { netAmount: 200, vatAmount: 38 }],
    ["changed rate", read, { vatRate: "7" }, { netAmount: 111.21, vatAmount: 7.79 }],
  ] as const)(
    "keeps its net and VAT on an unchanged save and computes anew after a change: %s",
    (_name, stored, patch, expected) => {
      const saved = saveReceiptForm(
        doc([stored], []),
        { ...formFromReceipt(stored), ...patch },
        stored.id,
        month,
        context,
      );
      if (!("document" in saved)) throw new Error(saved.error);
      expect(saved.document.receipts[0]).toMatchObject({ ...expected, status: "checked" });
    },
  );

  it("saves a VAT stored at 0 % by an older reading as none", () => {
    const paragraph = receipt("r4", month, 450, { netAmount: 431, vatAmount: 19, vatRate: 0, status: "new" });
    const saved = saveReceiptForm(doc([paragraph], []), formFromReceipt(paragraph), paragraph.id, month, context);
    if (!("document" in saved)) throw new Error(saved.error);
    expect(saved.document.receipts[0]).toMatchObject({
      grossAmount: 450,
      netAmount: 450,
      vatAmount: 0,
      vatRate: 0,
      status: "checked",
    });
  });
});

describe("receipt texts", () => {
  it("labels warnings once each and measures the word share", () => {
    expect(
      warningLabels(["Lieferant nicht erkannt", "Datum fehlt", "kein Lieferant", "Reverse Charge", "x".repeat(40)]),
    ).toEqual(["Lieferant fehlt", "Datum fehlt", "Reverse-Charge prüfen", `${"x".repeat(33)}...`]);
    expect(
      warningLabels([
        "Abweichung 100,00 €",
        "Steuersatz 0 % erkannt",
        "Umsatzsteuer 0,00 € ausgewiesen",
        "Bankbetrag 10,00 € höher",
      ]),
    ).toEqual(["Abweichung 100,00 €", "0 % USt prüfen", "Bankbetrag 10,00 € höher"]);
    // A date read outside its month is there, to be checked.
    expect(
      warningLabels([
        "Rechnungsdatum 02.04.2026 liegt nach dem Monatsende 31.03.2026; die Vorsteuer zählt erst im Monat der Rechnung",
        "Rechnungsdatum 10.03.2016 liegt mehr als ein Jahr vor dem Monat 03/2026; bitte prüfen.",
      ]),
    ).toEqual(["Datum prüfen"]);
    expect(tokenShare("Müller Handel GmbH", "Lastschrift MUELLER GMBH")).toBeCloseTo(2 / 3);
    expect(tokenShare("ab", "ab")).toBe(0);
  });

  it("shows a note beginning with Hinweis as empty and cuts long notes", () => {
    expect(cleanReceiptNote("Hinweis: bitte prüfen")).toBe("");
    expect(cleanReceiptNote("a".repeat(130))).toBe(`${"a".repeat(117)}...`);
  });
});
