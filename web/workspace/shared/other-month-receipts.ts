// One invoice in two months: the receipts of other months an outgoing payment may have paid,
// linking the payment to one of them (the payment then carries no input VAT of its own, the
// other month stays untouched), the question before a payment or a new receipt repeats one, and
// the pairs still undecided.

import {
  amountCents,
  findReceiptOfOtherMonth,
  invoiceNumberKey,
  otherMonthReceiptText,
} from "../../accounting/duplicates";
import { openReceiptAmount } from "../../accounting/allocation";
import { isSupplierSure, supplierSimilarity } from "../../accounting/matching";
import { formatEuro, roundToCents } from "../../accounting/money";
import type { BankTransaction, OtherMonthReceiptLink, Receipt } from "../../accounting/records";
import { periodMonths, periodMonthText } from "../../store/businesses";
import type { WorkspaceData } from "../../store/types";
import { bankTransactionChanges } from "./labels";
import { noReceiptReviewNote } from "./reconciliation";
import { bookingAudit, withAudit, type ChangeContext } from "./record-changes";

/** The receipt's number, letters and digits only, is in the payment's reference or text. */
function referenceNamesReceipt(booking: BankTransaction, receipt: Receipt): boolean {
  const number = invoiceNumberKey(receipt.invoiceNumber);
  if (!number) return false;
  const texts = [booking.reference, booking.bookingText, booking.partner].map((text) => invoiceNumberKey(text));
  return texts.some((text) => text.includes(number));
}

/** The document's receipts by gross cents, and which payment each linked receipt of another month has. */
interface OtherMonthIndex {
  byGross: Map<number, Receipt[]>;
  takenBy: Map<string, string>;
}

function otherMonthIndex(document: WorkspaceData): OtherMonthIndex {
  const byGross = new Map<number, Receipt[]>();
  for (const receipt of document.receipts ?? []) {
    const cents = amountCents(receipt.grossAmount);
    const list = byGross.get(cents);
    if (list) list.push(receipt);
    else byGross.set(cents, [receipt]);
  }
  const takenBy = new Map<string, string>();
  for (const booking of document.bankTransactions ?? [])
    if (booking.otherMonthReceipt) takenBy.set(booking.otherMonthReceipt.receiptId, booking.id);
  return { byGross, takenBy };
}

/**
 * The receipts of other months of the booking's business that it may have paid: the same gross
 * as the payment, and its reference naming the invoice number, or its partner surely the
 * supplier of a receipt still unpaid (a monthly rent paid each month is no second payment).
 * Receipts another payment is linked to, and those the user confirmed this payment does not pay,
 * are left out.
 */
export function otherMonthReceiptsForBooking(
  booking: BankTransaction,
  document: WorkspaceData,
  index: OtherMonthIndex = otherMonthIndex(document),
): Receipt[] {
  if (!(booking.amount < 0) || booking.status === "ignored") return [];
  const declined = new Set(booking.confirmedDistinctFrom ?? []);
  const sameGross = index.byGross.get(amountCents(roundToCents(Math.abs(booking.amount)))) ?? [];
  return sameGross.filter(
    (receipt) =>
      receipt.periodId !== booking.periodId &&
      receipt.status !== "not_deductible" &&
      periodMonths.sameBusiness(receipt.periodId, booking.periodId) &&
      (index.takenBy.get(receipt.id) ?? booking.id) === booking.id &&
      !declined.has(receipt.id) &&
      (referenceNamesReceipt(booking, receipt) ||
        (openReceiptAmount(receipt) > 0 &&
          !receipt.manualBookedAt &&
          !receipt.manualPaymentMethod &&
          isSupplierSure(booking, receipt, supplierSimilarity(receipt, booking)))),
  );
}

/** "Beleg RE-2026-3301 vom 28.03.2026 ist bereits im März gebucht", seen from the month `fromPeriodId`. */
export function otherMonthText(receipt: Receipt, fromPeriodId: string): string {
  return otherMonthReceiptText(receipt, periodMonthText(receipt.periodId, fromPeriodId));
}

