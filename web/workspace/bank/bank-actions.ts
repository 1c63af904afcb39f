// The record changes of the bank view's bulk actions, its manual booking, the row actions of the
// booking list and the booking editor.

import { readEnteredDate, withCenturyYear } from "../../base/entered-date";
import { replaceRecords } from "../../base/keyed-index";
import {
  namesTransaction,
  openReceiptAmount,
  reconcileTransaction,
  settlesAny,
  withOtherMonthLinks,
} from "../../accounting/allocation";
import { confirmedStatus } from "../../accounting/receipt-figures";
import { categorizeTransaction } from "../../accounting/categories";
import { germanTaxProfile } from "../../accounting/country-profiles";
import {
  amountFieldsProblem,
  formatAmountText,
  formatEuro,
  readAmountText,
  roundToCents,
  vatLinesFromGross,
} from "../../accounting/money";
import type { BankTransaction, Receipt, TransactionReconciliation, VatLine } from "../../accounting/records";
import { bookingWithId, receiptsAllocatedTo, withBooking } from "../../accounting/record-index";
import { buildSearchIndex } from "../../accounting/search";
import { buildSalesEntry } from "../../accounting/vat-summary";
import { getActiveBusiness, periodFromDate, receiptRatesOfPeriod } from "../../store/businesses";
import type { Business, VatPeriod, WorkspaceData } from "../../store/types";
import { bankTransactionChanges, salesEntryLines } from "../shared/labels";
import { withoutIncomeLinks } from "./payment-booking";
import { cleanReceiptNote } from "../shared/receipt-note";
import { tokenShare } from "../shared/receipt-texts";
import { documentOpenAmountOf, otherMonthReceiptsOpenFor, referenceNamesReceipt } from "../shared/other-month-receipts";
import {
  bankSaleOf,
  bookingNoteText,
  emptyGrossTexts,
  grossTextFields,
  isBankSaleOf,
  releaseReceiptFromTransaction,
  salesLinesFromGrossTexts,
  type GrossTextsByRate,
} from "../shared/reconciliation";
import { bankSalesIn } from "../shared/sales-duplicates";
import {
  bookingAudit,
  withAudit,
  withoutBankSales,
  withReceipts,
  type AuditInput,
  type ChangeContext,
} from "../shared/record-changes";

function findBooking(document: WorkspaceData, id: string): BankTransaction | undefined {
  return bookingWithId(document.bankTransactions ?? [], id);
}

function withoutReceiptLink(booking: BankTransaction): BankTransaction {
  const { receiptId: _receipt, manualInputVat: _manual, ...rest } = booking;
  return rest;
}

/**
 * The months besides the active one that a change of these bookings writes into: those of the
 * sales made from them, which follow the booking's date and so may lie in another month, and,
 * for the editor, the month of the new date such a sale moves to.
 */
export function bookingChangeMonths(
  document: WorkspaceData,
  bookingIds: Iterable<string>,
  newDate?: string,
): VatPeriod[] {
  const ids = [...new Set(bookingIds)];
  const sales = bankSalesIn(document.salesEntries ?? []).filter((entry) => ids.some((id) => isBankSaleOf(id, entry)));
  const periodIds = new Set(sales.map((entry) => entry.periodId));
  if (newDate !== undefined && sales.length > 0) {
    const business = getActiveBusiness(document);
    const moved = periodFromDate(withCenturyYear(newDate), business.name, business.id);
    if (moved) periodIds.add(moved.id);
  }
  return (document.periods ?? []).filter((period) => periodIds.has(period.id));
}

/** The months a change of a month's bookings writes into: that month and those of their sales. */
export function monthChangeMonths(
  document: WorkspaceData,
  periodId: string,
  bookingIds: Iterable<string>,
): VatPeriod[] {
  const month = (document.periods ?? []).find((period) => period.id === periodId);
  return [...(month ? [month] : []), ...bookingChangeMonths(document, bookingIds)];
}

