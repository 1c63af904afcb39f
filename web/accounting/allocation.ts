// How much of a receipt its bank bookings paid, and how a booking and its receipts agree.

import { amountInCents, roundToCents } from "./money";
import type {
  BankAllocation,
  BankTransaction,
  OtherMonthReceiptLink,
  Receipt,
  TransactionReconciliation,
} from "./records";

/** The difference up to which a booking and its receipts count as balanced. */
export const balancedToleranceCents = 100;

type AllocatedReceipt = Pick<Receipt, "grossAmount" | "bankTransactionId" | "bankAllocations">;

function positive(amount: unknown): number {
  return typeof amount === "number" && Number.isFinite(amount) && amount > 0 ? amount : 0;
}

function gross(receipt: Pick<Receipt, "grossAmount">): number {
  return typeof receipt.grossAmount === "number" && Number.isFinite(receipt.grossAmount) ? receipt.grossAmount : 0;
}

/** With allocations their sum; else the whole gross when the older single link is set; else 0. */
export function allocatedReceiptAmount(receipt: AllocatedReceipt): number {
  const allocations = receipt.bankAllocations;
  if (allocations && allocations.length > 0) {
    return roundToCents(allocations.reduce((sum, allocation) => sum + positive(allocation?.amount), 0));
  }
  return receipt.bankTransactionId ? roundToCents(gross(receipt)) : 0;
}

export function allocatedAmountForTransaction(receipt: AllocatedReceipt, transactionId: string): number {
  const allocations = receipt.bankAllocations;
  if (allocations && allocations.length > 0) {
    let sum = 0;
    for (const allocation of allocations) {
      if (allocation?.bankTransactionId === transactionId) sum += positive(allocation.amount);
    }
    return roundToCents(sum);
  }
  return receipt.bankTransactionId && receipt.bankTransactionId === transactionId ? roundToCents(gross(receipt)) : 0;
}

/** The ids of the bookings a receipt names: its allocations' and its older direct link, each once. */
export function linkedTransactionIds(receipt: Pick<Receipt, "bankTransactionId" | "bankAllocations">): string[] {
  const ids: string[] = [];
  for (const allocation of receipt.bankAllocations ?? []) {
    const id = allocation?.bankTransactionId;
    if (typeof id === "string" && id && !ids.includes(id)) ids.push(id);
  }
  const direct = receipt.bankTransactionId;
  if (direct && !ids.includes(direct)) ids.push(direct);
  return ids;
}

/** Whether the receipt names a booking for which `wanted` holds, without a list being made. */
export function namesTransaction(
  receipt: Pick<Receipt, "bankTransactionId" | "bankAllocations">,
  wanted: (id: string) => boolean,
): boolean {
  if (receipt.bankTransactionId && wanted(receipt.bankTransactionId)) return true;
  const allocations = receipt.bankAllocations;
  if (!allocations) return false;
  for (const allocation of allocations) {
    const id = allocation?.bankTransactionId;
    if (typeof id === "string" && id && wanted(id)) return true;
  }
  return false;
}

/**
 * The receipts each booking paid a part of, in the receipts' order; one pass instead of a scan per
 * booking. With `only`, just the bookings of those ids.
 */
export function receiptsByTransaction<R extends AllocatedReceipt>(
  receipts: readonly R[],
  only?: ReadonlySet<string>,
): Map<string, R[]> {
  const byTransaction = new Map<string, R[]>();
  for (const receipt of receipts) {
    if (!receipt.bankTransactionId && !receipt.bankAllocations?.length) continue;
    if (only && !namesTransaction(receipt, (id) => only.has(id))) continue;
    for (const id of linkedTransactionIds(receipt)) {
      if ((only && !only.has(id)) || !isAllocatedToTransaction(receipt, id)) continue;
      const list = byTransaction.get(id);
      if (list) list.push(receipt);
      else byTransaction.set(id, [receipt]);
    }
  }
  return byTransaction;
}

export function isAllocatedToTransaction(receipt: AllocatedReceipt, transactionId: string): boolean {
  return allocatedAmountForTransaction(receipt, transactionId) > 0;
}

/** The gross not yet paid by a booking, never below 0. */
export function openReceiptAmount(receipt: AllocatedReceipt): number {
  const open = roundToCents(gross(receipt) - allocatedReceiptAmount(receipt));
  return open > 0 ? open : 0;
}

type LinkedBooking = Pick<BankTransaction, "otherMonthReceipt" | "otherMonthReceipts">;
type LinkingBooking = Pick<BankTransaction, "id" | "amount"> & Partial<Pick<BankTransaction, "status">> & LinkedBooking;