/** The receipt of another month a new receipt for the month repeats: the same invoice. */
export function otherMonthReceiptRepeated(
  receipt: Receipt,
  document: WorkspaceData,
  index?: OtherMonthIndex,
): Receipt | undefined {
  const stored = index ? (index.byGross.get(amountCents(receipt.grossAmount)) ?? []) : (document.receipts ?? []);
  return findReceiptOfOtherMonth(receipt, stored, { months: periodMonths })?.receipt;
}

/**
 * The receipt of another month that a new receipt for the payment would count a second time: one
 * the new receipt repeats, or one the payment names that the new receipt does not contradict by
 * another invoice number. `distinctFrom` is the one the user confirmed as another invoice.
 */
export function otherMonthReceiptForNewReceipt(
  receipt: Receipt,
  booking: BankTransaction,
  document: WorkspaceData,
  distinctFrom = "",
): Receipt | undefined {
  const ownNumber = invoiceNumberKey(receipt.invoiceNumber);
  return [
    otherMonthReceiptRepeated(receipt, document),
    ...otherMonthReceiptsForBooking(booking, document).filter(
      (other) => !ownNumber || invoiceNumberKey(other.invoiceNumber) === ownNumber,
    ),
  ].find((other): other is Receipt => Boolean(other) && other?.id !== distinctFrom);
}

/** The receipt a payment's booking without receipt, or a new receipt for it, would count a second time. */
export interface OtherMonthQuestion {
  receipt: Receipt;
  /** The sentence naming it, with the question. */
  text: string;
  /** Whether the user may answer that it is another invoice (not for the same file). */
  distinctAllowed: boolean;
}

export function otherMonthQuestion(
  receipt: Receipt,
  booking: Pick<BankTransaction, "periodId">,
  distinctAllowed = true,
): OtherMonthQuestion {
  return {
    receipt,
    text: `${otherMonthText(receipt, booking.periodId)}. Diese Abbuchung mit dem Beleg verknüpfen? Er zählt dann nur dort zur Vorsteuer.`,
    distinctAllowed,
  };
}

/** The label of a linked receipt of another month ("RE-2026-3301 · März"). */
export function otherMonthLinkLabel(link: OtherMonthReceiptLink, fromPeriodId: string): string {
  const name = link.invoiceNumber?.trim() || link.supplier?.trim() || "Beleg";
  return `${name} · ${periodMonthText(link.periodId, fromPeriodId)}`;
}

/**
 * Links the payment to the receipt of another month it paid: settled, without input VAT of its
 * own (a manual one is removed), with an audit entry; the receipt and its month stay as they are.
 */
export function linkOtherMonthReceipt(
  document: WorkspaceData,
  bookingId: string,
  receiptId: string,
  context: ChangeContext,
): WorkspaceData | null {
  const before = (document.bankTransactions ?? []).find((entry) => entry.id === bookingId);
  const receipt = (document.receipts ?? []).find((entry) => entry.id === receiptId);
  if (!before || !receipt || !(before.amount < 0) || receipt.periodId === before.periodId) return null;
  const link: OtherMonthReceiptLink = {
    receiptId: receipt.id,
    periodId: receipt.periodId,
    supplier: receipt.supplier,
    invoiceDate: receipt.invoiceDate,
    grossAmount: roundToCents(receipt.grossAmount),
    linkedAt: context.timestamp,
  };
  if (receipt.invoiceNumber) link.invoiceNumber = receipt.invoiceNumber;
  const { manualInputVat: _manual, receiptId: _first, ...rest } = before;
  const month = periodMonthText(receipt.periodId, before.periodId);
  const after: BankTransaction = {
    ...rest,
    status: "cleared",
    otherMonthReceipt: link,
    reviewNote: `Beleg ${receipt.invoiceNumber?.trim() || receipt.supplier} aus ${month} zugeordnet (${formatEuro(
      link.grossAmount,
    )}). Die Vorsteuer zählt dort, nicht in diesem Monat.`,
  };
  return withAudit(
    {
      ...document,
      bankTransactions: document.bankTransactions.map((entry) => (entry.id === bookingId ? after : entry)),
    },
    context,
    [
      bookingAudit(before, {
        action: "assigned",
        reason: `Beleg aus ${month} zugeordnet, ohne neue Vorsteuer`,
        changes: [
          ...bankTransactionChanges(before, after),
          {
            field: "receipt",
            label: "Beleg",
            before: "Nicht zugeordnet",
            after: otherMonthLinkLabel(link, before.periodId),
          },
        ],
      }),
    ],
  );
}

