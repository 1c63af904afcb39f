// What the print folder holds before anything is drawn: its input, the statement pages each
// booking is found on, the receipts without a bank booking and the check list of open points.

import { receiptsByTransaction } from "../../accounting/allocation";
import { formatDate, roundToCents } from "../../accounting/money";
import type {
  BankTransaction,
  CountryTaxProfile,
  Receipt,
  UstvaFieldValues,
  VatSummary,
} from "../../accounting/records";
import { manualInputVatAmount } from "../../accounting/vat-summary";
import type { Customer, Invoice, InvoicingData } from "../../invoicing/records";
import type { CompanyProfile, LocalVaultFile, VatPeriod } from "../../store/types";
import { formatDateTime, formatMoney, periodStatusLabel, receiptStatusText } from "../shared/labels";
import { isPeriodLocked } from "../shared/period-lock";
import { openExportEntrySteps } from "./month-exports";
import { runSteps } from "../../base/steps";
import { isManualWithoutBank } from "../shared/receipt-bookings";

/** The figures of one country's businesses: each country is filed apart and gets its own cover. */
export interface CountryFigures {
  profile: CountryTaxProfile;
  businesses: readonly Partial<CompanyProfile>[];
  summary: VatSummary;
  kennzahlen: UstvaFieldValues;
  /** Each business's own figures when the country has several. */
  businessSummaries?: { name: string; summary: VatSummary }[];
  /** The months of the country's businesses in the scope. */
  periodIds?: readonly string[];
}

export interface PrintFolderInput {
  bankTransactions: readonly BankTransaction[];
  receipts: readonly Receipt[];
  invoicingData: Pick<InvoicingData, "invoices" | "customers">;
  /** The account's company profile. */
  company: CompanyProfile;
  /** The sender of generated invoice PDFs: the business that issued them (else the company). */
  invoiceIssuer?: CompanyProfile;
  /** The business whose month this is (the company itself for the main business); unused in the combined view. */
  business?: Partial<CompanyProfile>;
  storedFiles: Readonly<Record<string, LocalVaultFile>>;
  monthLabel: string;
  /** The months of the scope (one, or the month of every business in the combined view). */
  periods: readonly VatPeriod[];
  combined: boolean;
  /** One entry outside the combined view; in it one per country, Germany first. */
  countries: readonly CountryFigures[];
}

/** Whose folder this is: "Alle Betriebe" in the combined view, else the business's name. */
export function folderOwnerName(input: Pick<PrintFolderInput, "combined" | "business" | "company">): string {
  if (input.combined) return "Alle Betriebe";
  return String(input.business?.name ?? "").trim() || String(input.company?.name ?? "").trim() || "Betrieb";
}

export interface PdfPageTexts {
  count: number;
  texts: string[];
}

/** What the folder needs from the page: file bytes, PDF page texts and invoice PDFs. */
export interface PrintFolderServices {
  loadFileBytes(file: LocalVaultFile): Promise<Uint8Array>;
  pdfPageTexts(bytes: Uint8Array): Promise<PdfPageTexts>;
  invoicePdf(invoice: Invoice, customer: Customer | undefined, company: CompanyProfile): Uint8Array;
}

/** White space collapsed and trimmed; longer than the limit: cut to limit - 3 and "...". */
export function fitText(text: string | null | undefined, limit = 72): string {
  const collapsed = String(text ?? "")
    .replace(/\s+/g, " ")
    .trim();
  return collapsed.length > limit ? `${collapsed.slice(0, Math.max(0, limit - 3))}...` : collapsed;
}

export function hasStatementFile(
  booking: BankTransaction,
  storedFiles: Readonly<Record<string, LocalVaultFile>>,
): boolean {
  return Boolean(booking.statementAttachmentId && storedFiles[booking.statementAttachmentId]);
}