const noLinks: readonly OtherMonthReceiptLink[] = [];

function isLink(link: unknown): link is OtherMonthReceiptLink {
  return typeof link === "object" && link !== null && typeof (link as OtherMonthReceiptLink).receiptId === "string";
}

/**
 * The receipts of other months a booking is linked to, each receipt once: those of the list, then
 * the single link (the only one, or one an older version added beside the list).
 */
export function otherMonthLinks(booking: LinkedBooking): readonly OtherMonthReceiptLink[] {
  const list = booking.otherMonthReceipts;
  const single = booking.otherMonthReceipt;
  if (!Array.isArray(list) || list.length === 0) return isLink(single) ? [single] : noLinks;
  const links: OtherMonthReceiptLink[] = [];
  for (const link of [...list, single])
    if (isLink(link) && !links.some((known) => known.receiptId === link.receiptId)) links.push(link);
  return links;
}

/**
 * The booking with these links stored: one in `otherMonthReceipt`, the field every version
 * reads, several in `otherMonthReceipts`; none, neither field.
 */
export function withOtherMonthLinks<B extends LinkedBooking>(booking: B, links: readonly OtherMonthReceiptLink[]): B {
  const { otherMonthReceipt: _single, otherMonthReceipts: _list, ...rest } = booking;
  if (links.length === 0) return rest as B;
  return (
    links.length === 1 ? { ...rest, otherMonthReceipt: links[0] } : { ...rest, otherMonthReceipts: [...links] }
  ) as B;
}

/** What one link of a payment settled of its receipt of another month. */
export interface OtherMonthSettlement {
  link: OtherMonthReceiptLink;
  amount: number;
}

/**
 * What each link of a payment settled of its receipt, in the links' order: the amount the link
 * records; a link stored without one (made only for a payment of the receipt's whole gross) what
 * the payment leaves after the links before it, up to the link's gross. An ignored or incoming
 * booking settles nothing.
 */
export function otherMonthSettlements(booking: Omit<LinkingBooking, "id">): OtherMonthSettlement[] {
  const links = otherMonthLinks(booking);
  if (links.length === 0 || booking.status === "ignored" || !(booking.amount < 0)) return [];
  let left = amountInCents(Math.abs(booking.amount));
  return links.map((link) => {
    const recorded = amountInCents(positive(link.amount));
    const cents = recorded > 0 ? recorded : Math.min(left, amountInCents(positive(link.grossAmount)));
    left = Math.max(0, left - cents);
    return { link, amount: cents / 100 };
  });
}

/** What the payment's links settled of one receipt of another month (0 when it names none). */
export function otherMonthSettledAmount(booking: Omit<LinkingBooking, "id">, receiptId: string): number {
  return otherMonthSettlements(booking).find((settled) => settled.link.receiptId === receiptId)?.amount ?? 0;
}

const noneSettled: readonly (readonly [string, number])[] = [];

/** Each receipt of another month a payment's links settled something of, with what in cents. */
export function otherMonthSettledCents(booking: Omit<LinkingBooking, "id">): readonly (readonly [string, number])[] {
  if (!booking.otherMonthReceipt && !booking.otherMonthReceipts) return noneSettled;
  return otherMonthSettlements(booking).flatMap(({ link, amount }) => {
    const cents = amountInCents(amount);
    return cents > 0 ? [[link.receiptId, cents] as const] : [];
  });
}

/**
 * A receipt's open amount when payments of other months linked to it settled `settledCents`: its
 * gross less its allocations (to bookings of any month) and less those, to the cent and never
 * below 0. A receipt's VAT counts by its status in its own month, however it is settled, so the
 * open amount decides only what a payment may still be linked to.
 */
export function openAmountAfterLinks(receipt: AllocatedReceipt, settledCents: number): number {
  const cents = amountInCents(gross(receipt)) - amountInCents(allocatedReceiptAmount(receipt)) - settledCents;
  return cents > 0 ? cents / 100 : 0;
}

/**
 * The open amount of every receipt, over records of any month in any order
 * (`openAmountAfterLinks` with what the bookings' links settled). `except` leaves one booking's
 * links out (the open amount that booking may settle).
 */
export function receiptOpenAmounts(
  receipts: Iterable<AllocatedReceipt & Pick<Receipt, "id">>,
  bookings: Iterable<LinkingBooking>,
  except = "",
): Map<string, number> {
  const linked = new Map<string, number>();
  for (const booking of bookings) {
    if (booking.id === except) continue;
    for (const [receiptId, cents] of otherMonthSettledCents(booking))
      linked.set(receiptId, (linked.get(receiptId) ?? 0) + cents);
  }
  const open = new Map<string, number>();
  for (const receipt of receipts) open.set(receipt.id, openAmountAfterLinks(receipt, linked.get(receipt.id) ?? 0));
  return open;
}

