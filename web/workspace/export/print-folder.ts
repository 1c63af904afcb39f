// The month's print folder: one A4 PDF with a cover page of the VAT figures, every imported
// statement page followed by the documents behind its bookings, and a closing section of the
// receipts paid without a bank booking. Unusable document files become placeholder pages.

import type { PDFDocument, PDFFont, PDFPage, RGB } from "pdf-lib";
import { isAllocatedToTransaction } from "../../accounting/allocation";
import { getCountryTaxProfile } from "../../accounting/country-profiles";
import { formatDate, roundToCents } from "../../accounting/money";
import type {
  BankTransaction,
  CountryTaxProfile,
  Receipt,
  UstvaFieldValues,
  VatSummary,
} from "../../accounting/records";
import { senderProfileFromCompany } from "../../documents/sender-profile";
import type { Customer, Invoice, InvoicingData } from "../../invoicing/records";
import type { CompanyProfile, LocalVaultFile, VatPeriod } from "../../store/types";
import { readXRechnung } from "../../documents/xrechnung-reader";
import { isImageAttachment, isPdfAttachment } from "../shared/attachment-kind";
import { formatDateTime, formatMoney, periodStatusLabel, receiptStatusText } from "../shared/labels";
import { companyFacts, openExportEntries, type FactItem } from "./month-exports";
import {
  businessFigureLines,
  businessFiguresTitle,
  figureCellText,
  formFigureNote,
  summaryFigureRows,
} from "../shared/summary-figures";
import { readEInvoiceLines } from "./einvoice-page";
import { manualInputVatAmount } from "../../accounting/vat-summary";
import { isPeriodLocked } from "../shared/period-lock";
import { isManualWithoutBank } from "../shared/receipt-bookings";

export const pageWidth = 595.2;
export const pageHeight = 841.8;

// pdf-lib is loaded with the first print folder, not with every view that imports this module.
let pdf: typeof import("pdf-lib");
let colors: Record<"ink" | "muted" | "rule" | "boxFill" | "accent", RGB>;

async function loadPdfLib(): Promise<void> {
  if (pdf) return;
  const lib = await import("pdf-lib");
  const { rgb } = lib;
  colors = {
    ink: rgb(0.04, 0.1, 0.18),
    muted: rgb(0.28, 0.33, 0.4),
    rule: rgb(0.85, 0.89, 0.93),
    boxFill: rgb(0.96, 0.98, 0.99),
    accent: rgb(0.06, 0.66, 0.6),
  };
  pdf = lib;
}

/** The figures of one country's businesses: each country is filed apart and gets its own cover. */
export interface CountryFigures {
  profile: CountryTaxProfile;
  businesses: readonly Partial<CompanyProfile>[];
  summary: VatSummary;
  kennzahlen: UstvaFieldValues;
  /** Each business's own figures when the country has several. */
  businessSummaries?: { name: string; summary: VatSummary }[];
}