export function compareText(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

/** Lower case, accents removed, "ß" as "ss", runs of other than a-z, 0-9, comma and point as one blank. */
export function pageMatchText(text: string | null | undefined): string {
  return String(text ?? "")
    .toLowerCase()
    .normalize("NFD")
    .replace(/[\u0300-\u036f]/g, "")
    .replace(/ß/g, "ss")
    .replace(/[^a-z0-9,.]+/g, " ")
    .trim();
}

function germanAmount(amount: number): string {
  const [integer, decimals] = Math.abs(roundToCents(amount)).toFixed(2).split(".");
  return `${integer.replace(/\B(?=(\d{3})+(?!\d))/g, ".")},${decimals}`;
}

function dateForms(date: string): string[] {
  const iso = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date);
  const forms = iso
    ? [date, `${iso[3]}.${iso[2]}.${iso[1]}`, `${iso[3]}.${iso[2]}.${iso[1].slice(2)}`, `${iso[3]}.${iso[2]}.`]
    : [date];
  return forms.map(pageMatchText).filter(Boolean);
}

function amountForms(amount: number): string[] {
  return [germanAmount(amount), Math.abs(roundToCents(amount)).toFixed(2)].map(pageMatchText).filter(Boolean);
}

function bookingWords(booking: BankTransaction): string[] {
  return pageMatchText([booking.bookingText, booking.partner, booking.reference].filter(Boolean).join(" "))
    .split(" ")
    .filter((word) => word.length >= 4)
    .slice(0, 8);
}

/** How well a statement page's text fits a booking: date 5, amount 8, each word 1. */
export function statementPageScore(booking: BankTransaction, pageText: string): number {
  const text = pageMatchText(pageText);
  let score = 0;
  if (dateForms(String(booking.date ?? "")).some((form) => text.includes(form))) score += 5;
  if (amountForms(booking.amount).some((form) => text.includes(form))) score += 8;
  for (const word of bookingWords(booking)) if (text.includes(word)) score += 1;
  return score;
}

/** The page (from 1) of each booking of one statement file, in the bookings' order. */
export function findStatementPages(bookings: readonly BankTransaction[], pageTexts: readonly string[]): number[] {
  const pages: (number | undefined)[] = bookings.map((booking) =>
    typeof booking.statementPage === "number" && booking.statementPage > 0
      ? Math.floor(booking.statementPage)
      : undefined,
  );
  if (pageTexts.length > 0) {
    bookings.forEach((booking, index) => {
      if (pages[index] !== undefined) return;
      let best = -1;
      let bestPage = 0;
      pageTexts.forEach((text, pageIndex) => {
        const score = statementPageScore(booking, text);
        if (score > best) {
          best = score;
          bestPage = pageIndex + 1;
        }
      });
      if (best >= 10) pages[index] = bestPage;
    });
  }
  const unassigned = pages.map((page, index) => (page === undefined ? index : -1)).filter((index) => index >= 0);
  const highest = Math.max(0, ...pages.map((page) => page ?? 0));
  const spread = Math.max(1, pageTexts.length, highest);
  unassigned.forEach((bookingIndex, i) => {
    pages[bookingIndex] = Math.min(spread, Math.floor((i * spread) / unassigned.length) + 1);
  });
  return pages.map((page) => page ?? 1);
}

export interface StatementPagePlan {
  file: LocalVaultFile;
  fileName: string;
  pages: { page: number; label: string; bookings: BankTransaction[] }[];
}

