import { describe, expect, it } from "vitest";
import {
  appendInvoiceAuditEntry,
  creditNoteAuditEntry,
  creditNoteAuditHistory,
  creditNoteChanges,
  invoiceAuditEntry,
  invoiceAuditHistory,
  withBaselineAuditEntries,
} from "./audit-history";
import { testCreditNote, testData, testInvoice } from "./test-fixtures";

describe("withBaselineAuditEntries", () => {
  const sent = testInvoice({
    id: "a",
    status: "sent",
    invoiceNumber: "RE-2026-001",
    finalizedAt: "2026-03-11T08:00:00.000Z",
  });
  const finalizedWithoutTime = testInvoice({
    id: "b",
    status: "finalized",
    invoiceNumber: "RE-2026-002",
    invoiceDate: "2026-03-12",
  });
  const cancelled = testInvoice({
    id: "c",
    status: "cancelled",
    invoiceNumber: "RE-2026-003",
    finalizedAt: "2026-03-01T08:00:00.000Z",
    cancelledAt: "2026-03-20T16:45:00.000Z",
  });
  const draft = testInvoice({ id: "d" });

  it("adds one baseline per issued document once", () => {
    const log = withBaselineAuditEntries(undefined, [sent, finalizedWithoutTime, draft], []);
    expect(log.map((entry) => [entry.entityId, entry.action, entry.timestamp, entry.reason, entry.changes])).toEqual([
      [
        "b",
        "baseline",
        "2026-03-12T00:00:00.000Z",
        "Bestand übernommen",
        [{ field: "status", label: "Status", before: "-", after: "Ausgestellt" }],
      ],
      [
        "a",
        "baseline",
        "2026-03-11T08:00:00.000Z",
        "Bestand übernommen",
        [{ field: "status", label: "Status", before: "-", after: "Versendet" }],
      ],
    ]);
    expect(withBaselineAuditEntries(log, [sent, finalizedWithoutTime, draft], [])).toEqual(log);
  });

  it("dates a cancelled invoice at its cancellation and a credit note draft at its issue date or 2000-01-01", () => {
    const notes = [testCreditNote({ id: "n1" }), testCreditNote({ id: "n2", issueDate: undefined })];
    const log = withBaselineAuditEntries([], [cancelled], notes);
    expect(log.map((entry) => [entry.entityType, entry.entityId, entry.timestamp, entry.changes[0].after])).toEqual([
      ["invoice", "c", "2026-03-20T16:45:00.000Z", "Storniert"],
      ["credit_note", "n1", "2026-03-20T00:00:00.000Z", "Entwurf"],
      ["credit_note", "n2", "2000-01-01T00:00:00.000Z", "Entwurf"],
    ]);
    expect(log[0].id).toBe("invoice-audit-c-baseline-2026-03-20T16:45:00.000Z");
  });

  it("drops invalid entries and adds no baseline where a valid entry exists", () => {
    const valid = invoiceAuditEntry(sent, "sent", "2026-03-13T09:00:00.000Z", []);
    const stored = [
      valid,
      { ...valid, id: "x1", changes: undefined },
      { ...valid, id: "x2", entityType: "receipt" },
      { ...valid, id: "", entityId: "b" },
      { ...valid, id: "x3", documentNumber: "" },
      null,
      "text",
    ];
    const log = withBaselineAuditEntries(stored, [sent], []);
    expect(log).toEqual([valid]);
  });
});

describe("appending and history", () => {
  const invoice = testInvoice({ status: "finalized", invoiceNumber: "RE-2026-001" });
  const note = testCreditNote();

  it("puts entries first, skips a repeated id and selects one document newest first", () => {
    const first = invoiceAuditEntry(invoice, "sent", "2026-03-13T09:00:00.000Z", [], "   ");
    const second = invoiceAuditEntry(invoice, "paid", "2026-03-15T09:00:00.000Z", []);
    const other = invoiceAuditEntry({ ...invoice, id: "other" }, "paid", "2026-03-16T09:00:00.000Z", []);
    const noteEntry = creditNoteAuditEntry(note, "credit_note_created", "2026-03-14T09:00:00.000Z", [], " angelegt ");
    let data = testData({ auditLog: undefined as never });
    for (const entry of [second, first, other, noteEntry]) data = appendInvoiceAuditEntry(data, entry);
    expect(appendInvoiceAuditEntry(data, { ...first })).toBe(data);
    expect(first).not.toHaveProperty("reason");
    expect(noteEntry).toMatchObject({
      id: "credit-note-audit-qv-credit-1-credit_note_created-2026-03-14T09:00:00.000Z",
      reason: "angelegt",
    });
    expect(invoiceAuditHistory(data, invoice.id)).toEqual([second, first]);
    expect(creditNoteAuditHistory(data, note.id)).toEqual([noteEntry]);
  });
});

describe("creditNoteChanges", () => {
  const before = testCreditNote();

  it("yields nothing for an unchanged copy", () => {
    expect(creditNoteChanges(before, { ...before, draft: { ...before.draft } })).toEqual([]);
  });

  it("lists only the changed fields in their fixed order", () => {
    const after = {
      ...before,
      issueDate: undefined,
      draft: { ...before.draft, vatRate: "7" },
      status: "cancelled" as const,
      cancellationNumber: "ST-GS-RE-2026-001",
    };
    expect(creditNoteChanges(before, after)).toEqual([
      { field: "issueDate", label: "Gutschriftdatum", before: "2026-03-20", after: "-" },
      { field: "vatRate", label: "Steuersatz", before: "19 %", after: "7 %" },
      { field: "status", label: "Status", before: "Entwurf", after: "Storniert" },
      { field: "cancellationNumber", label: "Stornonummer", before: "-", after: "ST-GS-RE-2026-001" },
    ]);
  });
});
