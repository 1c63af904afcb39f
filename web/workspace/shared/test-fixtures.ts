// Small record builders for the workspace tests.

import type { BankTransaction, Receipt, SalesEntry } from "../../accounting/records";
import { buildSalesEntry } from "../../accounting/vat-summary";
import { vatLinesFromGross } from "../../accounting/money";
import { createInitialWorkspaceData } from "../../store/company";
import { createPeriod } from "../../store/businesses";
import type { Business, VatPeriod, WorkspaceData } from "../../store/types";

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

export function booking(
  id: string,
  periodId: string,
  amount: number,
  extra: Partial<BankTransaction> = {},
): BankTransaction {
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
  return {
    id: `receipt-bank-allocation-${bookingId}-1`,
    bankTransactionId: bookingId,
    amount,
    createdAt: "2026-03-10T10:00:00.000Z",
  };
}

/**
 * A realistic March 2026 of "Müller & Söhne": sales at 19/7/0 %, a card-paid and a mixed receipt,
 * cash and card receipts without bank booking, rent with manual input VAT, a booking text starting
 * "=" and a partner starting "@". Fields that only later records carry (vatSplit,
 * manualPaymentMethod, manualInputVat, partner) are missing from the first ones on purpose.
 */
export function realisticMonth(): WorkspaceData {
  const march = period(2026, 3, "business-default", "Müller & Söhne");
  const onStatement = (page: number) => ({
    statementAttachmentId: "st-maerz",
    statementFileName: "Kontoauszug 03-2026.pdf",
    statementPage: page,
  });
  const split = { gross0: 0, net0: 0, vat0: 0, gross7: 107, net7: 100, vat7: 7, gross19: 119, net19: 100, vat19: 19 };
  return workspaceDocument({
    company: {
      name: "Müller & Söhne",
      country: "DE",
      businessType: "Gastronomie",
      filingFrequency: "monatlich",
      ownerName: "Jörg Müller",
      street: "Lindenstraße 4",
      postalCode: "50667",
      city: "Köln",
      taxNumber: "214/5678/9012",
    },
    businesses: [business("business-default", "Müller & Söhne")],
    periods: [march],
    activePeriodId: march.id,
    salesEntries: [sale(march.id, 2380, 19), sale(march.id, 535, 7), sale(march.id, 150, 0)],
    bankTransactions: [
      booking("b-metro", march.id, -119, {
        date: "2026-03-03",
        bookingText: "Lastschrift METRO Markt 14",
        status: "cleared",
        ...onStatement(1),
      }),
      booking("b-miete", march.id, -1190, {
        date: "2026-03-01",
        bookingText: "=Miete März Laden Lindenstraße",
        partner: "@Hausverwaltung Kranz",
        status: "cleared",
        manualInputVat: { grossAmount: 1190, netAmount: 1000, vatAmount: 190, vatRate: 19, bookedAt: "2026-03-01" },
        ...onStatement(1),
      }),
      booking("b-gross", march.id, -226, {
        date: "2026-03-12",
        bookingText: "Kartenzahlung Großmarkt Süd",
        partner: "Großmarkt Süd eG",
        ...onStatement(1),
      }),
      booking("b-telekom", march.id, -59.99, {
        date: "2026-03-18",
        bookingText: "Telekom Rechnung 03/2026",
        partner: "Telekom Deutschland",
        ...onStatement(2),
      }),
      booking("b-kunde", march.id, 2380, {
        date: "2026-03-25",
        bookingText: "Gutschrift Catering Hochzeit",
        partner: "Familie Özdemir",
        ...onStatement(2),
      }),
    ],
    receipts: [
      receipt("r-metro", march.id, 119, {
        supplier: "METRO",
        invoiceNumber: "M-2026-0311",
        status: "checked",
        bankAllocations: [allocation("b-metro", 119)],
      }),
      receipt("r-gross", march.id, 226, {
        supplier: "Großmarkt Süd eG",
        invoiceNumber: "GS-778",
        netAmount: 200,
        vatAmount: 26,
        vatRate: "mixed",
        vatSplit: split,
        bankAllocations: [allocation("b-gross", 226)],
      }),
      receipt("r-cash", march.id, 12.5, {
        supplier: "Bäckerei Schäfer",
        invoiceDate: "2026-03-14",
        netAmount: 11.68,
        vatAmount: 0.82,
        vatRate: 7,
        status: "checked",
        manualPaymentMethod: "Barzahlung",
        manualBookedAt: "2026-03-14",
      }),
      receipt("r-card", march.id, 65, {
        supplier: "Aral Tankstelle",
        invoiceDate: "2026-03-20",
        manualPaymentMethod: "Kreditkarte",
        manualBookedAt: "2026-03-20",
      }),
    ],
  });
}
