// Deterministic month data for the accounting benchmarks.

import { vatLinesFromGross } from "./money";
import type { BankTransaction, Receipt, SalesEntryInput } from "./records";

const suppliers = [
  "Baumarkt Nord GmbH",
  "Papierladen Ost",
  "Druckerei Lindner",
  "Holzwerk Danke",
  "Gärtnerei Bloom",
  "Alpha Nordwest Technik",
  "Kaffeerösterei Hafen",
  "Tankstelle am Ring",
  "Frischmarkt Nord GmbH",
  "Cloud Tools Ltd",
  "Metzgerei Huber",
  "Elektro Sommer KG",
  "Reinigung Blitzblank",
  "Büroservice Kramer",
  "Getränke Quelle",
];

/** A linear congruential generator, so that every run sees the same data. */
function generator(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

export function periodIds(year: number): string[] {
  return Array.from({ length: 12 }, (_, index) => `${year}-${String(index + 1).padStart(2, "0")}`);
}

export interface MonthData {
  sales: SalesEntryInput[];
  receipts: Receipt[];
  bookings: BankTransaction[];
}

/** n sales, n receipts and n outgoing bookings; most bookings pay one receipt, some nearly. */
export function monthData(periodId: string, count: number, seed = 1): MonthData {
  const random = generator(seed);
  const sales: SalesEntryInput[] = [];
  const receipts: Receipt[] = [];
  const bookings: BankTransaction[] = [];
  for (let index = 0; index < count; index += 1) {
    const day = String((index % 28) + 1).padStart(2, "0");
    const date = `${periodId.slice(-7)}-${day}`;
    const rate = [19, 7, 0][index % 3];
    sales.push({
      id: `sale-${periodId}-${index}`,
      periodId,
      date,
      vatBreakdown: vatLinesFromGross(Math.round(random() * 100000) / 100, rate),
    });

    const gross = Math.round(random() * 50000) / 100 + 1;
    const supplier = suppliers[Math.floor(random() * suppliers.length)];
    receipts.push({
      id: `receipt-${periodId}-${index}`,
      periodId,
      source: "extracted",
      supplier,
      invoiceDate: date,
      grossAmount: gross,
      netAmount: Math.round((gross / 1.19) * 100) / 100,
      vatAmount: Math.round((gross - gross / 1.19) * 100) / 100,
      vatRate: 19,
      category: "Wareneinkauf",
      status: index % 4 === 0 ? "new" : "checked",
      note: "",
    });

    const paid = random() < 0.8 ? gross : gross + Math.round(random() * 300 - 150) / 100;
    bookings.push({
      id: `bank-${periodId}-${index}`,
      periodId,
      date,
      bookingText: `SEPA-LASTSCHRIFT ${supplier.toUpperCase()} RE ${100000 + index}`,
      amount: -Math.max(0.01, Math.round(paid * 100) / 100),
      category: "Sonstiges",
      status: "receipt_missing",
    });
  }
  return { sales, receipts, bookings };
}

export function yearData(year: number, perMonth: number): MonthData {
  const months = periodIds(year).map((periodId, index) => monthData(periodId, perMonth, index + 1));
  return {
    sales: months.flatMap((month) => month.sales),
    receipts: months.flatMap((month) => month.receipts),
    bookings: months.flatMap((month) => month.bookings),
  };
}
