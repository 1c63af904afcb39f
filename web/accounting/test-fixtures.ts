// Small record builders for the accounting tests.

import type { BankTransaction, Receipt } from "./records";

export function receipt(partial: Partial<Receipt> & Pick<Receipt, "id">): Receipt {
  return {
    periodId: "2026-01",
    source: "manual",
    supplier: "Lieferant",
    invoiceDate: "2026-01-15",
    grossAmount: 0,
    netAmount: 0,
    vatAmount: 0,
    vatRate: 19,
    category: "Sonstiges",
    status: "new",
    note: "",
    ...partial,
  };
}

export function booking(partial: Partial<BankTransaction> & Pick<BankTransaction, "id" | "amount">): BankTransaction {
  return {
    periodId: "2026-01",
    date: "2026-01-15",
    bookingText: "Buchung",
    category: "Sonstiges",
    status: "new",
    ...partial,
  };
}

/** A whole audit entry of a receipt change, as a stored document holds it. */
export const auditEntry = {
  id: "a1",
  businessId: "business-default",
  periodId: "2026-01",
  entityType: "receipt",
  entityId: "r1",
  entityLabel: "Beleg",
  action: "update",
  timestamp: "2026-01-05T10:00:00.000Z",
  changes: [],
};
