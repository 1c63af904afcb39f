// The month's export files (raw record CSVs, the bank-receipt reconciliation, the JSON copy of the
// account) and the company facts of the summary.

import { otherMonthLinks, receiptsByTransaction, reconcileTransaction } from "../../accounting/allocation";
import { roundToCents } from "../../accounting/money";
import { runSteps } from "../../base/steps";
import type { BankTransaction, Receipt } from "../../accounting/records";
import { manualInputGrossAmount, manualInputVatAmount } from "../../accounting/vat-summary";
import { downloadFileName, downloadNameLimit, foldedWords } from "../../documents/file-handoff";
import { writeCsv, type CsvRecord } from "../../extraction/csv-writer";
import { accountCopyOf, accountCopyText, type AccountCopy } from "../../invoicing/account-copy";
import { getActiveBusiness, isAllBusinessesView, listBusinesses, monthName } from "../../store/businesses";
import { filingFrequencyText } from "../../store/company";
import type { CompanyProfile, WorkspaceData } from "../../store/types";
import {
  bookingNoteText,
  needsReceipt,
  reconciliationState,
  reconciliationStateLabel,
  type ReconciliationStateKey,
} from "../shared/reconciliation";
import { activePeriodOf, type WorkspaceScope } from "../shared/scope";

export const csvMimeType = "text/csv;charset=utf-8";
export const jsonMimeType = "application/json";

export type MonthExportKind = "bank" | "receipts" | "sales" | "reconciliation" | "json";

export interface ExportFile {
  fileName: string;
  contents: string;
  mimeType: string;
}

/**
 * Why a records file without records is not saved: its columns are those of its records, so it
 * would be an empty file, which reads as a failed export.
 */
export const noRecordsTexts: Readonly<Partial<Record<MonthExportKind, string>>> = {
  bank: "Keine Bankbuchungen in diesem Zeitraum, daher keine leere Datei.",
  receipts: "Keine Belege in diesem Zeitraum, daher keine leere Datei.",
  sales: "Keine Umsätze in diesem Zeitraum, daher keine leere Datei.",
};

/**
 * The export notice: for each cause the files that were not saved for it, in first-seen order;
 * "" when every file was saved.
 */
export function unsavedExportsText(causeByFile: ReadonlyMap<string, string>): string {
  const filesByCause = new Map<string, string[]>();
  for (const [fileName, cause] of causeByFile) filesByCause.set(cause, [...(filesByCause.get(cause) ?? []), fileName]);
  return [...filesByCause].map(([cause, files]) => `Nicht gespeichert: ${files.join(", ")}. ${cause}`).join(" ");
}

export const monthExportButtons: readonly { kind: MonthExportKind; label: string }[] = [
  { kind: "bank", label: " Bankbuchungen CSV" },
  { kind: "receipts", label: " Belege CSV" },
  { kind: "sales", label: " Umsätze CSV" },
  { kind: "reconciliation", label: " Abstimmung CSV" },
  { kind: "json", label: " Monatsdaten JSON" },
];

function filled(text: string | null | undefined): string {
  return String(text ?? "").trim();
}

/** The main business: the company profile's name, else the active business's, else "ZANTOR". */
function mainBusinessName(document: WorkspaceData): string {
  return filled(document.company?.name) || filled(getActiveBusiness(document).name) || "ZANTOR";
}

/** Whose records the scope holds: the active business, in the combined view the main business. */
export function scopeOwnerName(document: WorkspaceData): string {
  return (!isAllBusinessesView(document) && filled(getActiveBusiness(document).name)) || mainBusinessName(document);
}

/**
 * "<prefix> <business> <month name> <year>.<extension>" as download name, e.g.
 * "bankbuchungen-mueller-soehne-maerz-2026.csv"; the business is the main one unless named.
 */
export function exportFileName(
  document: WorkspaceData,
  prefix: string,
  extension: string,
  business = mainBusinessName(document),
): string {
  const period = activePeriodOf(document);
  // Each part folded on its own: a "/" in a name cannot cut the name there, and a long business
  // name is shortened so that the prefix, month and year stay.
  const head = foldedWords(prefix);
  const tail = foldedWords(`${monthName(period.month)} ${period.year}`);
  const room = downloadNameLimit - extension.length - 1 - head.length - tail.length - 2;
  const owner = foldedWords(business).slice(0, Math.max(0, room)).replace(/-+$/, "");
  return downloadFileName(`${[head, owner, tail].filter(Boolean).join("-")}.${extension}`);
}

function isPrimitive(value: unknown): boolean {
  return value === null || value === undefined || typeof value !== "object";
}

/**
 * A stored record as one CSV row: nested records and lists of records become their JSON text, so a
 * split, an allocation or a VAT breakdown stays readable in its one cell; lists of plain values
 * keep the writer's comma-joined form.
 */
export function csvRecord(record: object): CsvRecord {
  const row: CsvRecord = {};
  for (const [key, value] of Object.entries(record)) {
    if (isPrimitive(value)) row[key] = value;
    else if (Array.isArray(value) && value.every(isPrimitive)) row[key] = value;
    else row[key] = JSON.stringify(value);
  }
  return row;
}