export interface BankChange {
  document: WorkspaceData;
  reopenInvoiceIds: string[];
}

export const ignoredIncomingNote =
  "Eingang ignoriert: Umsatz wird separat erfasst, z. B. über Monatsumsatz, Kasse oder Kartenterminal.";

export function incomingToIgnore(document: WorkspaceData, periodId: string): BankTransaction[] {
  return (document.bankTransactions ?? []).filter(
    (booking) => booking.periodId === periodId && booking.amount > 0 && booking.status !== "ignored",
  );
}

/** Ignores the month's incoming bookings that are not ignored yet; `ignoredCount` is how many this changed. */
export function ignoreAllIncoming(
  document: WorkspaceData,
  periodId: string,
  context: ChangeContext,
): (BankChange & { ignoredCount: number }) | null {
  const targets = incomingToIgnore(document, periodId);
  if (targets.length === 0) return null;
  const ids = new Set(targets.map((booking) => booking.id));
  const audits: AuditInput[] = [];
  const bankTransactions = document.bankTransactions.map((booking) => {
    if (!ids.has(booking.id)) return booking;
    const after: BankTransaction = {
      ...withoutIncomeLinks(booking),
      status: "ignored",
      reviewNote: ignoredIncomingNote,
    };
    audits.push(
      bookingAudit(booking, {
        action: "status_changed",
        reason: "Alle Eingänge des Monats ignoriert",
        changes: bankTransactionChanges(booking, after),
      }),
    );
    return after;
  });
  const reopenInvoiceIds = targets.map((booking) => booking.linkedInvoiceId).filter((id): id is string => Boolean(id));
  const next = { ...document, bankTransactions, salesEntries: withoutBankSales(document, [...ids]) };
  return { document: withAudit(next, context, audits), reopenInvoiceIds, ignoredCount: targets.length };
}

const deletedChange = { field: "status", label: "Bankbuchung", before: "Vorhanden", after: "Gelöscht" };

export function deleteAllBookings(
  document: WorkspaceData,
  periodId: string,
  context: ChangeContext,
): WorkspaceData | null {
  const targets = (document.bankTransactions ?? []).filter((booking) => booking.periodId === periodId);
  if (targets.length === 0) return null;
  const ids = targets.map((booking) => booking.id);
  const idSet = new Set(ids);
  const receipts = (document.receipts ?? []).map((receipt) =>
    ids.reduce((current, id) => releaseReceiptFromTransaction(current, id), receipt),
  );
  const remaining = document.bankTransactions.filter((booking) => !idSet.has(booking.id));
  const next: WorkspaceData = {
    ...withReceipts(document, receipts, remaining),
    salesEntries: withoutBankSales(document, ids),
    importBatches: (document.importBatches ?? []).filter((batch) => batch.periodId !== periodId),
  };
  return withAudit(
    next,
    context,
    targets.map((booking) =>
      bookingAudit(booking, {
        action: "deleted",
        reason: "Alle Bankbuchungen des Monats gelöscht",
        changes: [deletedChange],
      }),
    ),
  );
}

export interface ManualBookingForm {
  date: string;
  bookingText: string;
  amount: string;
  partner: string;
  reference: string;
}

export const emptyManualBookingForm: ManualBookingForm = {
  date: "",
  bookingText: "",
  amount: "",
  partner: "",
  reference: "",
};

/** The date that does not read or the first amount that does not read of the manual booking form; null when all read. */
export function manualBookingProblem(form: ManualBookingForm): string | null {
  return readEnteredDate(form.date).error ?? amountFieldsProblem([["Betrag", form.amount]]);
}