/**
 * The allocations cut to a gross, so that no receipt is paid beyond its amount: in their order
 * each keeps what the gross still leaves, one cut to nothing is left out; entries that count as 0
 * stay as they are. The list itself when nothing is cut.
 */
export function allocationsWithinGross(allocations: readonly BankAllocation[], gross: number): BankAllocation[] {
  let left = Math.max(0, amountInCents(Number.isFinite(gross) ? gross : 0));
  let cut = false;
  const kept: BankAllocation[] = [];
  for (const allocation of allocations) {
    const cents = amountInCents(positive(allocation?.amount));
    const taken = Math.min(cents, left);
    left -= taken;
    if (taken === cents) kept.push(allocation);
    else {
      cut = true;
      if (taken > 0) kept.push({ ...allocation, amount: taken / 100 });
    }
  }
  return cut ? kept : (allocations as BankAllocation[]);
}

/** Paid up to one cent; a receipt of gross 0 or less always is. */
export function isFullyAllocated(receipt: AllocatedReceipt): boolean {
  const amount = gross(receipt);
  if (amount <= 0) return true;
  return amountInCents(allocatedReceiptAmount(receipt)) >= amountInCents(amount - 0.01);
}

/** Receipts in this state count as checked for a booking's balance. */
function isSettledStatus(status: string): boolean {
  return status === "checked" || status === "not_deductible";
}

/**
 * How a booking and what it settled agree: its receipts (allocations to it) and the receipts of
 * other months it is linked to. Both count towards the balance; only its receipts' VAT counts,
 * a linked receipt's VAT counts in its own month.
 */
export function reconcileTransaction(booking: LinkingBooking, receipts: readonly Receipt[]): TransactionReconciliation {
  const receiptIds: string[] = [];
  let grossSum = 0;
  let vatSum = 0;
  let hasUncheckedReceipts = false;
  for (const receipt of receipts) {
    const allocated = allocatedAmountForTransaction(receipt, booking.id);
    if (!(allocated > 0)) continue;
    receiptIds.push(receipt.id);
    grossSum += allocated;
    if (!isSettledStatus(receipt.status)) hasUncheckedReceipts = true;
    const receiptGross = gross(receipt);
    if (receipt.status !== "not_deductible" && receiptGross > 0) {
      const vat = typeof receipt.vatAmount === "number" && Number.isFinite(receipt.vatAmount) ? receipt.vatAmount : 0;
      vatSum += vat * Math.min(allocated / receiptGross, 1);
    }
  }
  const settlements = booking.otherMonthReceipt || booking.otherMonthReceipts ? otherMonthSettlements(booking) : [];
  let otherMonthCents = 0;
  for (const settled of settlements) otherMonthCents += amountInCents(settled.amount);
  const otherMonthTotal = otherMonthCents / 100;
  const receiptGrossTotal = roundToCents(grossSum + otherMonthTotal);
  const bank = roundToCents(Math.abs(booking.amount));
  const remainingAmount = roundToCents(bank - receiptGrossTotal);
  const delta = roundToCents(Math.abs(remainingAmount));
  const otherMonthReceiptIds = settlements.map((settled) => settled.link.receiptId);
  return {
    transactionId: booking.id,
    receiptIds,
    receiptCount: receiptIds.length,
    otherMonthReceiptIds,
    otherMonthTotal,
    receiptGrossTotal,
    receiptVatTotal: roundToCents(vatSum),
    remainingAmount,
    delta,
    hasUncheckedReceipts,
    isBalanced:
      settlesAny({ receiptCount: receiptIds.length, otherMonthReceiptIds }) &&
      amountInCents(delta) <= balancedToleranceCents &&
      !hasUncheckedReceipts,
  };
}

/** Whether the booking carries receipts or links to receipts of other months. */
export function settlesAny(r: Pick<TransactionReconciliation, "receiptCount" | "otherMonthReceiptIds">): boolean {
  return r.receiptCount + r.otherMonthReceiptIds.length > 0;
}

/** Receipts that came through the receipts area's upload, e-invoice import or inbox folder. */
export function isInboxReceipt(receipt: Pick<Receipt, "id" | "note" | "inbox">): boolean {
  return (
    Boolean(receipt.inbox) ||
    receipt.id.startsWith("receipt-inbox-") ||
    (receipt.note ?? "").includes("Rechnungseingang:")
  );
}