export interface ReconciliationRow {
  datum: string;
  buchungstext: string;
  zahlungspartner: string;
  notiz: string;
  bankbetrag: number;
  beleganzahl: number;
  belegsumme: number;
  vorsteuerAusBelegen: number;
  manuelleBankVorsteuer: number;
  restOderDifferenz: number;
  status: string;
  belegnummern: string;
  lieferanten: string;
}

/** The reconciliation's columns in file order: the header line also of a month without outgoing bookings. */
export const reconciliationColumns: readonly (keyof ReconciliationRow)[] = [
  "datum",
  "buchungstext",
  "zahlungspartner",
  "notiz",
  "bankbetrag",
  "beleganzahl",
  "belegsumme",
  "vorsteuerAusBelegen",
  "manuelleBankVorsteuer",
  "restOderDifferenz",
  "status",
  "belegnummern",
  "lieferanten",
];

/** The outgoing, not ignored bookings that the reconciliation lists, in stored order. */
export function reconciledBookings(bookings: readonly BankTransaction[]): BankTransaction[] {
  return bookings.filter((booking) => booking.amount < 0 && booking.status !== "ignored");
}

export interface ReconciledBooking {
  booking: BankTransaction;
  state: ReconciliationStateKey;
  row: ReconciliationRow;
}

export function reconcileBookings(
  bookings: readonly BankTransaction[],
  receipts: readonly Receipt[],
): ReconciledBooking[] {
  return runSteps(reconcileBookingSteps(bookings, receipts));
}

/** As reconcileBookings, yielding after every 50 bookings. */
export function* reconcileBookingSteps(
  bookings: readonly BankTransaction[],
  receipts: readonly Receipt[],
): Generator<void, ReconciledBooking[]> {
  const byId = new Map(receipts.map((receipt) => [receipt.id, receipt] as const));
  // Each booking is reconciled with the receipts it paid a part of: one pass over the receipts.
  const paid = receiptsByTransaction(receipts);
  const reconciled: ReconciledBooking[] = [];
  for (const booking of reconciledBookings(bookings)) {
    reconciled.push(reconcileOne(booking, paid, byId));
    if (reconciled.length % 50 === 0) yield;
  }
  return reconciled;
}

function reconcileOne(
  booking: BankTransaction,
  paid: ReadonlyMap<string, Receipt[]>,
  byId: ReadonlyMap<string, Receipt>,
): ReconciledBooking {
  const own = paid.get(booking.id) ?? [];
  // Input VAT counts only from checked receipts, as in Kz 66.
  const checked = own.filter((receipt) => receipt.status === "checked");
  const r = reconcileTransaction(booking, own);
  const state = reconciliationState(booking, r);
  const linked = r.receiptIds.map((id) => byId.get(id)).filter((receipt): receipt is Receipt => Boolean(receipt));
  const suppliers: string[] = [];
  for (const receipt of linked) {
    const supplier = String(receipt.supplier ?? "");
    if (!suppliers.includes(supplier)) suppliers.push(supplier);
  }
  const bank = roundToCents(Math.abs(booking.amount));
  // Receipts of other months the payment paid: named here, their VAT counted in their own month.
  const others = otherMonthLinks(booking).filter((link) => r.otherMonthReceiptIds.includes(link.receiptId));
  for (const other of others) if (!suppliers.includes(other.supplier)) suppliers.push(other.supplier);
  const numbers = linked.map((receipt) => receipt.invoiceNumber || receipt.id);
  for (const other of others) numbers.push(other.invoiceNumber || other.receiptId);
  return {
    booking,
    state,
    row: {
      datum: booking.date,
      buchungstext: booking.bookingText,
      zahlungspartner: booking.partner ?? "",
      notiz: bookingNoteText(booking),
      bankbetrag: bank,
      beleganzahl: r.receiptCount + others.length,
      belegsumme: r.receiptGrossTotal,
      vorsteuerAusBelegen: reconcileTransaction(booking, checked).receiptVatTotal,
      manuelleBankVorsteuer: manualInputVatAmount(booking),
      restOderDifferenz: roundToCents(bank - r.receiptGrossTotal - manualInputGrossAmount(booking)),
      status: reconciliationStateLabel(state),
      belegnummern: numbers.join(" | "),
      lieferanten: suppliers.join(" | "),
    },
  };
}

/** The bank-receipt reconciliation; with `businessOf` (the combined view) each row first names its business. */
export function reconciliationCsv(
  bookings: readonly BankTransaction[],
  receipts: readonly Receipt[],
  businessOf?: (periodId: string) => string,
): string {
  return writeCsv(
    reconcileBookings(bookings, receipts).map((entry) =>
      businessOf ? { betrieb: businessOf(entry.booking.periodId), ...entry.row } : { ...entry.row },
    ),
    businessOf ? ["betrieb", ...reconciliationColumns] : reconciliationColumns,
  );
}