export function addManualBooking(
  document: WorkspaceData,
  form: ManualBookingForm,
  periodId: string,
  context: ChangeContext,
): WorkspaceData {
  const amount = roundToCents(readAmountText(form.amount) ?? 0);
  let id = `bank-manual-${Date.parse(context.timestamp)}`;
  // Two bookings saved in the same millisecond must not share an id.
  while ((document.bankTransactions ?? []).some((booking) => booking.id === id)) id = `${id}-2`;
  const booking: BankTransaction = {
    id,
    periodId,
    importSource: "manual",
    date: withCenturyYear(form.date),
    bookingText: form.bookingText,
    amount,
    category: categorizeTransaction({ bookingText: form.bookingText, partner: form.partner, amount }),
    status: "new",
  };
  if (form.partner.trim()) booking.partner = form.partner;
  if (form.reference.trim()) booking.reference = form.reference;
  const next = { ...document, bankTransactions: [booking, ...(document.bankTransactions ?? [])] };
  return withAudit(next, context, [
    bookingAudit(booking, {
      action: "created",
      reason: "Bankbuchung manuell angelegt",
      changes: [{ field: "amount", label: "Betrag", before: "-", after: formatEuro(amount) }],
    }),
  ]);
}

// Row actions of the booking list.

export interface PickerCandidate {
  receipt: Receipt;
  /** What of the receipt is still open, over bookings of every month. */
  open: number;
  difference: number;
  restFits: boolean;
  textScore: number;
  /** The receipt lies in another month: the booking is linked to it, its VAT counts there. */
  otherMonth: boolean;
}

/** What the booking's receipts and links leave of it (its amount without sign when none), not below 0. */
export function pickerOpenAmount(reconciliation: TransactionReconciliation): number {
  return Math.max(0, roundToCents(reconciliation.remainingAmount));
}

export function pickerCandidates(
  booking: BankTransaction,
  receipts: readonly Receipt[],
  search: string,
  document?: WorkspaceData,
): PickerCandidate[] {
  return candidateSearch(rankedCandidates(booking, receipts, document))(search);
}

/**
 * The open receipts a booking may take, best fit first: worked out once per booking and receipt
 * list. `receipts` are the month's; with the `document`, their open amounts count the bookings
 * of every month, and the receipts of the business's other months with an open amount the
 * booking may settle are offered beside them. A receipt whose number the booking names comes
 * first, then those whose open amount fits the booking's.
 */
export function rankedCandidates(
  booking: BankTransaction,
  receipts: readonly Receipt[],
  document?: WorkspaceData,
): PickerCandidate[] {
  const reconciliation = reconcileTransaction(booking, receipts);
  const bookingOpen = pickerOpenAmount(reconciliation);
  const bookingText = [booking.bookingText, booking.partner, booking.reference].filter(Boolean).join(" ");
  const openOf = document ? documentOpenAmountOf(document) : openReceiptAmount;
  const own = receipts
    .filter(
      (receipt) =>
        openOf(receipt) > 0 &&
        !receipt.manualBookedAt &&
        !receipt.manualPaymentMethod &&
        receipt.status !== "not_deductible",
    )
    .map((receipt) => ({ receipt, open: openOf(receipt), otherMonth: false }));
  const others = document
    ? otherMonthReceiptsOpenFor(booking, document)
        .filter((candidate) => !own.some((entry) => entry.receipt.id === candidate.receipt.id))
        .map(({ receipt, open }) => ({ receipt, open, otherMonth: true }))
    : [];
  const named = (candidate: PickerCandidate) => Number(referenceNamesReceipt(booking, candidate.receipt));
  return [...own, ...others]
    .map(({ receipt, open, otherMonth }) => {
      const difference = roundToCents(Math.abs(open - bookingOpen));
      const text = [receipt.supplier, receipt.invoiceNumber, receipt.fileName, cleanReceiptNote(receipt.note)]
        .filter(Boolean)
        .join(" ");
      return {
        receipt,
        open,
        difference,
        restFits: difference <= 1,
        textScore: tokenShare(text, bookingText),
        otherMonth,
      };
    })
    .sort(
      (a, b) =>
        named(b) - named(a) ||
        Number(b.restFits) - Number(a.restFits) ||
        a.difference - b.difference ||
        b.textScore - a.textScore ||
        String(a.receipt.supplier ?? "").localeCompare(String(b.receipt.supplier ?? ""), "de"),
    );
}

