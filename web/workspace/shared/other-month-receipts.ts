// One invoice in two months: the receipts of other months an outgoing payment may have paid, by
// what of them is still open, linking the payment to them whole or as an instalment, alone or
// beside receipts of its own month (a collective payment; what it settled of a receipt of another
// month carries no input VAT of its own, the other month stays untouched), the question before a
// payment or a new receipt repeats one, and the pairs still undecided.

import {
  amountCents,
  findReceiptOfOtherMonth,
  invoiceNumberKey,
  otherMonthReceiptText,
} from "../../accounting/duplicates";
import {
  balancedToleranceCents,
  isAllocatedToTransaction,
  linkedTransactionIds,
  openAmountAfterLinks,
  otherMonthLinks,
  otherMonthSettledAmount,
  otherMonthSettledCents,
  reconcileTransaction,
  withOtherMonthLinks,
} from "../../accounting/allocation";
import { receiptsNaming, receiptWithId } from "../../accounting/record-index";
import { namesReturn } from "../../accounting/returned-payments";
import { timedStep } from "../../base/step-marks";
import { isSupplierSure, supplierSimilarity } from "../../accounting/matching";
import { formatEuro, roundToCents } from "../../accounting/money";
import type { BankTransaction, OtherMonthReceiptLink, Receipt } from "../../accounting/records";
import { periodMonths, periodMonthText } from "../../store/businesses";
import { sumRecords, type RecordSums } from "../../store/record-sums";
import type { WorkspaceData } from "../../store/types";
import { bankTransactionChanges } from "./labels";
import { noReceiptReviewNote } from "./reconciliation";
import { bookingAudit, withAudit, withReceipts, type ChangeContext } from "./record-changes";

/** The receipt's number, letters and digits only, is in the payment's reference or text. */
export function referenceNamesReceipt(booking: BankTransaction, receipt: Receipt): boolean {
  const number = invoiceNumberKey(receipt.invoiceNumber);
  if (!number) return false;
  const texts = [booking.reference, booking.bookingText, booking.partner].map((text) => invoiceNumberKey(text));
  return texts.some((text) => text.includes(number));
}

/**
 * What payments of other months settled of each receipt, in cents, by receipt id: made once per
 * booking list, from the sums of the list it was made of.
 */
const settledByList = new WeakMap<readonly BankTransaction[], RecordSums<BankTransaction>>();
let lastSettled: RecordSums<BankTransaction> | undefined;
const noReceipts: Receipt[] = [];
const noBookings: BankTransaction[] = [];

function settledCentsOf(bookings: readonly BankTransaction[]): ReadonlyMap<string, number> {
  let settled = settledByList.get(bookings);
  if (!settled) {
    settled = timedStep("other-month-settled", () => sumRecords(bookings, otherMonthSettledCents, lastSettled));
    settledByList.set(bookings, settled);
  }
  lastSettled = settled;
  return settled.sums;
}

/** What of a receipt is open in the document, over the payments of every month. */
export type OpenAmountOf = (receipt: Receipt) => number;

const openAmountsOf = new WeakMap<ReadonlyMap<string, number>, OpenAmountOf>();

/**
 * The document's open amount of a receipt, over all months (the lists' and the receipt picker's
 * figures); the same function while no link of a payment to another month's receipt changes.
 */
export function documentOpenAmountOf(document: WorkspaceData): OpenAmountOf {
  const settled = settledCentsOf(document.bankTransactions ?? noBookings);
  let openOf = openAmountsOf.get(settled);
  if (!openOf) {
    openOf = (receipt) => openAmountAfterLinks(receipt, settled.get(receipt.id) ?? 0);
    openAmountsOf.set(settled, openOf);
  }
  return openOf;
}

/** The document's receipts by gross cents (for repeats of an invoice), kept per receipt list. */
interface OtherMonthIndex {
  receipts: readonly Receipt[];
  byGross: Map<number, Receipt[]>;
  openOf: OpenAmountOf;
}

const byGrossOf = new WeakMap<readonly Receipt[], Map<number, Receipt[]>>();

function otherMonthIndex(document: WorkspaceData): OtherMonthIndex {
  const receipts = document.receipts ?? noReceipts;
  let byGross = byGrossOf.get(receipts);
  if (!byGross) {
    byGross = timedStep("other-month-index", () => {
      const found = new Map<number, Receipt[]>();
      for (const receipt of receipts) {
        const cents = amountCents(receipt.grossAmount);
        const list = found.get(cents);
        if (list) list.push(receipt);
        else found.set(cents, [receipt]);
      }
      return found;
    });
    byGrossOf.set(receipts, byGross);
  }
  return { receipts, byGross, openOf: documentOpenAmountOf(document) };
}

