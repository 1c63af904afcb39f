import { describe, expect, it } from "vitest";
import {
  cancelCreditNote,
  cancelInvoice,
  cancellationNumberFor,
  convertQuoteToInvoice,
  creditNoteNumberFor,
  deleteCustomer,
  deleteInvoice,
  deleteQuote,
  finalizeCreditNote,
  finalizeInvoice,
  invoiceDeletionRefusal,
  markCreditNoteSent,
  setInvoiceStatus,
  updateOfficeDocument,
  upsertCustomer,
  upsertInvoice,
} from "./operations";
import { createCustomer } from "./records";
import { testCreditNote, testData, testInvoice, testQuote } from "./test-fixtures";

const stamp = "2026-03-12T09:30:00.000Z";

describe("final invoice numbers", () => {
  const issued = [
    testInvoice({ id: "a", status: "sent", invoiceNumber: "RE-2026-001", invoiceDate: "2026-01-05" }),
    testInvoice({ id: "b", status: "cancelled", invoiceNumber: "RE-2026-002", invoiceDate: "2026-01-09" }),
    testInvoice({ id: "c", status: "paid", invoiceNumber: "RE-2025-014", invoiceDate: "2025-11-30" }),
    testInvoice({ id: "d", status: "draft", invoiceNumber: "RE-2026-050" }),
    testInvoice({ id: "e", status: "finalized", invoiceNumber: "re-2026-077" }),
    testInvoice({ id: "f", status: "finalized", invoiceNumber: "RE-2026-X9" }),
  ];

  it.each([
    { date: "2026-03-10", invoices: issued, expected: "RE-2026-003" },
    { date: "2025-12-30", invoices: issued, expected: "RE-2025-015" },
    { date: "2027-01-02", invoices: issued, expected: "RE-2027-001" },
    {
      date: "2026-06-01",
      invoices: [testInvoice({ id: "z", status: "sent", invoiceNumber: "RE-2026-999" })],
      expected: "RE-2026-1000",
    },
    { date: "", invoices: issued, expected: "RE-2026-003" }, // year of the time stamp
  ])("draft dated '$date' becomes $expected", ({ date, invoices, expected }) => {
    const draft = testInvoice({ id: "new", invoiceDate: date, invoiceNumber: "ENT-2026-123456" });
    const final = finalizeInvoice(draft, invoices, stamp);
    expect(final).toMatchObject({
      invoiceNumber: expected,
      status: "finalized",
      finalizedAt: stamp,
      draftNumber: "ENT-2026-123456",
    });
    expect(draft.status).toBe("draft");
  });

  it("keeps an earlier draft number and leaves issued invoices alone", () => {
    const draft = testInvoice({ draftNumber: "ENT-2026-000777", invoiceNumber: "ENT-2026-000778" });
    expect(finalizeInvoice(draft, [], stamp).draftNumber).toBe("ENT-2026-000777");
    const sent = testInvoice({ status: "sent", invoiceNumber: "RE-2026-004" });
    expect(finalizeInvoice(sent, [], stamp)).toBe(sent);
  });

  it.each([
    [" re-2026-004 ", "ST-2026-004"],
    ["RE-2026-004", "ST-2026-004"],
    ["2026/4", "ST-2026/4"],
  ])("cancellation number of %j is %s", (number, expected) => {
    expect(cancellationNumberFor(number)).toBe(expected);
  });
});