/** Statement bookings grouped by file, each file's pages with the bookings found on them. */
export function planStatementPages(
  bookings: readonly BankTransaction[],
  storedFiles: Readonly<Record<string, LocalVaultFile>>,
  fileTexts: ReadonlyMap<string, PdfPageTexts>,
): StatementPagePlan[] {
  const sorted = bookings
    .map((booking, index) => ({ booking, index }))
    .sort(
      (a, b) =>
        compareText(a.booking.statementFileName ?? "", b.booking.statementFileName ?? "") ||
        (a.booking.statementPage ?? 9999) - (b.booking.statementPage ?? 9999) ||
        a.index - b.index,
    )
    .map((entry) => entry.booking);
  const groups = new Map<string, BankTransaction[]>();
  for (const booking of sorted) {
    const id = booking.statementAttachmentId as string;
    const group = groups.get(id);
    if (group) group.push(booking);
    else groups.set(id, [booking]);
  }
  return [...groups].map(([id, group]) => {
    const file = storedFiles[id];
    const texts = fileTexts.get(id) ?? { count: 1, texts: [] };
    const assigned = findStatementPages(group, texts.texts);
    const count = Math.max(texts.count, ...assigned);
    return {
      file,
      fileName: group[0].statementFileName || file.fileName || "Kontoauszug",
      pages: Array.from({ length: count }, (_, index) => ({
        page: index + 1,
        label: `Seite ${index + 1}`,
        bookings: group.filter((_, position) => assigned[position] === index + 1),
      })),
    };
  });
}

export interface CheckListRow {
  date: string;
  text: string;
  amount: string;
  rest?: string;
  status: string;
}

/** The check list after the cover: the month's status, whether the folder is final, and its open points. */
export interface CheckList {
  statusLines: string[];
  stage: string;
  /** The month id of every open point, so each country's cover counts only its own. */
  openPeriodIds: string[];
  receipts: CheckListRow[];
  bookings: CheckListRow[];
  /** Checked receipts behind the input VAT that no statement booking in the folder carries. */
  withoutBank: CheckListRow[];
  /** Bookings whose input VAT was entered by hand without a receipt; the rest column holds that VAT. */
  manualInputVat: CheckListRow[];
}

/** Statement bookings of the folder: the scope's bookings whose statement file is stored. */
export function statementBookingsOf(
  input: Pick<PrintFolderInput, "bankTransactions" | "storedFiles">,
): BankTransaction[] {
  return input.bankTransactions.filter((booking) => hasStatementFile(booking, input.storedFiles));
}

/**
 * The checked receipts (they count in the input VAT) that neither follow a statement booking of
 * the folder nor were paid cash, by card or otherwise by hand, e.g. a supplier's credit note.
 */
export function receiptsWithoutBankBooking(
  input: Pick<PrintFolderInput, "bankTransactions" | "receipts" | "storedFiles">,
): Receipt[] {
  const paid = receiptsByTransaction(input.receipts);
  const followingBooking = new Set<Receipt>();
  for (const booking of statementBookingsOf(input)) {
    if (booking.amount < 0) for (const receipt of paid.get(booking.id) ?? []) followingBooking.add(receipt);
  }
  return input.receipts.filter(
    (receipt) => receipt.status === "checked" && !isManualWithoutBank(receipt) && !followingBooking.has(receipt),
  );
}

/** In the combined view "<business> · " before a row's text, so every row says whose it is. */
export function businessPrefix(input: Pick<PrintFolderInput, "combined" | "periods">, periodId: string): string {
  if (!input.combined) return "";
  const period = input.periods.find((entry) => entry.id === periodId);
  return `${period?.businessName || "Betrieb"} · `;
}

/** The portal of the month's business: a month ready for the return names FinanzOnline in Austria. */
function periodPortal(input: Pick<PrintFolderInput, "countries">, period: VatPeriod): string {
  const country = input.countries.find((entry) =>
    entry.businesses.some((business) => (business as { id?: string }).id === (period.businessId || "business-default")),
  );
  return country && !country.profile.supportsElster ? country.profile.filingPortal : "ELSTER";
}

function periodStatusText(input: Pick<PrintFolderInput, "countries">, period: VatPeriod): string {
  if (!isPeriodLocked(period)) {
    return period.status === "ready_for_elster"
      ? `Bereit für ${periodPortal(input, period)}`
      : periodStatusLabel(period.status);
  }
  const at = period.lockedAt ? ` am ${formatDateTime(period.lockedAt)}` : "";
  return `${periodStatusLabel("submitted")}${at}`;
}

function joinedText(parts: readonly (string | undefined)[]): string {
  return parts
    .map((part) => fitText(part))
    .filter(Boolean)
    .join(" · ");
}

