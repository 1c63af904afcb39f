// Small record builders for the workspace tests.

import type { BankTransaction, Receipt, SalesEntry } from "../accounting/records";
import { buildSalesEntry } from "../accounting/vat-summary";
import { vatLinesFromGross } from "../accounting/money";
import { createInitialWorkspaceData } from "../store/company";
import { createPeriod } from "../store/businesses";
import type { Business, VatPeriod, WorkspaceData } from "../store/types";

export function workspaceDocument(overrides: Partial<WorkspaceData> = {}): WorkspaceData {
  const base = createInitialWorkspaceData(
    { name: "Mein Betrieb", country: "DE", businessType: "Sonstiges", filingFrequency: "monatlich" },
    { now: new Date(2026, 2, 15) },
  );
  return { ...base, ...overrides };
}

export function period(year: number, month: number, businessId = "business-default", name = "Mein Betrieb"): VatPeriod {
  return createPeriod(year, month, name, businessId);
}

export function business(id: string, name: string, country = "DE"): Business {
  return { id, name, country, businessType: "Sonstiges", filingFrequency: "monatlich" };
}

export function sale(periodId: string, gross: number, rate = 19, extra: Partial<SalesEntry> = {}): SalesEntry {
  return buildSalesEntry({
    id: `sale-${periodId}-${gross}-${rate}`,
    periodId,
    entryType: "month",
    date: "2026-03-31",
    description: "Monatsumsatz",
    paymentMethod: "Überweisung/Rechnung",
    vatBreakdown: vatLinesFromGross(gross, rate),
    ...extra,
  });
}

export function booking(id: string, periodId: string, amount: number, extra: Partial<BankTransaction> = {}): BankTransaction {
  return {
    id,
    periodId,
    date: "2026-03-10",
    bookingText: `Buchung ${id}`,
    amount,
    category: "Sonstiges",
    status: amount < 0 ? "receipt_missing" : "new",
    ...extra,
  };
}

export function receipt(id: string, periodId: string, gross: number, extra: Partial<Receipt> = {}): Receipt {
  const net = Math.round((gross / 1.19) * 100) / 100;
  return {
    id,
    periodId,
    source: "manual",
    supplier: "Lieferant GmbH",
    invoiceDate: "2026-03-09",
    grossAmount: gross,
    netAmount: net,
    vatAmount: Math.round((gross - net) * 100) / 100,
    vatRate: 19,
    category: "Sonstiges",
    status: "new",
    note: "",
    ...extra,
  };
}

export function allocation(bookingId: string, amount: number) {
  return { id: `receipt-bank-allocation-${bookingId}-1`, bankTransactionId: bookingId, amount, createdAt: "2026-03-10T10:00:00.000Z" };
}