describe("refused operations return the identical object", () => {
  const draft = testInvoice({ id: "draft" });
  const finalized = testInvoice({ id: "fin", status: "finalized", invoiceNumber: "RE-2026-001" });
  const sent = testInvoice({ id: "sent", status: "sent", invoiceNumber: "RE-2026-002" });
  const paid = testInvoice({ id: "paid", status: "paid", invoiceNumber: "RE-2026-003" });
  const cancelled = testInvoice({ id: "canc", status: "cancelled", invoiceNumber: "RE-2026-004" });
  const data = testData({
    invoices: [draft, finalized, sent, paid, cancelled],
    creditNotes: [testCreditNote({ id: "issued-note", invoiceId: "draft", status: "finalized" })],
  });

  it.each([
    ["upsert over an issued invoice", () => upsertInvoice(data, { ...sent, note: "geändert" })],
    ["delete a missing invoice", () => deleteInvoice(data, "missing")],
    ["delete an issued invoice", () => deleteInvoice(data, "fin")],
    ["delete a draft with an issued credit note", () => deleteInvoice(data, "draft")],
    ["status of a missing invoice", () => setInvoiceStatus(data, "missing", "sent", stamp)],
    ["draft to sent", () => setInvoiceStatus(data, "draft", "sent", stamp)],
    ["sent to sent", () => setInvoiceStatus(data, "sent", "sent", stamp)],
    ["paid to sent", () => setInvoiceStatus(data, "paid", "sent", stamp)],
    ["finalized to paid", () => setInvoiceStatus(data, "fin", "paid", stamp)],
    ["cancelled to draft", () => setInvoiceStatus(data, "canc", "draft", stamp)],
    ["cancel with a German date", () => cancelInvoice(data, "sent", "28.05.2026", "Fehler", stamp)],
    ["cancel on a day that does not exist", () => cancelInvoice(data, "sent", "2026-13-45", "Fehler", stamp)],
    ["cancel on 30 February", () => cancelInvoice(data, "sent", "2026-02-30", "Fehler", stamp)],
    ["cancel with a blank reason", () => cancelInvoice(data, "sent", "2026-05-28", "   ", stamp)],
    ["cancel a draft", () => cancelInvoice(data, "draft", "2026-05-28", "Fehler", stamp)],
    ["cancel before the invoice date", () => cancelInvoice(data, "sent", "2026-03-09", "Fehler", stamp)],
    ["cancel twice", () => cancelInvoice(data, "canc", "2026-05-28", "Fehler", stamp)],
    ["cancel a missing invoice", () => cancelInvoice(data, "missing", "2026-05-28", "Fehler", stamp)],
    ["delete a missing customer", () => deleteCustomer(data, "missing")],
    ["delete a missing quote", () => deleteQuote(data, "missing")],
    ["update an unknown document", () => updateOfficeDocument(data, { id: "qv-doc-1" } as never)],
  ])("%s", (_name, run) => {
    expect(run()).toBe(data);
  });

  it.each([
    ["finalize a sent credit note", () => finalizeCreditNote(sentNote, stamp), () => sentNote],
    ["mark a sent credit note sent", () => markCreditNoteSent(sentNote, stamp), () => sentNote],
    ["mark a cancelled credit note sent", () => markCreditNoteSent(cancelledNote, stamp), () => cancelledNote],
    ["cancel a draft credit note", () => cancelCreditNote(draftNote, "2026-05-28", "Fehler", stamp), () => draftNote],
    ["cancel with a German date", () => cancelCreditNote(sentNote, "28.05.2026", "Fehler", stamp), () => sentNote],
    [
      "cancel on a day that does not exist",
      () => cancelCreditNote(sentNote, "2026-13-45", "Fehler", stamp),
      () => sentNote,
    ],
    ["cancel with a blank reason", () => cancelCreditNote(sentNote, "2026-05-28", " ", stamp), () => sentNote],
  ])("%s", (_name, run, input) => {
    expect(run()).toBe(input());
  });
});

const draftNote = testCreditNote({ id: "n-draft" });
const sentNote = testCreditNote({ id: "n-sent", status: "sent", sent: true, finalizedAt: stamp });
const cancelledNote = testCreditNote({ id: "n-canc", status: "cancelled", cancelledAt: stamp });