function receiptRow(input: PrintFolderInput, receipt: Receipt): CheckListRow {
  return {
    date: formatDate(receipt.invoiceDate),
    text:
      businessPrefix(input, receipt.periodId) +
      joinedText([receipt.supplier || receipt.fileName || "Beleg", receipt.invoiceNumber]),
    amount: formatMoney(grossOf(receipt)),
    status: receiptStatusText(receipt.status),
  };
}

/** Whether the folder of these months is final: locked, and with `count` open points none. */
export function folderStage(periods: readonly VatPeriod[], count: number): string {
  const locked = periods.length > 0 && periods.every((period) => isPeriodLocked(period));
  const reasons = [
    locked ? "" : "Monat noch nicht abgeschlossen",
    count === 0 ? "" : `${count} ${count === 1 ? "offener Punkt" : "offene Punkte"}`,
  ];
  return locked && count === 0
    ? "Endstand - Monat abgeschlossen und gesperrt, keine offenen Punkte."
    : `Zwischenstand - ${reasons.filter(Boolean).join(", ")}.`;
}

/** The stage on a country's cover: its own months and open points only. */
export function countryStage(input: PrintFolderInput, country: CountryFigures, list: CheckList): string {
  const ids = country.periodIds;
  if (!input.combined || !ids) return list.stage;
  return folderStage(
    input.periods.filter((period) => ids.includes(period.id)),
    list.openPeriodIds.filter((id) => ids.includes(id)).length,
  );
}

export function printFolderCheckList(input: PrintFolderInput): CheckList {
  return runSteps(printFolderCheckListSteps(input));
}

/** As printFolderCheckList, yielding between pieces of the open bookings, which a busy month has thousands of. */
export function* printFolderCheckListSteps(input: PrintFolderInput): Generator<void, CheckList> {
  const open = yield* openExportEntrySteps(input);
  const statusLines =
    input.periods.length === 0
      ? ["Monatsstatus: unbekannt"]
      : input.combined
        ? input.periods.map((period) => `${period.businessName || "Betrieb"}: ${periodStatusText(input, period)}`)
        : [`Monatsstatus: ${periodStatusText(input, input.periods[0])}`];
  const openPeriodIds = [
    ...open.receipts.map((receipt) => receipt.periodId),
    ...open.bookings.map(({ booking }) => booking.periodId),
  ];
  const stage = folderStage(input.periods, openPeriodIds.length);
  const bookings: CheckListRow[] = [];
  for (const { booking, row } of open.bookings) {
    bookings.push({
      date: formatDate(booking.date),
      text: businessPrefix(input, booking.periodId) + joinedText([booking.bookingText, booking.partner]),
      amount: formatMoney(row.bankbetrag),
      rest: formatMoney(row.restOderDifferenz),
      status: row.status,
    });
    if (bookings.length % 50 === 0) yield;
  }
  return {
    statusLines,
    stage,
    openPeriodIds,
    receipts: open.receipts.map((receipt) => receiptRow(input, receipt)),
    withoutBank: receiptsWithoutBankBooking(input).map((receipt) => receiptRow(input, receipt)),
    // With the checked receipts they make up the input VAT (Kz 66) to the cent.
    manualInputVat: input.bankTransactions
      .filter((booking) => manualInputVatAmount(booking) !== 0)
      .map((booking) => ({
        date: formatDate(booking.date),
        text: businessPrefix(input, booking.periodId) + joinedText([booking.bookingText, booking.partner]),
        amount: formatMoney(Math.abs(booking.amount)),
        rest: formatMoney(manualInputVatAmount(booking)),
        status: hasStatementFile(booking, input.storedFiles) ? "ohne Beleg" : "ohne Beleg und Auszug",
      })),
    bookings,
  };
}

export function grossOf(receipt: Receipt): number {
  return typeof receipt.grossAmount === "number" && Number.isFinite(receipt.grossAmount) ? receipt.grossAmount : 0;
}