/** What of the receipt is open for the booking: its own link to it (when any) counted as open again. */
function openForBooking(receipt: Receipt, booking: BankTransaction, index: OtherMonthIndex): number {
  const open = index.openOf(receipt);
  const own = otherMonthSettledAmount(booking, receipt.id);
  return own > 0 ? roundToCents(open + own) : open;
}

/** What of the payment its receipts and its other links leave, not below 0. */
function bookingRest(booking: BankTransaction, index: OtherMonthIndex): number {
  return Math.max(
    0,
    roundToCents(reconcileTransaction(booking, receiptsNaming(index.receipts, booking.id)).remainingAmount),
  );
}

/** What of the payment is left for the receipt: its rest, with its own link to it (when any) counted as open again. */
function restFor(receipt: Receipt, booking: BankTransaction, rest: number): number {
  return roundToCents(rest + otherMonthSettledAmount(booking, receipt.id));
}

/** A receipt of another month a payment may have paid, with what of it is open. */
export interface OtherMonthCandidate {
  receipt: Receipt;
  open: number;
  /** The payment may be linked to it: something is open of both. */
  linkable: boolean;
}

function fitsOpen(payment: number, open: number): boolean {
  return open > 0 && amountCents(payment) <= amountCents(open) + balancedToleranceCents;
}

/** Whether the receipt may be linked for what of the payment is left: something is open of both. */
function linkableFor(rest: number, open: number, receipt: Receipt): boolean {
  return open > 0 && rest > 0 && !receipt.manualBookedAt && !receipt.manualPaymentMethod;
}

/**
 * The receipts of other months of the booking's business that it may have paid, best first: its
 * reference naming the invoice number (an instalment, the whole open amount beside other
 * receipts, or a receipt already settled that it would pay a second time), or its partner surely
 * the supplier of a receipt whose open amount its rest pays (a monthly rent paid each month is no
 * second payment). Receipts the user confirmed this payment does not pay are left out.
 */
function otherMonthCandidates(
  booking: BankTransaction,
  document: WorkspaceData,
  index: OtherMonthIndex = otherMonthIndex(document),
): OtherMonthCandidate[] {
  if (!(booking.amount < 0) || booking.status === "ignored") return [];
  // Receipts it links already are settled by it, not asked about again.
  const declined = new Set([
    ...(booking.confirmedDistinctFrom ?? []),
    ...otherMonthLinks(booking).map((l) => l.receiptId),
  ]);
  const rest = bookingRest(booking, index);
  const found: (OtherMonthCandidate & { named: boolean })[] = [];
  for (const receipt of index.receipts) {
    if (
      receipt.periodId === booking.periodId ||
      receipt.status === "not_deductible" ||
      declined.has(receipt.id) ||
      !periodMonths.sameBusiness(receipt.periodId, booking.periodId)
    )
      continue;
    const open = index.openOf(receipt);
    const named = referenceNamesReceipt(booking, receipt);
    const linkable = linkableFor(rest, open, receipt);
    const fits =
      named ||
      (linkable &&
        Math.abs(amountCents(rest) - amountCents(open)) <= balancedToleranceCents &&
        isSupplierSure(booking, receipt, supplierSimilarity(receipt, booking)));
    if (fits) found.push({ receipt, open, linkable, named });
  }
  const distance = (c: OtherMonthCandidate) => Math.abs(amountCents(c.open) - amountCents(rest));
  return found
    .sort(
      (a, b) =>
        Number(b.named) - Number(a.named) || Number(b.linkable) - Number(a.linkable) || distance(a) - distance(b),
    )
    .map(({ named: _named, ...candidate }) => candidate);
}

/** The receipts of other months the payment may be linked to (see `otherMonthCandidates`). */
export function otherMonthReceiptsForBooking(
  booking: BankTransaction,
  document: WorkspaceData,
  index?: OtherMonthIndex,
): OtherMonthCandidate[] {
  return otherMonthCandidates(booking, document, index).filter((candidate) => candidate.linkable);
}

/**
 * Every receipt of another month of the booking's business that the booking may be linked to
 * for what its receipts and links leave of it (something open of both), for the receipt picker
 * to rank; those the booking links already are not offered again.
 */