describe("invoice operations", () => {
  it("records the finalisation when a finalised draft is stored", () => {
    const draft = testInvoice();
    const data = testData({ invoices: [testInvoice({ id: "other" }), draft] });
    const final = finalizeInvoice(draft, data.invoices, stamp);
    const next = upsertInvoice(data, final);
    expect(next.invoices.map((entry) => entry.id)).toEqual(["other", "qv-inv-1"]);
    expect(next.auditLog).toEqual([
      {
        id: `invoice-audit-qv-inv-1-finalized-${stamp}`,
        entityType: "invoice",
        entityId: "qv-inv-1",
        documentNumber: "RE-2026-001",
        action: "finalized",
        timestamp: stamp,
        reason: "Erste endgültige Ausgabe",
        changes: [
          { field: "status", label: "Status", before: "Entwurf", after: "Ausgestellt" },
          { field: "invoiceNumber", label: "Rechnungsnummer", before: "ENT-2026-000001", after: "RE-2026-001" },
        ],
      },
    ]);
  });

  it("puts a new invoice first and writes no entry for draft edits", () => {
    const data = testData({ invoices: [testInvoice({ id: "old" })] });
    const next = upsertInvoice(data, testInvoice({ id: "new" }));
    expect(next.invoices.map((entry) => entry.id)).toEqual(["new", "old"]);
    expect(upsertInvoice(next, testInvoice({ id: "old", note: "x" })).auditLog).toEqual([]);
  });

  it("steps through sent and paid with one entry each", () => {
    const data = testData({ invoices: [testInvoice({ status: "finalized", invoiceNumber: "RE-2026-001" })] });
    const sent = setInvoiceStatus(data, "qv-inv-1", "sent", "2026-03-13T10:00:00.000Z");
    const paid = setInvoiceStatus(sent, "qv-inv-1", "paid", "2026-03-20T10:00:00.000Z");
    expect(paid.invoices[0].status).toBe("paid");
    expect(
      paid.auditLog.map((entry) => [entry.action, entry.changes[0].before, entry.changes[0].after, entry.reason]),
    ).toEqual([
      ["paid", "Versendet", "Bezahlt", undefined],
      ["sent", "Ausgestellt", "Versendet", undefined],
    ]);
  });

  it("cancels a paid invoice keeping its number and content", () => {
    const paid = testInvoice({ status: "paid", invoiceNumber: "RE-2026-004" });
    const next = cancelInvoice(testData({ invoices: [paid] }), paid.id, "2026-05-28", "  Doppelt berechnet ", stamp);
    expect(next.invoices[0]).toEqual({
      ...paid,
      status: "cancelled",
      cancellationNumber: "ST-2026-004",
      cancellationDate: "2026-05-28",
      cancellationReason: "Doppelt berechnet",
      cancelledAt: stamp,
    });
    expect(next.auditLog[0]).toMatchObject({
      action: "cancelled",
      reason: "Doppelt berechnet",
      changes: [
        { field: "status", label: "Status", before: "Bezahlt", after: "Storniert" },
        { field: "cancellationNumber", label: "Stornonummer", before: "-", after: "ST-2026-004" },
      ],
    });
  });

  it("deletes a draft with its draft credit notes and frees its quote", () => {
    const data = testData({
      invoices: [
        testInvoice({ id: "qv-inv-from-qv-quote-7", sourceQuoteId: "qv-quote-7" }),
        testInvoice({ id: "keep" }),
      ],
      quotes: [testQuote({ convertedInvoiceId: "qv-inv-from-qv-quote-7" })],
      creditNotes: [
        testCreditNote({ invoiceId: "qv-inv-from-qv-quote-7" }),
        testCreditNote({ id: "other", invoiceId: "keep" }),
      ],
    });
    const next = deleteInvoice(data, "qv-inv-from-qv-quote-7");
    expect(next.invoices.map((entry) => entry.id)).toEqual(["keep"]);
    expect(next.creditNotes.map((entry) => entry.id)).toEqual(["other"]);
    expect("convertedInvoiceId" in next.quotes[0]).toBe(false);
    expect(next.auditLog).toEqual([]);
    expect(convertQuoteToInvoice(next, "qv-quote-7", "2026-04-01").invoice.id).toBe("qv-inv-from-qv-quote-7");
  });

  it.each([
    { status: "finalized" as const, refused: true },
    { status: "sent" as const, refused: true },
    { status: "cancelled" as const, refused: true },
    { status: "draft" as const, refused: false },
  ])("a $status credit note on a draft refuses its deletion: $refused", ({ status, refused }) => {
    const data = testData({
      invoices: [testInvoice({ invoiceNumber: "ENT-2026-000001" })],
      creditNotes: [testCreditNote({ status, creditNoteNumber: "GS-ENT-2026-000001" })],
    });
    const next = deleteInvoice(data, "qv-inv-1");
    expect(next === data).toBe(refused);
    expect(invoiceDeletionRefusal(data, "qv-inv-1")).toBe(
      refused
        ? "Rechnung ENT-2026-000001 kann nicht gelöscht werden, weil die E-Gutschrift GS-ENT-2026-000001 bereits ausgestellt ist."
        : null,
    );
  });

  it("names the lock of an issued invoice", () => {
    const data = testData({ invoices: [testInvoice({ status: "sent", invoiceNumber: "RE-2026-002" })] });
    expect(invoiceDeletionRefusal(data, "qv-inv-1")).toBe(
      "Rechnung RE-2026-002 ist nach der endgültigen Ausgabe gesperrt und kann nicht gelöscht werden.",
    );
  });
});

describe("customers and quotes", () => {
  it("replaces in place or puts new records first", () => {
    const first = { ...createCustomer(1), companyName: "Alt" };
    const data = upsertCustomer(upsertCustomer(testData(), first), createCustomer(2));
    const next = upsertCustomer(data, { ...first, companyName: "Neu" });
    expect(next.customers.map((entry) => [entry.id, entry.companyName])).toEqual([
      ["qv-cust-2", ""],
      ["qv-cust-1", "Neu"],
    ]);
  });

  it("deleting a converted quote keeps the invoice without its link", () => {
    const data = testData({
      invoices: [testInvoice({ id: "qv-inv-from-qv-quote-7", sourceQuoteId: "qv-quote-7" })],
      quotes: [testQuote({ convertedInvoiceId: "qv-inv-from-qv-quote-7" })],
    });
    const next = deleteQuote(data, "qv-quote-7");
    expect(next.quotes).toEqual([]);
    expect(next.invoices).toHaveLength(1);
    expect("sourceQuoteId" in next.invoices[0]).toBe(false);
  });
});