/**
 * The picker's search over ranked candidates: their texts indexed once, so a key searches the
 * index, not every receipt's texts again. An empty search shows the two best fits.
 */
export function candidateSearch(candidates: readonly PickerCandidate[]): (search: string) => PickerCandidate[] {
  const index = buildSearchIndex(candidates, (c) => [
    c.receipt.supplier,
    c.receipt.invoiceNumber,
    c.receipt.fileName,
    c.receipt.invoiceDate,
    c.receipt.grossAmount,
    cleanReceiptNote(c.receipt.note),
  ]);
  return (search) =>
    search.trim()
      ? index
          .search(search)
          .slice(0, 6)
          .map((hit) => hit.item)
      : candidates.slice(0, 2);
}

export function noReceiptRequired(
  document: WorkspaceData,
  bookingId: string,
  context: ChangeContext,
): WorkspaceData | null {
  const before = findBooking(document, bookingId);
  if (!before) return null;
  const after: BankTransaction = {
    ...withoutReceiptLink(before),
    status: "cleared",
    reviewNote: "Bewusst ohne Vorsteuer abgeschlossen. Kein Beleg/Vorsteuerabzug für die UStVA.",
  };
  // The rest its receipts leave is recorded as booked without receipt and without input VAT, so
  // that the next recomputation keeps the booking settled instead of asking for a receipt again.
  const r = reconcileTransaction(before, document.receipts ?? []);
  const rest = settlesAny(r) ? roundToCents(r.remainingAmount) : 0;
  if (rest > 1)
    after.manualInputVat = {
      grossAmount: rest,
      netAmount: rest,
      vatAmount: 0,
      vatRate: 0,
      bookedAt: context.timestamp,
      note: "Rest ohne Beleg und ohne Vorsteuer abgeschlossen.",
    };
  const next = withReceipts(document, document.receipts ?? [], withBooking(document.bankTransactions, after));
  return withAudit(next, context, [
    bookingAudit(before, {
      action: "booked",
      reason: "Bewusst ohne Vorsteuer abgeschlossen",
      changes: bankTransactionChanges(before, after),
    }),
  ]);
}

export function toggleBookingPrivate(
  document: WorkspaceData,
  bookingId: string,
  context: ChangeContext,
): WorkspaceData | null {
  const before = findBooking(document, bookingId);
  if (!before) return null;
  const toPrivate = before.status !== "ignored";
  const after: BankTransaction = toPrivate
    ? {
        ...withoutIncomeLinks(before),
        status: "ignored",
        reviewNote: "Privat markiert: wird für Buchhaltung, Belegpflicht und UStVA ignoriert.",
      }
    : { ...before, status: before.amount < 0 ? "receipt_missing" : "new", reviewNote: "Wieder geschäftlich markiert." };
  const all = document.receipts ?? [];
  const paid = receiptsAllocatedTo(all, bookingId);
  // The same list when the booking paid no receipt, so that what is worked out from it stays.
  const receipts = replaceRecords(
    all,
    new Map(
      paid.map((receipt) => [
        receipt,
        {
          ...receipt,
          status: toPrivate
            ? "not_deductible"
            : confirmedStatus(receipt, receiptRatesOfPeriod(document, receipt.periodId)),
        },
      ]),
    ),
  );
  const next: WorkspaceData = {
    ...withReceipts(document, receipts, withBooking(document.bankTransactions, after)),
    salesEntries: toPrivate ? withoutBankSales(document, [bookingId]) : document.salesEntries,
  };
  return withAudit(next, context, [
    bookingAudit(before, {
      action: "status_changed",
      reason: toPrivate ? "Bankbewegung ignoriert" : "Bankbewegung wieder geschäftlich markiert",
      changes: bankTransactionChanges(before, after),
    }),
  ]);
}