export function otherMonthReceiptsOpenFor(booking: BankTransaction, document: WorkspaceData): OtherMonthCandidate[] {
  if (!(booking.amount < 0) || booking.status === "ignored") return [];
  const index = otherMonthIndex(document);
  const rest = bookingRest(booking, index);
  if (!(rest > 0)) return [];
  const linked = new Set(otherMonthLinks(booking).map((link) => link.receiptId));
  const found: OtherMonthCandidate[] = [];
  for (const receipt of index.receipts) {
    if (
      receipt.periodId === booking.periodId ||
      receipt.status === "not_deductible" ||
      linked.has(receipt.id) ||
      !periodMonths.sameBusiness(receipt.periodId, booking.periodId)
    )
      continue;
    const open = index.openOf(receipt);
    if (linkableFor(rest, open, receipt)) found.push({ receipt, open, linkable: true });
  }
  return found;
}

/**
 * The receipts of other months to ask about before the payment is booked with input VAT of its
 * own: those it may be linked to, and those its reference names that are settled already.
 */
export function otherMonthReceiptsToAsk(
  booking: BankTransaction,
  document: WorkspaceData,
  index?: OtherMonthIndex,
): Receipt[] {
  return otherMonthCandidates(booking, document, index).map((candidate) => candidate.receipt);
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
    ...otherMonthReceiptsToAsk(booking, document).filter(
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

/** What the link settled: "214,00 € von 428,00 €" for an instalment, else the receipt's gross. */
export function linkAmountText(link: OtherMonthReceiptLink): string {
  const amount = link.amount;
  return typeof amount === "number" && amountCents(amount) < amountCents(link.grossAmount)
    ? `${formatEuro(amount)} von ${formatEuro(link.grossAmount)}`
    : formatEuro(link.grossAmount);
}

/** The label of a linked receipt of another month ("RE-2026-3301 · März"). */
export function otherMonthLinkLabel(link: OtherMonthReceiptLink, fromPeriodId: string): string {
  const name = link.invoiceNumber?.trim() || link.supplier?.trim() || "Beleg";
  return `${name} · ${periodMonthText(link.periodId, fromPeriodId)}`;
}

/** Why a link was refused, for the status line. */
export const otherMonthRefusal =
  "Beleg aus anderem Monat nicht zugeordnet: Von ihm ist nichts oder weniger als diese Abbuchung offen.";

/**
 * Links the payment to a receipt of another month it paid, whole or an instalment, alone or
 * beside other receipts (a collective payment): the link settles what other bookings left open
 * of the receipt, up to what the payment's receipts and other links leave of it, without input
 * VAT of its own (a manual one is removed), with an audit entry; the receipt and its month stay
 * as they are. A receipt the payment links already is linked anew. Refused (null) for a receipt
 * of another business or of no other month, and when nothing is open of the receipt or left of
 * the payment, so that no receipt and no payment is settled twice.
 */
export function linkOtherMonthReceipt(
  document: WorkspaceData,
  bookingId: string,
  receiptId: string,
  context: ChangeContext,
): WorkspaceData | null {
  const before = (document.bankTransactions ?? []).find((entry) => entry.id === bookingId);
  const receipt = (document.receipts ?? []).find((entry) => entry.id === receiptId);
  if (!before || !receipt || !(before.amount < 0) || before.status === "ignored") return null;
  if (receipt.periodId === before.periodId || !periodMonths.sameBusiness(receipt.periodId, before.periodId))
    return null;
  const index = otherMonthIndex(document);
  const open = openForBooking(receipt, before, index);
  const rest = restFor(receipt, before, bookingRest(before, index));
  if (!linkableFor(rest, open, receipt)) return null;
  const link: OtherMonthReceiptLink = {
    receiptId: receipt.id,
    periodId: receipt.periodId,
    supplier: receipt.supplier,
    invoiceDate: receipt.invoiceDate,
    grossAmount: roundToCents(receipt.grossAmount),
    amount: roundToCents(Math.min(rest, open)),
    linkedAt: context.timestamp,
  };
  if (receipt.invoiceNumber) link.invoiceNumber = receipt.invoiceNumber;
  const { manualInputVat: _manual, ...kept } = before;
  const links = [...otherMonthLinks(before).filter((known) => known.receiptId !== receipt.id), link];
  const month = periodMonthText(receipt.periodId, before.periodId);
  const linked = withOtherMonthLinks(kept, links);
  // The statuses' recompute writes the rest a collective payment still leaves.
  const after: BankTransaction = {
    ...linked,
    status: reconcileTransaction(linked, index.receipts).isBalanced ? "cleared" : "receipt_missing",
    reviewNote: `Beleg ${receipt.invoiceNumber?.trim() || receipt.supplier} aus ${month} zugeordnet (${linkAmountText(
      link,
    )}). Die Vorsteuer zählt dort, nicht in diesem Monat.`,
  };
  const bookings = document.bankTransactions.map((entry) => (entry.id === bookingId ? after : entry));
  return withAudit(withReceipts(document, document.receipts ?? [], bookings), context, [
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
  ]);
}

/**
 * The payments among `bookings` the automatic run links to a receipt of another month: one
 * without receipts of its own, still to be settled and no return of a payment, that is offered
 * exactly one such receipt and names its invoice number.
 */
export function sureOtherMonthPairs(
  document: WorkspaceData,
  bookings: readonly BankTransaction[],
): { bookingId: string; receiptId: string }[] {
  const carrying = new Set<string>();
  for (const receipt of document.receipts ?? [])
    for (const id of linkedTransactionIds(receipt)) if (isAllocatedToTransaction(receipt, id)) carrying.add(id);
  const pairs: { bookingId: string; receiptId: string }[] = [];
  const taken = new Set<string>();
  for (const booking of bookings) {
    if (
      booking.status === "cleared" ||
      otherMonthLinks(booking).length > 0 ||
      carrying.has(booking.id) ||
      namesReturn(booking)
    )
      continue;
    const offered = otherMonthReceiptsForBooking(booking, document);
    // A payment beyond the open amount may pay more than this receipt: the user decides.
    if (
      offered.length !== 1 ||
      !referenceNamesReceipt(booking, offered[0].receipt) ||
      !fitsOpen(Math.abs(booking.amount), offered[0].open)
    )
      continue;
    // Two payments naming one receipt: the user decides which pays it.
    const id = offered[0].receipt.id;
    if (taken.has(id)) {
      const at = pairs.findIndex((pair) => pair.receiptId === id);
      if (at >= 0) pairs.splice(at, 1);
      continue;
    }
    taken.add(id);
    pairs.push({ bookingId: booking.id, receiptId: id });
  }
  return pairs;
}

/** Links the pairs one after the other; a pair the links before it leave nothing to settle is left out. */
export function linkOtherMonthPairs(
  document: WorkspaceData,
  pairs: readonly { bookingId: string; receiptId: string }[],
  context: ChangeContext,
): { document: WorkspaceData; linked: number } {
  let next = document;
  let linked = 0;
  for (const pair of pairs) {
    const after = linkOtherMonthReceipt(next, pair.bookingId, pair.receiptId, context);
    if (after) ((next = after), (linked += 1));
  }
  return { document: next, linked };
}

/** Releases one receipt of another month from the payment, which then needs a receipt for what is left. */
export function releaseOtherMonthReceipt(
  document: WorkspaceData,
  bookingId: string,
  receiptId: string,
  context: ChangeContext,
): WorkspaceData | null {
  const before = (document.bankTransactions ?? []).find((entry) => entry.id === bookingId);
  const links = before ? otherMonthLinks(before) : [];
  const link = links.find((known) => known.receiptId === receiptId);
  if (!before || !link) return null;
  const after: BankTransaction = {
    ...withOtherMonthLinks(
      before,
      links.filter((known) => known !== link),
    ),
    status: "receipt_missing",
    reviewNote: noReceiptReviewNote,
  };
  const bookings = document.bankTransactions.map((entry) => (entry.id === bookingId ? after : entry));
  return withAudit(withReceipts(document, document.receipts ?? [], bookings), context, [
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
  ]);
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
    const other = otherMonthReceiptsToAsk(booking, document, index)[0];
    if (other) found.push({ record: booking, other });
  }
  return found;
}

/** Payments linked to a receipt of another month that is gone: its input VAT then counts nowhere. */
export function paymentsLinkedToMissingReceipts(
  bookings: readonly BankTransaction[],
  document: WorkspaceData,
): BankTransaction[] {
  const receipts = document.receipts ?? [];
  return bookings.filter(
    (booking) =>
      booking.status !== "ignored" &&
      otherMonthLinks(booking).some((link) => receiptWithId(receipts, link.receiptId) === undefined),
  );
}