describe("convertQuoteToInvoice", () => {
  const customer = { ...createCustomer(1), paymentTermsDays: 30 };

  it("builds a linked draft with copied items and the quote's sequence", () => {
    const data = testData({ customers: [customer], quotes: [testQuote()] });
    const { data: next, invoice } = convertQuoteToInvoice(data, "qv-quote-7", "2026-03-31");
    expect(invoice).toEqual({
      id: "qv-inv-from-qv-quote-7",
      customerId: "qv-cust-1",
      invoiceNumber: "ENT-2026-007",
      invoiceDate: "2026-03-31",
      serviceDate: "2026-03-31",
      paymentTermsDays: 30,
      status: "draft",
      note: "",
      sourceQuoteId: "qv-quote-7",
      items: [{ id: "from-qv-item-9", description: "Workshop", quantity: 2, unitPrice: 300, vatRate: 19 }],
    });
    expect(next.invoices[0]).toBe(invoice);
    expect(next.quotes[0].convertedInvoiceId).toBe(invoice.id);
    const again = convertQuoteToInvoice(next, "qv-quote-7", "2026-04-30");
    expect(again.data).toBe(next);
    expect(again.invoice).toBe(invoice);
  });

  it("numbers a quote without digits 001 and uses term 14 without customer", () => {
    const data = testData({ quotes: [testQuote({ quoteNumber: "Sonder", customerId: "gone" })] });
    expect(convertQuoteToInvoice(data, "qv-quote-7", "2027-01-15").invoice).toMatchObject({
      invoiceNumber: "ENT-2027-001",
      paymentTermsDays: 14,
    });
  });

  it("fails for an unknown quote", () => {
    expect(() => convertQuoteToInvoice(testData(), "missing", "2026-03-31")).toThrow("Angebot nicht gefunden.");
  });
});

describe("credit notes", () => {
  const invoice = testInvoice({ status: "sent", invoiceNumber: "RE-2026-001" });
  const note = (id: string, creditNoteNumber: string, overrides = {}) =>
    testCreditNote({ id, invoiceId: invoice.id, creditNoteNumber, ...overrides });

  it.each([
    { name: "first note", notes: [], ownId: undefined, expected: "GS-RE-2026-001" },
    {
      name: "third note",
      notes: [note("a", "GS-RE-2026-001"), note("b", "GS-RE-2026-001-2", { status: "cancelled" })],
      ownId: undefined,
      expected: "GS-RE-2026-001-3",
    },
    // -2 was a deleted draft: counting the two notes left would issue -3 a second time
    {
      name: "after a deleted draft note",
      notes: [note("a", "GS-RE-2026-001"), note("c", "GS-RE-2026-001-3")],
      ownId: undefined,
      expected: "GS-RE-2026-001-4",
    },
    {
      name: "re-choosing its own invoice",
      notes: [note("a", "GS-RE-2026-001"), note("b", "GS-RE-2026-001-2")],
      ownId: "b",
      expected: "GS-RE-2026-001-2",
    },
    {
      name: "own note of another invoice",
      notes: [
        note("a", "GS-RE-2026-001"),
        testCreditNote({ id: "x", invoiceId: "other", creditNoteNumber: "GS-RE-2026-009" }),
      ],
      ownId: "x",
      expected: "GS-RE-2026-001-2",
    },
  ])("$name: $expected", ({ notes, ownId, expected }) => {
    expect(creditNoteNumberFor(invoice, notes, ownId)).toBe(expected);
  });

  it("uses the invoice id when the invoice has no number", () => {
    expect(creditNoteNumberFor({ id: "qv-inv-5", invoiceNumber: "" }, [])).toBe("GS-qv-inv-5");
  });

  it("moves through finalised, sent and cancelled", () => {
    const finalized = finalizeCreditNote(draftNote, stamp);
    expect(finalized).toMatchObject({ status: "finalized", finalizedAt: stamp, sent: false });
    const direct = markCreditNoteSent(draftNote, "2026-03-14T08:00:00.000Z");
    expect(direct).toMatchObject({ status: "sent", sent: true, finalizedAt: "2026-03-14T08:00:00.000Z" });
    expect(markCreditNoteSent(finalized, "2026-03-14T08:00:00.000Z").finalizedAt).toBe(stamp);
    // Not before the credit note's own date (20 March).
    expect(cancelCreditNote(direct, "2026-03-15", " Irrtum ", stamp)).toBe(direct);
    expect(cancelCreditNote(direct, "2026-03-25", " Irrtum ", stamp)).toMatchObject({
      status: "cancelled",
      cancellationNumber: "ST-GS-RE-2026-001",
      cancellationDate: "2026-03-25",
      cancellationReason: "Irrtum",
      cancelledAt: stamp,
    });
  });
});