export function undoIncoming(document: WorkspaceData, bookingId: string, context: ChangeContext): BankChange | null {
  const before = findBooking(document, bookingId);
  if (!before || !(before.amount > 0)) return null;
  const after: BankTransaction = {
    ...withoutIncomeLinks(before),
    status: "new",
    category: "Umsatz",
    reviewNote: "Buchung zurückgesetzt. Eingang bitte erneut zuordnen oder buchen.",
  };
  const next = {
    ...document,
    bankTransactions: withBooking(document.bankTransactions, after),
    salesEntries: withoutBankSales(document, [bookingId]),
  };
  return {
    document: withAudit(next, context, [
      bookingAudit(before, {
        action: "unbooked",
        reason: "Zahlungseingang zurückgebucht",
        changes: bankTransactionChanges(before, after),
      }),
    ]),
    reopenInvoiceIds: before.linkedInvoiceId ? [before.linkedInvoiceId] : [],
  };
}

export function undoOutgoing(document: WorkspaceData, bookingId: string, context: ChangeContext): WorkspaceData | null {
  const before = findBooking(document, bookingId);
  if (!before || !(before.amount < 0)) return null;
  const receipts = (document.receipts ?? []).map((receipt) => releaseReceiptFromTransaction(receipt, bookingId));
  // A receipt of another month, a refund or a returned payment is released with it, and the
  // negative sale it booked removed.
  const released = withOtherMonthLinks(withoutIncomeLinks(withoutReceiptLink(before)), []);
  const after: BankTransaction = { ...released, status: "receipt_missing" };
  const next = {
    ...withReceipts(document, receipts, withBooking(document.bankTransactions, after)),
    salesEntries: withoutBankSales(document, [bookingId]),
  };
  return withAudit(next, context, [
    bookingAudit(before, {
      action: "unbooked",
      reason: "Ausgangsbuchung zurückgebucht",
      changes: bankTransactionChanges(before, after),
    }),
  ]);
}

export function deleteBooking(
  document: WorkspaceData,
  bookingId: string,
  context: ChangeContext,
): WorkspaceData | null {
  const before = findBooking(document, bookingId);
  if (!before) return null;
  const receipts = (document.receipts ?? []).map((receipt) => releaseReceiptFromTransaction(receipt, bookingId));
  const remaining = document.bankTransactions.filter((booking) => booking.id !== bookingId);
  const next: WorkspaceData = {
    ...withReceipts(document, receipts, remaining),
    salesEntries: withoutBankSales(document, [bookingId]),
  };
  return withAudit(next, context, [
    bookingAudit(before, { action: "deleted", reason: "Bankbuchung gelöscht", changes: [deletedChange] }),
  ]);
}

// Booking editor.

export interface BookingEditorForm {
  date: string;
  bookingText: string;
  amount: string;
  partner: string;
  iban: string;
  reference: string;
  category: string;
  status: string;
  incomeVatRate: string;
  /** The gross of a mixed sale, one text per rate: the business's rates and those of the stored lines. */
  incomeGross: GrossTextsByRate;
  note: string;
  reviewNote: string;
}

export function bookingEditorForm(
  booking: BankTransaction,
  salesEntries: WorkspaceData["salesEntries"],
  salesRates: readonly number[] = germanTaxProfile.salesVatRates,
): BookingEditorForm {
  const sale = bankSaleOf(booking.id, salesEntries ?? []);
  const lines = sale ? salesEntryLines(sale).filter((line) => line.gross > 0 || line.net > 0 || line.vat > 0) : [];
  const incomeGross = emptyGrossTexts([...new Set([...salesRates, ...lines.map((line) => line.vatRate)])]);
  for (const line of lines) incomeGross[String(line.vatRate)] = formatAmountText(line.gross);
  let incomeVatRate = "";
  if (lines.length >= 2) incomeVatRate = "mixed";
  else if (lines.length === 1 && lines[0].gross > 0) incomeVatRate = String(lines[0].vatRate);
  return {
    date: booking.date ?? "",
    bookingText: booking.bookingText ?? "",
    amount: formatAmountText(booking.amount),
    partner: booking.partner ?? "",
    iban: booking.iban ?? "",
    reference: booking.reference ?? "",
    category: booking.category || categorizeTransaction(booking),
    status: booking.status,
    incomeVatRate,
    incomeGross,
    note: bookingNoteText(booking),
    reviewNote: booking.reviewNote ?? "",
  };
}

