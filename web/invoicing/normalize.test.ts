import { describe, expect, it } from "vitest";
import { normalizeInvoicingData } from "./normalize";
import { testCreditNote, testInvoice, testQuote } from "./test-fixtures";

const now = new Date(2027, 5, 1);

function invoicesOf(invoices: unknown[]) {
  return normalizeInvoicingData({ invoices }, now).invoices;
}

describe("normalizeInvoicingData", () => {
  it("reads a stored overdue invoice as sent and keeps unknown fields", () => {
    const [invoice] = invoicesOf([
      testInvoice({ status: "overdue" as never, invoiceNumber: "RE-2026-001", bookedBy: "Kasse" }),
    ]);
    expect(invoice).toMatchObject({ status: "sent", invoiceNumber: "RE-2026-001", bookedBy: "Kasse" });
  });

  it.each([
    {
      name: "trailing digits and the date's year",
      invoice: { invoiceNumber: "Entwurf 17", invoiceDate: "2026-03-02" },
      expected: "ENT-2026-017",
    },
    {
      name: "digits of the id",
      invoice: { id: "qv-inv-17", invoiceNumber: "Entwurf", invoiceDate: "2026-03-02" },
      expected: "ENT-2026-017",
    },
    {
      name: "last six digits of a long id",
      invoice: { id: "qv-inv-1718000123456", invoiceNumber: "", invoiceDate: "2026-03-02" },
      expected: "ENT-2026-123456",
    },
    {
      name: "no digits anywhere",
      invoice: { id: "qv-inv-x", invoiceNumber: "Neu", invoiceDate: "2026-03-02" },
      expected: "ENT-2026-001",
    },
    {
      name: "an empty date takes the current year",
      invoice: { invoiceNumber: "Entwurf 5", invoiceDate: "" },
      expected: "ENT-2027-005",
    },
    { name: "an ENT number stays", invoice: { invoiceNumber: "ENT-2025-000042" }, expected: "ENT-2025-000042" },
  ])("draft number: $name", ({ invoice, expected }) => {
    const [read] = invoicesOf([testInvoice(invoice)]);
    expect([read.invoiceNumber, read.draftNumber]).toEqual([expected, expected]);
  });

  it("keeps the number of every issued invoice and derives a cancellation number", () => {
    const read = invoicesOf([
      testInvoice({ id: "a", status: "sent", invoiceNumber: "Entwurf 9" }),
      testInvoice({ id: "b", status: "cancelled", invoiceNumber: "RE-2026-004", cancellationNumber: "ST-falsch" }),
    ]);
    expect(read.map((invoice) => [invoice.invoiceNumber, invoice.cancellationNumber])).toEqual([
      ["Entwurf 9", undefined],
      ["RE-2026-004", "ST-2026-004"],
    ]);
  });

  it("derives credit-note status, sent flag and issue date", () => {
    const data = normalizeInvoicingData(
      {
        invoices: [testInvoice({ status: "sent", invoiceNumber: "RE-2026-001", invoiceDate: "2026-03-10" })],
        creditNotes: [
          testCreditNote({
            id: "f",
            status: undefined,
            finalizedAt: "2026-03-11T08:00:00.000Z",
            sent: false,
            issueDate: undefined,
          }),
          testCreditNote({ id: "s", status: undefined, sent: true }),
          testCreditNote({ id: "x", status: "sent", sent: false, invoiceId: "gone", issueDate: undefined }),
        ],
      },
      now,
    );
    expect(data.creditNotes.map((note) => [note.id, note.status, note.sent, note.issueDate])).toEqual([
      ["f", "finalized", false, "2026-03-10"],
      ["s", "sent", true, "2026-03-20"],
      ["x", "sent", true, undefined],
    ]);
    expect("issueDate" in data.creditNotes[2]).toBe(false);
  });

  it("shortens old quote numbers and drops the sample quotes", () => {
    const data = normalizeInvoicingData(
      {
        quotes: [
          testQuote({ id: "q1", quoteNumber: "ANG-2026-7" }),
          testQuote({ id: "q2", quoteNumber: "ANG-26-7" }),
          testQuote({ id: "qv-quote-001" }),
          testQuote({ id: "qv-quote-002" }),
        ],
      },
      now,
    );
    expect(data.quotes.map((quote) => quote.quoteNumber)).toEqual(["2026-7", "ANG-26-7"]);
  });

  it("holds exactly the six lists in order and empties the log without an invoice list", () => {
    const entry = {
      id: "e",
      entityType: "invoice",
      entityId: "a",
      documentNumber: "RE-1",
      action: "sent",
      timestamp: "t",
      changes: [],
    };
    const data = normalizeInvoicingData(
      { extra: 1, auditLog: [entry], customers: "kaputt", documents: [{ id: "qv-doc-1" }, null] },
      now,
    );
    expect(Object.keys(data)).toEqual(["customers", "invoices", "quotes", "documents", "creditNotes", "auditLog"]);
    expect(data).toMatchObject({ customers: [], invoices: [], auditLog: [], documents: [{ id: "qv-doc-1" }] });
  });

  it("adds baselines once and is stable when applied again", () => {
    const once = normalizeInvoicingData(
      {
        invoices: [testInvoice({ status: "sent", invoiceNumber: "RE-2026-001" }), testInvoice({ id: "d" })],
        creditNotes: [testCreditNote()],
      },
      now,
    );
    expect(once.auditLog.map((entry) => [entry.entityType, entry.action])).toEqual([
      ["credit_note", "baseline"],
      ["invoice", "baseline"],
    ]);
    expect(normalizeInvoicingData(JSON.parse(JSON.stringify(once)), now)).toEqual(once);
  });

  it.each([null, 5, "text", []])("refuses %j as a store", (value) => {
    expect(() => normalizeInvoicingData(value, now)).toThrow(
      "Die gespeicherten Rechnungsdaten haben kein lesbares Format.",
    );
  });
});
