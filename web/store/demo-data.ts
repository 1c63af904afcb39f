import { buildSalesEntry, createMenuSplit } from "../accounting/vat-summary";
import type { BankTransaction, Receipt } from "../accounting/records";
import { accountDataStorageKey, getLocalSession } from "./accounts";
import { defaultDataStorageKey, readSharedAppData, type KeyValueStorage } from "./data-store";
import type { CompanyProfile, WorkspaceData } from "./types";

// The sample month (January 2026 of a small restaurant) that stands in where an account has no
// stored document, and the ids of the former sample bookings and receipts that loading removes.

const salesNote = "Bruttosumme aus Kassenbericht, Rechnungsliste oder Monatsauswertung";

const demoCompany: CompanyProfile = {
  name: "Imbiss Lindenkamp",
  ownerName: "Selin Arda",
  contactFirstName: "Selin",
  contactLastName: "Arda",
  contactEmail: "kontakt@imbiss-lindenkamp.example",
  phone: "+49 30 1234567",
  businessType: "Gastronomie",
  country: "DE",
  street: "Musterstraße 12",
  postalCode: "10115",
  city: "Berlin",
  taxNumber: "30/815/12345",
  vatId: "DE123456789",
  taxOffice: "Finanzamt Berlin Mitte",
  filingFrequency: "monatlich",
  bankName: "Berliner Sparkasse",
  iban: "DE89370400440532013000",
};

function deepFreeze<T>(value: T): T {
  if (value && typeof value === "object" && !Object.isFrozen(value)) {
    Object.freeze(value);
    for (const entry of Object.values(value as Record<string, unknown>)) deepFreeze(entry);
  }
  return value;
}

export const demoWorkspaceData: WorkspaceData = deepFreeze({
  activePeriodId: "2026-01",
  periods: [
    {
      id: "2026-01",
      label: "Januar 2026",
      year: 2026,
      month: 1,
      status: "in_review",
      businessName: "Imbiss Lindenkamp",
    },
  ],
  salesEntries: [
    buildSalesEntry({
      id: "sale-001",
      periodId: "2026-01",
      entryType: "month",
      date: "2026-01-31",
      description: "Monatsumsatz Januar 2026 - 7 %",
      paymentMethod: "Sonstiges",
      gross7: 11245.7,
      note: salesNote,
    }),
    buildSalesEntry({
      id: "sale-002",
      periodId: "2026-01",
      entryType: "month",
      date: "2026-01-31",
      description: "Monatsumsatz Januar 2026 - 19 %",
      paymentMethod: "Sonstiges",
      gross19: 3938.9,
      note: salesNote,
    }),
  ],
  bankTransactions: [],
  receipts: [],
  menuSplits: [
    createMenuSplit(12.9, 70, 30, "Beispiel-Aufteilung 70/30"),
    createMenuSplit(16.4, 72, 28, "Gemischter Beispielumsatz"),
    createMenuSplit(14.8, 68, 32, "Sammelposition 7/19"),
  ],
  importBatches: [],
  importTestReports: [],
  auditLog: [],
  company: demoCompany,
});

function booking(
  id: string,
  date: string,
  bookingText: string,
  amount: number,
  partner: string,
  category: string,
  status: BankTransaction["status"],
  receiptId?: string,
): BankTransaction {
  return {
    id,
    periodId: "2026-01",
    date,
    bookingText,
    amount,
    partner,
    category,
    status,
    ...(receiptId ? { receiptId } : {}),
  };
}

export const demoBankTransactions: readonly BankTransaction[] = deepFreeze([
  booking(
    "bank-001",
    "2026-01-03",
    "SumUp Auszahlung Lindenkamp",
    1468.6,
    "SumUp Payments",
    "Kartenzahlungsanbieter",
    "cleared",
    "receipt-008",
  ),
  booking("bank-002", "2026-01-05", "Zettle Auszahlung", 964.8, "PayPal Zettle", "Kartenzahlungsanbieter", "new"),
  booking("bank-003", "2026-01-07", "Lieferando Auszahlung Januar", 1189.5, "Lieferando", "Lieferdienst", "new"),
  booking("bank-004", "2026-01-09", "Uber Eats Auszahlung", 721.35, "Uber Eats", "Lieferdienst", "new"),
  booking(
    "bank-005",
    "2026-01-06",
    "Metro Cash Carry Rechnung 7721",
    -642.18,
    "METRO Deutschland",
    "Wareneinkauf",
    "cleared",
    "receipt-001",
  ),
  booking(
    "bank-006",
    "2026-01-10",
    "Selgros Einkauf 8912",
    -438.7,
    "Selgros",
    "Wareneinkauf",
    "cleared",
    "receipt-002",
  ),
  booking(
    "bank-007",
    "2026-01-15",
    "Miete Ladenlokal Januar",
    -1850,
    "Grundbesitz Ulmenhof",
    "Miete",
    "cleared",
    "receipt-003",
  ),
  booking(
    "bank-008",
    "2026-01-16",
    "Strom Gas Abschlag",
    -392.7,
    "Stadtwerke Kesselbach",
    "Energie",
    "cleared",
    "receipt-004",
  ),
  booking("bank-009", "2026-01-17", "Verpackungsmaterial ToGo", -214.2, "Tütenhof", "Wareneinkauf", "receipt_missing"),
  booking(
    "bank-010",
    "2026-01-19",
    "Reinigungsmittel GastroClean",
    -88.06,
    "GastroClean",
    "Wareneinkauf",
    "cleared",
    "receipt-006",
  ),
  booking("bank-011", "2026-01-22", "Bankgebühren Januar", -14.9, "Hausbank", "Gebühren", "ignored"),
  booking(
    "bank-012",
    "2026-01-25",
    "Finanzamt Berlin Mitte USt 12/2025",
    -920,
    "Finanzamt",
    "Steuerzahlung",
    "ignored",
  ),
  booking("bank-013", "2026-01-28", "Krankenkasse Beitrag", -510, "Krankenkasse", "Personal", "receipt_missing"),
  booking(
    "bank-014",
    "2026-01-29",
    "Edeka Foodservice Sammelzahlung",
    -500,
    "Edeka Foodservice",
    "Wareneinkauf",
    "cleared",
    "receipt-012",
  ),
]);