function optional(
  booking: BankTransaction,
  key: "partner" | "iban" | "reference" | "note" | "reviewNote",
  value: string,
): void {
  if (value.trim()) booking[key] = value;
  else delete booking[key];
}

/** The date or the first amount of the booking editor that does not read (the amount, a mix's gross); null when all read. */
export function bookingEditorProblem(form: BookingEditorForm): string | null {
  return (
    readEnteredDate(form.date).error ??
    amountFieldsProblem([
      ["Betrag", form.amount],
      ...(form.incomeVatRate === "mixed" ? grossTextFields(form.incomeGross) : []),
    ])
  );
}

export function saveBookingEditor(
  document: WorkspaceData,
  bookingId: string,
  form: BookingEditorForm,
  business: Pick<Business, "id" | "name">,
  context: ChangeContext,
): WorkspaceData | null {
  const before = findBooking(document, bookingId);
  if (!before) return null;
  const date = withCenturyYear(form.date);
  const amount = roundToCents(readAmountText(form.amount) ?? 0);
  const mixLines = salesLinesFromGrossTexts(form.incomeGross ?? {});
  const oldSale = bankSaleOf(bookingId, document.salesEntries ?? []);
  let lines: VatLine[];
  if (form.incomeVatRate === "mixed" && mixLines.length > 0) {
    lines = mixLines;
  } else if (form.incomeVatRate && form.incomeVatRate !== "mixed") {
    lines = vatLinesFromGross(amount, Number(form.incomeVatRate));
  } else {
    lines = oldSale?.vatBreakdown ?? [];
  }
  const after: BankTransaction = {
    ...before,
    // An imported booking keeps what the import read, so a re-import of the file adds nothing.
    ...(before.importSource === "statement_pdf"
      ? {
          importedBookingText: before.importedBookingText ?? before.bookingText,
          importedDate: before.importedDate ?? before.date,
          importedAmount: before.importedAmount ?? before.amount,
        }
      : {}),
    date,
    bookingText: form.bookingText,
    amount,
    direction: amount >= 0 ? "incoming" : "outgoing",
    category: form.category,
    status: form.status,
  };
  optional(after, "partner", form.partner);
  optional(after, "iban", form.iban);
  optional(after, "reference", form.reference);
  optional(after, "note", form.note);
  optional(after, "reviewNote", form.reviewNote);

  let salesEntries = document.salesEntries ?? [];
  if (oldSale) {
    const others = salesEntries.filter((entry) => !isBankSaleOf(bookingId, entry));
    if (amount > 0) {
      const period = periodFromDate(date, business.name, business.id);
      const rebuilt = buildSalesEntry({
        ...oldSale,
        periodId: period?.id ?? oldSale.periodId,
        date,
        description: `Umsatz aus Bankeingang: ${form.bookingText}`,
        paymentMethod: oldSale.paymentMethod || "Sonstiges",
        vatBreakdown: lines,
        note: [oldSale.note, "Über Bankbuchung bearbeiten aktualisiert."].filter(Boolean).join(" "),
      });
      salesEntries = [rebuilt, ...others];
    } else {
      salesEntries = others;
    }
  }
  const changes = bankTransactionChanges(before, after);
  let next: WorkspaceData = {
    ...withReceipts(document, document.receipts ?? [], withBooking(document.bankTransactions, after)),
    salesEntries,
  };
  if (changes.length > 0)
    next = withAudit(next, context, [
      bookingAudit(before, { action: "updated", reason: "Bankbuchung manuell bearbeitet", changes }),
    ]);
  return next;
}