/** The business name of each month id of the document. */
function businessOfPeriod(document: WorkspaceData): (periodId: string) => string {
  const names = new Map(listBusinesses(document).map((business) => [business.id, filled(business.name)]));
  const periods = new Map((document.periods ?? []).map((period) => [period.id, period]));
  return (periodId) => {
    const period = periods.get(periodId);
    return names.get(period?.businessId || "business-default") || filled(period?.businessName);
  };
}

/**
 * The file of one export button: the records files named after the scope's business, the JSON
 * copy after the main one. The JSON copy is the account's (`copy`: the document with every
 * business's invoicing store); without one, the document with no stores.
 */
export function monthExportFile(
  kind: MonthExportKind,
  document: WorkspaceData,
  scope: WorkspaceScope,
  copy: () => AccountCopy = () => accountCopyOf(document),
): ExportFile {
  const recordsFile = (prefix: string, contents: string): ExportFile => ({
    fileName: exportFileName(document, prefix, "csv", scopeOwnerName(document)),
    contents,
    mimeType: csvMimeType,
  });
  // Over all businesses every row first names its business: the records of several clients mix.
  const businessOf = scope.combined ? businessOfPeriod(document) : undefined;
  const records = (list: readonly { periodId: string }[]) =>
    writeCsv(
      list.map((record) =>
        businessOf ? { betrieb: businessOf(record.periodId), ...csvRecord(record) } : csvRecord(record),
      ),
    );
  switch (kind) {
    case "bank":
      return recordsFile("bankbuchungen", records(scope.bankTransactions));
    case "receipts":
      return recordsFile("belege", records(scope.receipts));
    case "sales":
      return recordsFile("umsätze", records(scope.salesEntries));
    case "reconciliation":
      return recordsFile(
        "bank-beleg-abstimmung",
        reconciliationCsv(scope.bankTransactions, scope.receipts, businessOf),
      );
    case "json":
      return {
        fileName: exportFileName(document, "monatsdaten", "json"),
        contents: accountCopyText(copy()),
        mimeType: jsonMimeType,
      };
  }
}

export interface ReconciliationCounts {
  balanced: number;
  partial: number;
  unchecked: number;
  missing: number;
  noInputVat: number;
}

export function reconciliationCounts(entries: readonly ReconciledBooking[]): ReconciliationCounts {
  const count = (state: ReconciliationStateKey) => entries.filter((entry) => entry.state === state).length;
  return {
    balanced: count("balanced"),
    partial: count("partial"),
    unchecked: count("unchecked"),
    missing: count("missing"),
    noInputVat: count("no_input_vat"),
  };
}

export interface OpenExportEntries {
  /** Receipts neither checked nor marked not deductible. */
  receipts: Receipt[];
  /** Outgoing bookings that still need a receipt, with their reconciliation. */
  bookings: ReconciledBooking[];
}

/** The open points of the scope: the export view's notice counts them, the print folder's check list lists them. */
export function openExportEntries(scope: {
  receipts: readonly Receipt[];
  bankTransactions: readonly BankTransaction[];
}): OpenExportEntries {
  return runSteps(openExportEntrySteps(scope));
}

/** As openExportEntries, yielding between pieces of the bookings' reconciliation. */
export function* openExportEntrySteps(scope: {
  receipts: readonly Receipt[];
  bankTransactions: readonly BankTransaction[];
}): Generator<void, OpenExportEntries> {
  const paid = receiptsByTransaction(scope.receipts);
  const needing = scope.bankTransactions.filter((booking) => needsReceipt(booking, paid.get(booking.id) ?? []));
  return {
    receipts: scope.receipts.filter((receipt) => receipt.status !== "checked" && receipt.status !== "not_deductible"),
    bookings: yield* reconcileBookingSteps(needing, scope.receipts),
  };
}

/** Open receipts and bookings that still need a receipt, for the notice above the summary. */
export function openExportItems(scope: {
  receipts: readonly Receipt[];
  bankTransactions: readonly BankTransaction[];
}): { receipts: number; bookings: number } {
  const open = openExportEntries(scope);
  return { receipts: open.receipts.length, bookings: open.bookings.length };
}

export interface FactItem {
  label: string;
  value: string;
}

/** The company block of the summary and the cover page: non-empty items only. */
export function companyFacts(company: Partial<CompanyProfile> | null | undefined, monthLabel: string): FactItem[] {
  const c = company ?? {};
  const place = [filled(c.postalCode), filled(c.city)].filter(Boolean).join(" ");
  const address = [filled(c.street), place].filter(Boolean).join(", ");
  const items: FactItem[] = [
    { label: "Unternehmen", value: filled(c.name) },
    { label: "Inhaber", value: filled(c.ownerName) },
    { label: "Branche", value: filled(c.businessType) },
    { label: "Adresse", value: address },
    { label: "Voranmeldung", value: filingFrequencyText(c.filingFrequency) },
    { label: "Zeitraum", value: filled(monthLabel) },
    { label: "Steuernummer", value: filled(c.taxNumber) },
    { label: "USt-ID", value: filled(c.vatId) },
    { label: "Finanzamt", value: filled(c.taxOffice) },
  ];
  return items.filter((item) => item.value !== "");
}