export interface PrintFolderInput {
  bankTransactions: readonly BankTransaction[];
  receipts: readonly Receipt[];
  invoicingData: Pick<InvoicingData, "invoices" | "customers">;
  /** The account's company profile: the sender of generated invoice PDFs. */
  company: CompanyProfile;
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

function compareText(a: string, b: string): number {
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
  receipts: CheckListRow[];
  bookings: CheckListRow[];
  /** Checked receipts behind the input VAT that no statement booking in the folder carries. */
  withoutBank: CheckListRow[];
  /** Bookings whose input VAT was entered by hand without a receipt; the rest column holds that VAT. */
  manualInputVat: CheckListRow[];
}

/** Statement bookings of the folder: the scope's bookings whose statement file is stored. */
function statementBookingsOf(input: Pick<PrintFolderInput, "bankTransactions" | "storedFiles">): BankTransaction[] {
  return input.bankTransactions.filter((booking) => hasStatementFile(booking, input.storedFiles));
}

/**
 * The checked receipts (they count in the input VAT) that neither follow a statement booking of
 * the folder nor were paid cash, by card or otherwise by hand, e.g. a supplier's credit note.
 */
export function receiptsWithoutBankBooking(
  input: Pick<PrintFolderInput, "bankTransactions" | "receipts" | "storedFiles">,
): Receipt[] {
  const outgoing = statementBookingsOf(input).filter((booking) => booking.amount < 0);
  return input.receipts.filter(
    (receipt) =>
      receipt.status === "checked" &&
      !isManualWithoutBank(receipt) &&
      !outgoing.some((booking) => isAllocatedToTransaction(receipt, booking.id)),
  );
}

/** In the combined view "<business> · " before a row's text, so every row says whose it is. */
function businessPrefix(input: Pick<PrintFolderInput, "combined" | "periods">, periodId: string): string {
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

export function printFolderCheckList(input: PrintFolderInput): CheckList {
  const open = openExportEntries(input);
  const statusLines =
    input.periods.length === 0
      ? ["Monatsstatus: unbekannt"]
      : input.combined
        ? input.periods.map((period) => `${period.businessName || "Betrieb"}: ${periodStatusText(input, period)}`)
        : [`Monatsstatus: ${periodStatusText(input, input.periods[0])}`];
  const count = open.receipts.length + open.bookings.length;
  const locked = input.periods.length > 0 && input.periods.every((period) => isPeriodLocked(period));
  const reasons = [
    locked ? "" : "Monat noch nicht abgeschlossen",
    count === 0 ? "" : `${count} ${count === 1 ? "offener Punkt" : "offene Punkte"}`,
  ];
  const stage =
    locked && count === 0
      ? "Endstand - Monat abgeschlossen und gesperrt, keine offenen Punkte."
      : `Zwischenstand - ${reasons.filter(Boolean).join(", ")}.`;
  return {
    statusLines,
    stage,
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
    bookings: open.bookings.map(({ booking, row }) => ({
      date: formatDate(booking.date),
      text: businessPrefix(input, booking.periodId) + joinedText([booking.bookingText, booking.partner]),
      amount: formatMoney(row.bankbetrag),
      rest: formatMoney(row.restOderDifferenz),
      status: row.status,
    })),
  };
}

// ---------------------------------------------------------------------------------------
// Drawing

interface Fonts {
  regular: PDFFont;
  bold: PDFFont;
  characters: Set<number>;
}

/**
 * The text as the standard fonts can show it: characters outside their Western set lose their
 * accents, or become "?" when nothing of them is left, so a name never stops the folder.
 */
export function standardFontText(text: string, characters: ReadonlySet<number>): string {
  let result = "";
  for (const character of text.normalize("NFC")) {
    const code = character.codePointAt(0) ?? 0;
    if (characters.has(code)) {
      result += character;
      continue;
    }
    if (/\s/.test(character)) {
      result += " ";
      continue;
    }
    const base = character.normalize("NFD").replace(/[\u0300-\u036f]/g, "");
    const kept = [...base].filter((part) => characters.has(part.codePointAt(0) ?? 0)).join("");
    result += kept || "?";
  }
  return result;
}

function draw(
  page: PDFPage,
  fonts: Fonts,
  text: string,
  x: number,
  y: number,
  size: number,
  bold: boolean,
  color = colors.ink,
) {
  page.drawText(standardFontText(text, fonts.characters), {
    x,
    y,
    size,
    font: bold ? fonts.bold : fonts.regular,
    color,
  });
}

function newPage(doc: PDFDocument): PDFPage {
  return doc.addPage([pageWidth, pageHeight]);
}

/** The company block of a cover: the business's facts, or in the combined view the country's businesses. */
function coverFacts(input: PrintFolderInput, country: CountryFigures): FactItem[] {
  if (!input.combined) return companyFacts(input.business ?? input.company, input.monthLabel);
  const items: FactItem[] = [{ label: "Zeitraum", value: input.monthLabel }];
  for (const business of country.businesses) {
    const number = [business.taxNumber, business.vatId].map((value) => String(value ?? "").trim()).find(Boolean);
    items.push({
      label: String(business.name ?? "").trim() || "Betrieb",
      value: number ? `St.-Nr. ${number}` : "ohne Steuernummer",
    });
  }
  return items;
}

/** The cover of one country: its own figures and form wording; the combined view has one per country. */
function addCoverPage(doc: PDFDocument, fonts: Fonts, input: PrintFolderInput, country: CountryFigures, stage: string) {
  const page = newPage(doc);
  const profile = country.profile;
  draw(page, fonts, "ZANTOR Druckmappe", 48, 780, 14, true, colors.accent);
  const heading = input.combined
    ? `${profile.reportName}-Zusammenfassung ${profile.countryLabel}`
    : `${profile.reportName}-Zusammenfassung`;
  draw(page, fonts, heading, 48, 735, 24, true);
  draw(
    page,
    fonts,
    `${fitText(folderOwnerName(input))} - ${fitText(input.monthLabel || "Zeitraum")}`,
    48,
    708,
    12,
    false,
    colors.muted,
  );
  page.drawRectangle({
    x: 48,
    y: 545,
    width: pageWidth - 96,
    height: 135,
    color: colors.boxFill,
    borderColor: colors.rule,
    borderWidth: 1,
  });
  coverFacts(input, country)
    .slice(0, 10)
    .forEach((item, index) => {
      const column = index % 2;
      const x = 62 + 249.6 * column;
      const y = 654 - 24 * Math.floor(index / 2);
      draw(page, fonts, fitText(item.label, 18), x, y, 9, false, colors.muted);
      draw(page, fonts, fitText(item.value, 34), x + 92, y, 9, true);
    });
  const rows = summaryFigureRows(profile, country.summary, country.kennzahlen);
  rows.forEach((cells, row) => {
    const y = 498 - 30 * row;
    cells.forEach((cell, column) => {
      if (!cell) return;
      const x = column === 0 ? 48 : 308;
      page.drawLine({ start: { x, y: y - 8 }, end: { x: x + 236, y: y - 8 }, thickness: 0.7, color: colors.rule });
      draw(page, fonts, fitText(cell.label, 34), x, y, 10, false, colors.muted);
      draw(page, fonts, fitText(figureCellText(cell), 20), x + 144, y, 10, true);
    });
  });
  let y = 498 - 30 * rows.length + 4;
  const note = formFigureNote(profile, country.summary);
  if (note) {
    draw(page, fonts, fitText(note, 120), 48, y, 9, false, colors.muted);
    y -= 14;
  }
  if (input.combined) {
    draw(
      page,
      fonts,
      fitText(
        `Summe von ${country.businesses.map((business) => business.name).join(", ")}. Nur für ${profile.filingPortal}; Betriebe anderer Länder haben ihr eigenes Deckblatt.`,
        120,
      ),
      48,
      y,
      9,
      false,
      colors.muted,
    );
    const lines = businessFigureLines(profile, country.businessSummaries);
    if (lines.length > 0) {
      y -= 20;
      draw(page, fonts, businessFiguresTitle, 48, y, 9, true);
      for (const line of lines) {
        y -= 14;
        draw(page, fonts, fitText(line, 120), 48, y, 9, false);
      }
    }
  }
  draw(page, fonts, `Stand: ${fitText(stage, 100)}`, 48, 112, 10, true);
  draw(
    page,
    fonts,
    `${input.combined ? "Nach den Deckblättern der Länder" : "Auf der nächsten Seite"} folgt die Prüfliste mit Monatsstatus und offenen Punkten,`,
    48,
    96,
    10,
    false,
    colors.muted,
  );
  draw(
    page,
    fonts,
    "danach folgen Kontoauszüge und Belege in der gewohnten Ablagereihenfolge.",
    48,
    82,
    10,
    false,
    colors.muted,
  );
  draw(
    page,
    fonts,
    "Dieses Deckblatt dient als schnelle Monatsübersicht für Ablage, Prüfung und Steuerberater.",
    48,
    64,
    10,
    false,
    colors.muted,
  );
}

function drawRight(
  page: PDFPage,
  fonts: Fonts,
  text: string,
  right: number,
  y: number,
  size: number,
  bold: boolean,
  color = colors.ink,
) {
  const shown = standardFontText(text, fonts.characters);
  const width = (bold ? fonts.bold : fonts.regular).widthOfTextAtSize(shown, size);
  page.drawText(shown, { x: right - width, y, size, font: bold ? fonts.bold : fonts.regular, color });
}

const checkListBottom = 64;

/** The check list page (and its continuation pages when the open points do not fit on one). */
function addCheckListPages(doc: PDFDocument, fonts: Fonts, input: PrintFolderInput, list: CheckList) {
  let page = newPage(doc);
  draw(page, fonts, "ZANTOR Druckmappe", 48, 780, 14, true, colors.accent);
  draw(page, fonts, "Prüfliste", 48, 735, 24, true);
  draw(
    page,
    fonts,
    `${fitText(folderOwnerName(input))} - ${fitText(input.monthLabel || "Zeitraum")}`,
    48,
    708,
    12,
    false,
    colors.muted,
  );
  let y = 672;
  for (const line of list.statusLines) {
    draw(page, fonts, fitText(line, 90), 48, y, 11, true);
    y -= 17;
  }
  draw(page, fonts, fitText(list.stage, 100), 48, y, 11, false);
  y -= 34;
  if (list.receipts.length === 0 && list.bookings.length === 0) {
    draw(page, fonts, "Keine offenen Punkte.", 48, y, 12, true);
    y -= 34;
  }
  const room = (needed: number) => {
    if (y - needed >= checkListBottom) return;
    page = newPage(doc);
    draw(page, fonts, "Prüfliste (Fortsetzung)", 48, 780, 14, true, colors.accent);
    y = 740;
  };
  const section = (title: string, headers: readonly string[], rows: readonly CheckListRow[], withRest: boolean) => {
    if (rows.length === 0) return;
    room(60);
    draw(page, fonts, `${title} (${rows.length})`, 48, y, 13, true);
    y -= 22;
    const header = () => {
      draw(page, fonts, headers[0], 48, y, 9, true, colors.muted);
      draw(page, fonts, headers[1], 112, y, 9, true, colors.muted);
      drawRight(page, fonts, headers[2], withRest ? 396 : 446, y, 9, true, colors.muted);
      if (withRest) drawRight(page, fonts, headers[3], 458, y, 9, true, colors.muted);
      draw(page, fonts, headers[headers.length - 1], 468, y, 9, true, colors.muted);
      page.drawLine({
        start: { x: 48, y: y - 5 },
        end: { x: pageWidth - 48, y: y - 5 },
        thickness: 0.7,
        color: colors.rule,
      });
      y -= 18;
    };
    header();
    for (const row of rows) {
      const before = page;
      room(15);
      if (page !== before) header();
      draw(page, fonts, row.date, 48, y, 9, false);
      draw(page, fonts, fitText(row.text, withRest ? 50 : 60), 112, y, 9, false);
      drawRight(page, fonts, row.amount, withRest ? 396 : 446, y, 9, true);
      if (withRest) drawRight(page, fonts, row.rest ?? "", 458, y, 9, false);
      draw(page, fonts, fitText(row.status, 24), 468, y, 9, false, colors.muted);
      y -= 15;
    }
    y -= 20;
  };
  section("Offene Belege", ["Datum", "Beleg", "Brutto", "Status"], list.receipts, false);
  section(
    "Bankbuchungen ohne vollständigen Beleg",
    ["Datum", "Buchung", "Betrag", "Rest", "Status"],
    list.bookings,
    true,
  );
  section(withoutBankTitle, ["Datum", "Beleg", "Brutto", "Status"], list.withoutBank, false);
  section(manualInputVatTitle, ["Datum", "Buchung", "Betrag", "Vorsteuer", "Hinweis"], list.manualInputVat, true);
}

export const manualInputVatTitle = "Vorsteuer ohne Beleg (manuell gebucht)";

export const withoutBankTitle = "Belege ohne Bankbuchung";

const manualMethods = ["Barzahlung", "Kreditkarte", "Sonstiges"] as const;

function grossOf(receipt: Receipt): number {
  return typeof receipt.grossAmount === "number" && Number.isFinite(receipt.grossAmount) ? receipt.grossAmount : 0;
}

/** The opening page of a receipt section: title, whose folder, two lines of explanation, count and total. */
function addReceiptSectionPage(
  doc: PDFDocument,
  fonts: Fonts,
  input: PrintFolderInput,
  title: string,
  explanation: readonly [string, string],
  receipts: readonly Receipt[],
  totalLine: (total: number) => string,
): PDFPage {
  const page = newPage(doc);
  draw(page, fonts, "ZANTOR Druckmappe", 48, 780, 18, true);
  draw(page, fonts, title, 48, 725, 20, true);
  const name = folderOwnerName(input);
  draw(page, fonts, input.monthLabel ? `${name} - ${input.monthLabel}` : name, 48, 695, 11, false, colors.muted);
  draw(page, fonts, explanation[0], 48, 655, 11, false, colors.muted);
  draw(page, fonts, explanation[1], 48, 637, 11, false, colors.muted);
  const total = receipts.reduce((sum, receipt) => roundToCents(sum + grossOf(receipt)), 0);
  draw(page, fonts, `${receipts.length} Beleg(e)`, 48, 585, 14, true);
  draw(page, fonts, totalLine(total), 48, 562, 12, true);
  return page;
}

function addManualPaymentsPage(doc: PDFDocument, fonts: Fonts, input: PrintFolderInput, receipts: readonly Receipt[]) {
  const page = addReceiptSectionPage(
    doc,
    fonts,
    input,
    "Barzahlungen / Kreditkartenzahlungen",
    [
      "Ab hier folgen Belege, die ohne Kontoauszugsbezug manuell gebucht wurden.",
      "Diese Belege sind zum Beispiel Barzahlungen, Firmenkarten- oder sonstige manuelle Zahlungen.",
    ],
    receipts,
    (total) => `Gesamtbetrag: ${formatMoney(total)}`,
  );
  let line = 0;
  for (const method of manualMethods) {
    const ofMethod = receipts.filter((receipt) => receipt.manualPaymentMethod === method);
    if (ofMethod.length === 0) continue;
    const sum = ofMethod.reduce((value, receipt) => roundToCents(value + grossOf(receipt)), 0);
    draw(
      page,
      fonts,
      `${method}: ${ofMethod.length} Beleg(e) - ${formatMoney(sum)}`,
      48,
      525 - 22 * line,
      11,
      false,
      colors.muted,
    );
    line += 1;
  }
}

function bookingHeader(booking: BankTransaction): string {
  return `${formatDate(booking.date)} ${fitText(booking.bookingText || booking.partner || "", 40)} (${formatMoney(booking.amount)})`;
}

function addWithoutBankPage(doc: PDFDocument, fonts: Fonts, input: PrintFolderInput, receipts: readonly Receipt[]) {
  const vat = receipts.reduce(
    (sum, receipt) => roundToCents(sum + (Number.isFinite(receipt.vatAmount) ? receipt.vatAmount : 0)),
    0,
  );
  addReceiptSectionPage(
    doc,
    fonts,
    input,
    withoutBankTitle,
    [
      "Geprüfte Belege, die in der Vorsteuer zählen, aber keiner Kontoauszugsbuchung zugeordnet",
      "und nicht bar oder mit Karte bezahlt sind, zum Beispiel Gutschriften von Lieferanten.",
    ],
    receipts,
    (total) => `Gesamtbetrag: ${formatMoney(total)} · Vorsteuer: ${formatMoney(vat)}`,
  );
}

export function addPlaceholderPage(doc: PDFDocument, fonts: Fonts, title: string, message: string) {
  const page = newPage(doc);
  draw(page, fonts, "ZANTOR Druckmappe", 48, 780, 18, true);
  draw(page, fonts, title.slice(0, 90), 48, 735, 12, true);
  draw(page, fonts, message.slice(0, 140), 48, 710, 10, false, colors.muted);
}

function failureMessage(error: unknown): string {
  if (error instanceof Error && error.message) return error.message;
  if (typeof error === "string" && error) return error;
  return "Unbekannter Fehler";
}

export const unsupportedImageMessage = "Bildformat wird für PDF-Export nicht unterstützt.";
export const unsupportedFileMessage = "Dateityp wird in der PDF-Druckmappe nicht unterstützt.";
export const insertFailedPrefix = "Originaldatei konnte nicht eingefügt werden: ";

type DocumentSource = { file: LocalVaultFile } | { bytes: Uint8Array; fileName: string } | null;

function imageKind(file: Pick<LocalVaultFile, "mimeType" | "fileName">): "png" | "jpeg" | null {
  const type = String(file.mimeType ?? "").toLowerCase();
  const name = String(file.fileName ?? "").toLowerCase();
  if (type.includes("png") || name.endsWith(".png")) return "png";
  if (type.includes("jpeg") || type.includes("jpg") || name.endsWith(".jpg") || name.endsWith(".jpeg")) return "jpeg";
  return null;
}

/** Room at the top of a document page for the line that names the booking it belongs to. */
const headerRoom = 22;

/** The area a document page is fitted into, and the header line above it. */
function fitBox(header: string | undefined): { width: number; height: number; top: number } {
  return header
    ? { width: pageWidth - 24, height: pageHeight - 24 - headerRoom, top: pageHeight - headerRoom }
    : { width: pageWidth - 24, height: pageHeight - 24, top: pageHeight };
}

function drawHeader(page: PDFPage, fonts: Fonts, header: string | undefined) {
  if (!header) return;
  draw(page, fonts, fitText(header, 110), 24, pageHeight - 16, 9, true);
  page.drawLine({
    start: { x: 24, y: pageHeight - headerRoom },
    end: { x: pageWidth - 24, y: pageHeight - headerRoom },
    thickness: 0.7,
    color: colors.rule,
  });
}

async function addPdfPages(
  doc: PDFDocument,
  fonts: Fonts,
  bytes: Uint8Array,
  page?: number,
  header?: string,
): Promise<number> {
  const source = await pdf.PDFDocument.load(bytes, { ignoreEncryption: true });
  const count = source.getPageCount();
  if (count === 0) throw new Error("PDF enthält keine Seiten.");
  const indices =
    page === undefined
      ? Array.from({ length: count }, (_, index) => index)
      : [Math.min(count, Math.max(1, Math.floor(page))) - 1];
  const embedded = await doc.embedPdf(source, indices);
  // Embed now, so a broken page fails here and becomes a placeholder, not at the final save.
  for (const item of embedded) await item.embed();
  const box = fitBox(header);
  for (const item of embedded) {
    const scale = Math.min(box.width / item.width, box.height / item.height);
    const width = item.width * scale;
    const height = item.height * scale;
    const target = newPage(doc);
    target.drawPage(item, { x: (pageWidth - width) / 2, y: (box.top - height) / 2, xScale: scale, yScale: scale });
    drawHeader(target, fonts, header);
  }
  return embedded.length;
}

async function addImagePage(
  doc: PDFDocument,
  fonts: Fonts,
  bytes: Uint8Array,
  kind: "png" | "jpeg",
  header?: string,
): Promise<number> {
  const image = kind === "png" ? await doc.embedPng(bytes) : await doc.embedJpg(bytes);
  await image.embed();
  const box = fitBox(header);
  const scale = Math.min(box.width / image.width, box.height / image.height);
  const width = image.width * scale;
  const height = image.height * scale;
  const target = newPage(doc);
  target.drawImage(image, { x: (pageWidth - width) / 2, y: (box.top - height) / 2, width, height });
  drawHeader(target, fonts, header);
  return 1;
}

export function isCsvAttachment(file: Pick<LocalVaultFile, "mimeType" | "fileName">): boolean {
  return (
    String(file.mimeType ?? "")
      .toLowerCase()
      .includes("csv") ||
    String(file.fileName ?? "")
      .toLowerCase()
      .endsWith(".csv")
  );
}

export function isXmlAttachment(file: Pick<LocalVaultFile, "mimeType" | "fileName">): boolean {
  return (
    String(file.mimeType ?? "")
      .toLowerCase()
      .includes("xml") ||
    String(file.fileName ?? "")
      .toLowerCase()
      .endsWith(".xml")
  );
}

const tableBottom = 64;

/** A generated page with the folder's head, a title and a muted line; answers where the content starts. */
function startTextPage(
  doc: PDFDocument,
  fonts: Fonts,
  title: string,
  subtitle: string,
  header?: string,
): { page: PDFPage; y: number } {
  const page = newPage(doc);
  drawHeader(page, fonts, header);
  draw(page, fonts, "ZANTOR Druckmappe", 48, 780, 14, true, colors.accent);
  draw(page, fonts, fitText(title, 60), 48, 752, 16, true);
  draw(page, fonts, fitText(subtitle, 100), 48, 734, 10, false, colors.muted);
  return { page, y: 704 };
}

/** A statement imported from a CSV file: its bookings as a table (date, partner, purpose, amount). */
function addStatementTablePages(
  doc: PDFDocument,
  fonts: Fonts,
  title: string,
  bookings: readonly BankTransaction[],
): number {
  let pages = 1;
  let { page, y } = startTextPage(doc, fonts, title, "Kontoauszug aus CSV-Import: die Buchungen dieser Seite");
  const header = () => {
    draw(page, fonts, "Datum", 48, y, 9, true, colors.muted);
    draw(page, fonts, "Zahlungspartner", 108, y, 9, true, colors.muted);
    draw(page, fonts, "Verwendungszweck", 262, y, 9, true, colors.muted);
    drawRight(page, fonts, "Betrag", pageWidth - 48, y, 9, true, colors.muted);
    page.drawLine({
      start: { x: 48, y: y - 5 },
      end: { x: pageWidth - 48, y: y - 5 },
      thickness: 0.7,
      color: colors.rule,
    });
    y -= 18;
  };
  header();
  if (bookings.length === 0) draw(page, fonts, "Keine Buchungen auf dieser Seite.", 48, y, 9, false, colors.muted);
  for (const booking of bookings) {
    if (y < tableBottom) {
      ({ page, y } = startTextPage(doc, fonts, `${title} (Fortsetzung)`, "Kontoauszug aus CSV-Import"));
      pages += 1;
      header();
    }
    draw(page, fonts, formatDate(booking.date), 48, y, 9, false);
    draw(page, fonts, fitText(booking.partner || "-", 28), 108, y, 9, false);
    draw(
      page,
      fonts,
      fitText([booking.bookingText, booking.reference].filter(Boolean).join(" · ") || "-", 44),
      262,
      y,
      9,
      false,
    );
    drawRight(page, fonts, formatMoney(booking.amount), pageWidth - 48, y, 9, true);
    y -= 15;
  }
  return pages;
}

/** An incoming e-invoice (UBL): supplier, number, date, its lines and the totals per rate. */
function addEInvoicePages(doc: PDFDocument, fonts: Fonts, xml: string, header?: string): number {
  const summary = readXRechnung(xml);
  if (summary.format === "unknown")
    throw new Error("E-Rechnung konnte nicht gelesen werden (keine UBL-Rechnung oder -Gutschrift).");
  const kind = summary.format === "xrechnung-credit-note-ubl" ? "E-Gutschrift" : "E-Rechnung";
  let pages = 1;
  let { page, y } = startTextPage(
    doc,
    fonts,
    `${kind} ${summary.invoiceNumber ?? ""}`.trim(),
    "Lesbare Zusammenfassung der XML-Datei",
    header,
  );
  const fact = (label: string, value: string | undefined) => {
    if (!value) return;
    draw(page, fonts, label, 48, y, 10, false, colors.muted);
    draw(page, fonts, fitText(value, 70), 160, y, 10, true);
    y -= 16;
  };
  fact("Lieferant", summary.sellerName);
  fact("Empfänger", summary.buyerName);
  fact("Nummer", summary.invoiceNumber);
  fact("Datum", summary.invoiceDate ? formatDate(summary.invoiceDate) : undefined);
  y -= 12;
  const lineHeader = () => {
    draw(page, fonts, "Position", 48, y, 9, true, colors.muted);
    drawRight(page, fonts, "Menge", 380, y, 9, true, colors.muted);
    drawRight(page, fonts, "Satz", 440, y, 9, true, colors.muted);
    drawRight(page, fonts, "Netto", pageWidth - 48, y, 9, true, colors.muted);
    page.drawLine({
      start: { x: 48, y: y - 5 },
      end: { x: pageWidth - 48, y: y - 5 },
      thickness: 0.7,
      color: colors.rule,
    });
    y -= 18;
  };
  lineHeader();
  for (const line of readEInvoiceLines(xml)) {
    if (y < tableBottom + 90) {
      ({ page, y } = startTextPage(
        doc,
        fonts,
        `${kind} ${summary.invoiceNumber ?? ""} (Fortsetzung)`,
        "Lesbare Zusammenfassung der XML-Datei",
        header,
      ));
      pages += 1;
      lineHeader();
    }
    draw(page, fonts, fitText(line.name, 52), 48, y, 9, false);
    drawRight(
      page,
      fonts,
      line.quantity === undefined ? "" : String(line.quantity).replace(".", ","),
      380,
      y,
      9,
      false,
    );
    drawRight(
      page,
      fonts,
      line.percent === undefined ? "" : `${String(line.percent).replace(".", ",")} %`,
      440,
      y,
      9,
      false,
    );
    drawRight(page, fonts, line.net === undefined ? "" : formatMoney(line.net), pageWidth - 48, y, 9, false);
    y -= 15;
  }
  y -= 14;
  draw(page, fonts, "Summen je Steuersatz", 48, y, 11, true);
  y -= 18;
  for (const subtotal of summary.taxSubtotals ?? []) {
    const rate =
      subtotal.percent === undefined ? (subtotal.category ?? "-") : `${String(subtotal.percent).replace(".", ",")} %`;
    draw(
      page,
      fonts,
      `${rate}: netto ${formatMoney(subtotal.taxableAmount ?? 0)}, USt ${formatMoney(subtotal.taxAmount ?? 0)}`,
      48,
      y,
      10,
      false,
    );
    y -= 15;
  }
  y -= 6;
  draw(
    page,
    fonts,
    `Netto ${formatMoney(summary.netAmount ?? 0)} · USt ${formatMoney(summary.vatAmount ?? 0)} · Brutto ${formatMoney(summary.grossAmount ?? 0)}`,
    48,
    y,
    10,
    true,
  );
  return pages;
}

/**
 * Lets the window draw between the pieces of a long folder: once 20 ms of work have passed since
 * the last pause, the build waits for one task (a message, which a hidden window does not slow
 * down as it does timers).
 */
let workingSince = 0;
async function letWindowDraw(): Promise<void> {
  if (performance.now() - workingSince < 20) return;
  if (typeof MessageChannel !== "undefined") {
    const channel = new MessageChannel();
    await new Promise<void>((resolve) => {
      channel.port1.onmessage = () => {
        channel.port1.close();
        resolve();
      };
      channel.port2.postMessage(null);
    });
  } else await new Promise((resolve) => setTimeout(resolve, 0));
  workingSince = performance.now();
}

/** Adds a document file (or one page of it); answers the number of pages added. */
async function addOriginalFile(
  doc: PDFDocument,
  fonts: Fonts,
  services: PrintFolderServices,
  source: DocumentSource,
  title: string,
  page?: number,
  header?: string,
): Promise<number> {
  if (!source) return 0;
  await letWindowDraw();
  const described =
    "file" in source ? source.file : { fileName: source.fileName, mimeType: "application/pdf", dataUrl: "" };
  try {
    const bytes = "file" in source ? await services.loadFileBytes(source.file) : source.bytes;
    if (isPdfAttachment(described)) return await addPdfPages(doc, fonts, bytes, page, header);
    if (isImageAttachment(described)) {
      const kind = imageKind(described);
      if (!kind) throw new Error(unsupportedImageMessage);
      return await addImagePage(doc, fonts, bytes, kind, header);
    }
    if (isXmlAttachment(described))
      return addEInvoicePages(doc, fonts, new TextDecoder().decode(bytes), header ?? title);
    addPlaceholderPage(doc, fonts, header ?? title, unsupportedFileMessage);
    return 1;
  } catch (error) {
    addPlaceholderPage(doc, fonts, header ?? title, `${insertFailedPrefix}${failureMessage(error)}`);
    return 1;
  }
}

function receiptLabel(receipt: Receipt): string {
  return receipt.invoiceNumber || receipt.supplier || receipt.fileName || "Beleg";
}

function storedFile(files: Readonly<Record<string, LocalVaultFile>>, id: string | undefined): DocumentSource {
  const file = id ? files[id] : undefined;
  return file ? { file } : null;
}

async function readFileTexts(
  services: PrintFolderServices,
  file: LocalVaultFile,
  bookings: readonly BankTransaction[],
): Promise<PdfPageTexts> {
  if (!isPdfAttachment(file)) return { count: 1, texts: [] };
  try {
    const result = await services.pdfPageTexts(await services.loadFileBytes(file));
    return { count: Math.max(1, result.count), texts: result.texts };
  } catch {
    const highest = Math.max(1, ...bookings.map((booking) => booking.statementPage ?? 1));
    return { count: highest, texts: [] };
  }
}

/** Builds the folder and answers the bytes of the PDF. */
export async function buildPrintFolder(input: PrintFolderInput, services: PrintFolderServices): Promise<Uint8Array> {
  const statementBookings = statementBookingsOf(input);
  const fileIds = [...new Set(statementBookings.map((booking) => booking.statementAttachmentId as string))];
  const texts = await Promise.all(
    fileIds.map((id) =>
      readFileTexts(
        services,
        input.storedFiles[id],
        statementBookings.filter((booking) => booking.statementAttachmentId === id),
      ),
    ),
  );
  const fileTexts = new Map(fileIds.map((id, index) => [id, texts[index]] as const));
  const plan = planStatementPages(statementBookings, input.storedFiles, fileTexts);

  await loadPdfLib();
  const doc = await pdf.PDFDocument.create();
  doc.setTitle(`ZANTOR Druckmappe ${input.monthLabel}`.trim());
  doc.setProducer("ZANTOR");
  doc.setCreator("ZANTOR");
  const regular = await doc.embedFont(pdf.StandardFonts.Helvetica);
  const bold = await doc.embedFont(pdf.StandardFonts.HelveticaBold);
  const fonts: Fonts = { regular, bold, characters: new Set(regular.getCharacterSet()) };
  const checkList = printFolderCheckList(input);
  for (const country of input.combined ? input.countries : input.countries.slice(0, 1))
    addCoverPage(doc, fonts, input, country, checkList.stage);
  addCheckListPages(doc, fonts, input, checkList);

  const invoices = input.invoicingData?.invoices ?? [];
  const customers = input.invoicingData?.customers ?? [];
  for (const group of plan) {
    for (const statementPage of group.pages) {
      const statementTitle = `${group.fileName} · ${statementPage.label}`;
      if (isCsvAttachment(group.file)) addStatementTablePages(doc, fonts, statementTitle, statementPage.bookings);
      else await addOriginalFile(doc, fonts, services, { file: group.file }, statementTitle, statementPage.page);
      let number = 0;
      for (const booking of statementPage.bookings) {
        number += 1;
        const header = (title: string) => `${title} · zu Buchung ${bookingHeader(booking)}`;
        if (booking.amount < 0) {
          for (const receipt of input.receipts) {
            if (!isAllocatedToTransaction(receipt, booking.id)) continue;
            const title = `${number}. Ausgang ${formatMoney(Math.abs(booking.amount))}: ${receiptLabel(receipt)}`;
            await addOriginalFile(
              doc,
              fonts,
              services,
              storedFile(input.storedFiles, receipt.attachmentId),
              title,
              undefined,
              header(title),
            );
          }
        } else if (booking.amount > 0 && booking.incomeDocumentSource === "upload") {
          const label = booking.linkedInvoiceNumber || booking.incomeDocumentFileName || "Externe Rechnung";
          const title = `${number}. Eingang ${formatMoney(booking.amount)}: ${label}`;
          await addOriginalFile(
            doc,
            fonts,
            services,
            storedFile(input.storedFiles, booking.incomeDocumentAttachmentId),
            title,
            undefined,
            header(title),
          );
        } else if (booking.amount > 0 && booking.incomeDocumentSource === "quorvel") {
          const invoice = invoices.find((candidate) => candidate.id === booking.linkedInvoiceId);
          if (!invoice) continue;
          const customer = customers.find((candidate) => candidate.id === invoice.customerId);
          const title = `${number}. Eingang ${formatMoney(booking.amount)}: Rechnung ${
            invoice.invoiceNumber || booking.linkedInvoiceNumber || "nicht gefunden"
          }`;
          let source: DocumentSource;
          try {
            source = {
              bytes: services.invoicePdf(invoice, customer, input.company),
              fileName: `${invoice.invoiceNumber || "rechnung"}.pdf`,
            };
          } catch (error) {
            addPlaceholderPage(doc, fonts, header(title), `${insertFailedPrefix}${failureMessage(error)}`);
            continue;
          }
          await addOriginalFile(doc, fonts, services, source, title, undefined, header(title));
        }
      }
    }
  }

  const manual = input.receipts
    .filter(isManualWithoutBank)
    .map((receipt, index) => ({ receipt, index }))
    .sort(
      (a, b) =>
        compareText(a.receipt.manualPaymentMethod ?? "", b.receipt.manualPaymentMethod ?? "") ||
        compareText(a.receipt.invoiceDate ?? "", b.receipt.invoiceDate ?? "") ||
        compareText(a.receipt.supplier || a.receipt.fileName || "", b.receipt.supplier || b.receipt.fileName || "") ||
        a.index - b.index,
    )
    .map((entry) => entry.receipt);
  if (manual.length > 0) {
    addManualPaymentsPage(doc, fonts, input, manual);
    let number = 0;
    for (const receipt of manual) {
      number += 1;
      const title = `${number}. ${receipt.manualPaymentMethod || "Manuelle Zahlung"} ${formatMoney(grossOf(receipt))}: ${businessPrefix(input, receipt.periodId)}${receiptLabel(receipt)}`;
      const source = storedFile(input.storedFiles, receipt.attachmentId);
      if (!source)
        addPlaceholderPage(doc, fonts, title, "Keine Originaldatei für diesen manuell gebuchten Beleg gespeichert.");
      else await addOriginalFile(doc, fonts, services, source, title, undefined, `${title} · ohne Bankbuchung`);
    }
  }

  const withoutBank = receiptsWithoutBankBooking(input);
  if (withoutBank.length > 0) {
    addWithoutBankPage(doc, fonts, input, withoutBank);
    let number = 0;
    for (const receipt of withoutBank) {
      number += 1;
      const title = `${number}. Beleg ohne Bankbuchung ${formatMoney(grossOf(receipt))}: ${businessPrefix(input, receipt.periodId)}${receiptLabel(receipt)}`;
      const source = storedFile(input.storedFiles, receipt.attachmentId);
      if (!source) addPlaceholderPage(doc, fonts, title, "Keine Originaldatei für diesen Beleg gespeichert.");
      else await addOriginalFile(doc, fonts, services, source, title, undefined, title);
    }
  }
  await letWindowDraw();
  // Written in parts, with a pause for the window between them.
  return doc.save({ objectsPerTick: 200 });
}

/** The services in the page: files from their URLs, texts from the page's PDF reader, raw invoice PDFs. */
export async function pageLoadFileBytes(file: LocalVaultFile): Promise<Uint8Array> {
  const response = await fetch(file.dataUrl);
  if (!response.ok && response.status !== 0) throw new Error(`Datei konnte nicht geladen werden (${response.status})`);
  return new Uint8Array(await response.arrayBuffer());
}

export async function pagePdfPageTexts(bytes: Uint8Array): Promise<PdfPageTexts> {
  const [{ loadPageRenderer }, { pageTextFromItems }] = await Promise.all([
    import("../../extraction/pdf-renderer"),
    import("../../extraction/document-text"),
  ]);
  const pdf = await (await loadPageRenderer()).open(bytes);
  try {
    const texts: string[] = [];
    for (let number = 1; number <= pdf.numPages; number += 1) {
      const page = await pdf.getPage(number);
      texts.push(pageTextFromItems((await page.getTextContent()).items));
      page.cleanup?.();
    }
    return { count: Math.max(1, pdf.numPages), texts };
  } finally {
    await pdf.destroy?.();
  }
}

export async function pagePrintFolderServices(): Promise<PrintFolderServices> {
  const { writeRawInvoicePdf } = await import("../../documents/raw-pdf-writer");
  return {
    loadFileBytes: pageLoadFileBytes,
    pdfPageTexts: pagePdfPageTexts,
    invoicePdf: (invoice, customer, company) =>
      writeRawInvoicePdf(invoice, customer ?? null, senderProfileFromCompany(company), { mode: "hybrid-einvoice" }),
  };
}