/** Releases the receipt of another month from the payment, which then needs a receipt again. */
export function releaseOtherMonthReceipt(
  document: WorkspaceData,
  bookingId: string,
  context: ChangeContext,
): WorkspaceData | null {
  const before = (document.bankTransactions ?? []).find((entry) => entry.id === bookingId);
  const link = before?.otherMonthReceipt;
  if (!before || !link) return null;
  const { otherMonthReceipt: _link, ...rest } = before;
  const after: BankTransaction = { ...rest, status: "receipt_missing", reviewNote: noReceiptReviewNote };
  return withAudit(
    {
      ...document,
      bankTransactions: document.bankTransactions.map((entry) => (entry.id === bookingId ? after : entry)),
    },
    context,
    [
      bookingAudit(before, {
        action: "unassigned",
        reason: "Beleg aus anderem Monat gelöst",
        changes: [
          ...bankTransactionChanges(before, after),
          {
            field: "receipt",
            label: "Beleg",
            before: otherMonthLinkLabel(link, before.periodId),
            after: "Nicht zugeordnet",
          },
        ],
      }),
    ],
  );
}

/** The ids with one more, kept once. */
export function withDistinct(ids: readonly string[] | undefined, id: string): string[] {
  return [...new Set([...(ids ?? []), id])];
}

/** A pair of one invoice in two months that the user has not decided yet. */
export interface UndecidedOtherMonth {
  /** The receipt or payment of the month looked at. */
  record: Receipt | BankTransaction;
  /** The receipt of the other month. */
  other: Receipt;
}

/**
 * The month's receipts that repeat an invoice of another month, and its payments booked with
 * manual input VAT that another month's receipt may already be; until the user decides (deletes,
 * links or confirms another invoice) the same VAT may count twice.
 */
export function undecidedOtherMonthPairs(
  records: { receipts: readonly Receipt[]; bankTransactions: readonly BankTransaction[] },
  document: WorkspaceData,
): UndecidedOtherMonth[] {
  const found: UndecidedOtherMonth[] = [];
  const index = otherMonthIndex(document);
  for (const receipt of records.receipts) {
    if (receipt.status === "not_deductible") continue;
    const other = otherMonthReceiptRepeated(receipt, document, index);
    if (other) found.push({ record: receipt, other });
  }
  for (const booking of records.bankTransactions) {
    if (!booking.manualInputVat || !(booking.manualInputVat.vatAmount > 0)) continue;
    const other = otherMonthReceiptsForBooking(booking, document, index)[0];
    if (other) found.push({ record: booking, other });
  }
  return found;
}

/** Payments linked to a receipt of another month that is gone: its input VAT then counts nowhere. */
export function paymentsLinkedToMissingReceipts(
  bookings: readonly BankTransaction[],
  document: WorkspaceData,
): BankTransaction[] {
  const ids = new Set((document.receipts ?? []).map((receipt) => receipt.id));
  return bookings.filter(
    (booking) =>
      booking.otherMonthReceipt && booking.status !== "ignored" && !ids.has(booking.otherMonthReceipt.receiptId),
  );
}
