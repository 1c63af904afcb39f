import { describe, expect, it } from "vitest";
import { invoiceAuditEntry } from "./audit-history";
import { auditHistoryBlocks, formatAuditTimestamp } from "./audit-history-view";

describe("formatAuditTimestamp", () => {
  it.each([
    ["2026-05-28T10:00:00.000Z", "28.05.2026, 12:00"],
    ["2026-01-05T23:30:00.000Z", "06.01.2026, 00:30"],
    ["2026-03-20T00:00:00.000Z", "20.03.2026, 01:00"],
    ["gestern", "gestern"],
    ["2026-13-45T99:00:00Z", "2026-13-45T99:00:00Z"],
  ])("%s shows as %s", (stamp, expected) => {
    expect(formatAuditTimestamp(stamp)).toBe(expected);
  });
});

describe("auditHistoryBlocks", () => {
  it("shows label, document, time, changes and reason; an unknown action as a deletion", () => {
    const invoice = { id: "qv-inv-1", invoiceNumber: "RE-2026-004" };
    const cancelled = invoiceAuditEntry(
      invoice,
      "cancelled",
      "2026-05-28T10:00:00.000Z",
      [{ field: "status", label: "Status", before: "Bezahlt", after: "Storniert" }],
      "Doppelt",
    );
    const unknown = {
      ...invoiceAuditEntry(invoice, "sent", "2026-05-27T10:00:00.000Z", []),
      action: "archived" as never,
    };
    expect(auditHistoryBlocks([cancelled, unknown])).toEqual([
      {
        key: `${cancelled.id}-0`,
        title: "Rechnung storniert",
        documentLine: "Dokument RE-2026-004",
        time: "28.05.2026, 12:00",
        changes: [{ key: "status-0", label: "Status", before: "Bezahlt", after: "Storniert" }],
        reasonLine: "Grund: Doppelt",
      },
      {
        key: `${unknown.id}-1`,
        title: "E-Gutschrift gelöscht",
        documentLine: "Dokument RE-2026-004",
        time: "27.05.2026, 12:00",
        changes: [],
        reasonLine: null,
      },
    ]);
  });
});