function receipt(
  id: string,
  supplier: string,
  invoiceDate: string,
  invoiceNumber: string,
  amounts: [gross: number, net: number, vat: number],
  vatRate: Receipt["vatRate"],
  category: string,
  status: Receipt["status"],
  bankTransactionId?: string,
  note?: string,
): Receipt {
  const [grossAmount, netAmount, vatAmount] = amounts;
  return {
    id,
    periodId: "2026-01",
    supplier,
    invoiceDate,
    invoiceNumber,
    grossAmount,
    netAmount,
    vatAmount,
    vatRate,
    category,
    status,
    ...(bankTransactionId ? { bankTransactionId } : {}),
    ...(note ? { note } : {}),
  } as Receipt;
}

export const demoReceipts: readonly Receipt[] = deepFreeze([
  receipt(
    "receipt-001",
    "METRO Deutschland",
    "2026-01-06",
    "M-7721",
    [642.18, 582.02, 60.16],
    "mixed",
    "Wareneinkauf",
    "checked",
    "bank-005",
    "Lebensmittel 7 %, Non-Food 19 %",
  ),
  receipt(
    "receipt-002",
    "Selgros",
    "2026-01-10",
    "S-8912",
    [438.7, 399.2, 39.5],
    "mixed",
    "Wareneinkauf",
    "checked",
    "bank-006",
  ),
  receipt(
    "receipt-003",
    "Grundbesitz Ulmenhof",
    "2026-01-15",
    "MIETE-01-26",
    [1850, 1850, 0],
    0,
    "Miete",
    "checked",
    "bank-007",
  ),
  receipt(
    "receipt-004",
    "Stadtwerke Kesselbach",
    "2026-01-16",
    "E-2026-01",
    [392.7, 330, 62.7],
    19,
    "Energie",
    "checked",
    "bank-008",
  ),
  receipt("receipt-005", "Tütenhof", "2026-01-17", "P-4410", [214.2, 180, 34.2], 19, "Wareneinkauf", "new"),
  receipt(
    "receipt-006",
    "GastroClean",
    "2026-01-19",
    "GC-1190",
    [88.06, 74, 14.06],
    19,
    "Wareneinkauf",
    "checked",
    "bank-010",
  ),
  receipt(
    "receipt-007",
    "Burger Akademie",
    "2026-01-20",
    "BA-77",
    [119, 100, 19],
    19,
    "Sonstiges",
    "not_deductible",
    undefined,
    "Privater Workshop-Anteil, nicht übernehmen",
  ),
  receipt(
    "receipt-008",
    "SumUp Payments",
    "2026-01-03",
    "SU-2026-01",
    [24.99, 21, 3.99],
    19,
    "Kartenzahlungsanbieter",
    "checked",
    "bank-001",
  ),
  receipt("receipt-009", "Lieferando", "2026-01-07", "LI-0261", [59.5, 50, 9.5], 19, "Lieferdienst", "new"),
  receipt(
    "receipt-010",
    "Berliner Getränke Express",
    "2026-01-23",
    "BGE-782",
    [309.4, 260, 49.4],
    19,
    "Wareneinkauf",
    "receipt_missing",
  ),
  receipt("receipt-011", "Bäcker Kruste", "2026-01-26", "BK-912", [107, 100, 7], 7, "Wareneinkauf", "checked"),
  receipt(
    "receipt-012",
    "Edeka Foodservice",
    "2026-01-29",
    "EF-2026-014A",
    [320, 299.07, 20.93],
    7,
    "Wareneinkauf",
    "checked",
    "bank-014",
    "Sammelzahlung Teil 1",
  ),
  receipt(
    "receipt-013",
    "Edeka Foodservice",
    "2026-01-29",
    "EF-2026-014B",
    [180, 151.26, 28.74],
    19,
    "Wareneinkauf",
    "checked",
    "bank-014",
    "Sammelzahlung Teil 2",
  ),
]);

function isWorkspaceData(value: unknown): value is WorkspaceData {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/**
 * The signed-in account's stored data document, else the default one; the demo document when none
 * is stored or it is unreadable. Read only: the parse is the one the frame and the workspace share.
 */
export function storedDocumentOrDemo(storage: KeyValueStorage): WorkspaceData {
  const session = getLocalSession(storage);
  const key = session ? accountDataStorageKey(session.userId) : defaultDataStorageKey;
  const stored = readSharedAppData(storage, key);
  return isWorkspaceData(stored.data) ? stored.data : demoWorkspaceData;
}
