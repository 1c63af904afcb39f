// The steps that prepare a stored data document for the workspace: sample records removed,
// repeated booking ids made unique, and older confirmed receipts checked once after loading.

import { reconcileTransaction } from "../../accounting/allocation";
import { confirmedStatus } from "../../accounting/receipt-figures";
import type { BankTransaction, Receipt } from "../../accounting/records";
import { normalizeWorkspaceData, receiptRatesOfPeriod } from "../../store/businesses";
import { hasStrayAllocations, isAllocationRecord } from "../../store/document-parts";
import type { WorkspaceData } from "../../store/types";
import { demoBankTransactions, demoReceipts } from "../../store/demo-data";
import { isPeriodLocked } from "./period-lock";
import { noReceiptReviewNote, recomputeOutgoingStatuses } from "./reconciliation";

const demoBankIds = new Set(demoBankTransactions.map((booking) => booking.id));
const demoReceiptIds = new Set(demoReceipts.map((receipt) => receipt.id));

export const duplicateIdNote = "Interne Doppel-ID automatisch bereinigt.";
export const confirmedSumNote = "Belegsumme passt zur Bankbuchung";

const isRecord = (entry: unknown) => Boolean(entry) && typeof entry === "object";

/**
 * Lists a step found nothing to change in, per step: a document read anew after a job's write
 * holds most of its lists unchanged, so its steps do not walk them again. Lists are never changed
 * in place.
 */
function passedLists(): WeakSet<readonly unknown[]> {
  return new WeakSet();
}
const onlyRecords = passedLists();
const noStrayAllocations = passedLists();
const noDemoRecords = passedLists();
const uniqueBankIds = passedLists();

/** Whether the step's check holds for the list, asked once per list. */
function passes<T>(passed: WeakSet<readonly unknown[]>, list: readonly T[], check: (list: readonly T[]) => boolean) {
  if (passed.has(list)) return true;
  if (!check(list)) return false;
  passed.add(list);
  return true;
}

/** The list's records: the list itself when it holds nothing else, so a large document is not copied. */
function listOf<T>(value: unknown): T[] {
  if (!Array.isArray(value)) return [];
  return (passes(onlyRecords, value, (list) => list.every(isRecord)) ? value : value.filter(isRecord)) as T[];
}

/** The receipts with their bank allocations as a list of records; the list itself when all are. */
function receiptsOf(value: unknown): Receipt[] {
  const receipts = listOf<Receipt>(value);
  if (passes(noStrayAllocations, receipts, (list) => !list.some(hasStrayAllocations))) return receipts;
  return receipts.map((receipt) => {
    if (!hasStrayAllocations(receipt)) return receipt;
    const allocations: unknown = receipt.bankAllocations;
    const { bankAllocations: _stray, ...rest } = receipt;
    const kept = Array.isArray(allocations)
      ? (allocations.filter(isAllocationRecord) as unknown as Receipt["bankAllocations"])
      : [];
    return kept && kept.length > 0 ? { ...rest, bankAllocations: kept } : rest;
  });
}

/**
 * A stored value as a data document: the record lists that older or damaged documents lack are
 * read as empty, so no view fails on them; null when the value is no object at all.
 */
export function completeDocument(value: unknown): WorkspaceData | null {
  if (!value || typeof value !== "object" || Array.isArray(value)) return null;
  const stored = value as Partial<WorkspaceData>;
  const company =
    stored.company && typeof stored.company === "object"
      ? stored.company
      : { name: "Mein Betrieb", country: "DE", businessType: "Sonstiges", filingFrequency: "monatlich" };
  return {
    ...stored,
    activePeriodId: typeof stored.activePeriodId === "string" ? stored.activePeriodId : "",
    periods: listOf(stored.periods),
    salesEntries: listOf(stored.salesEntries),
    bankTransactions: listOf(stored.bankTransactions),
    receipts: receiptsOf(stored.receipts),
    menuSplits: listOf(stored.menuSplits),
    importBatches: listOf(stored.importBatches),
    company,
  } as WorkspaceData;
}

export function purgeDemoRecords(document: WorkspaceData): WorkspaceData {
  const hasBank = !passes(noDemoRecords, document.bankTransactions, (list) =>
    list.every((booking) => !demoBankIds.has(booking.id)),
  );
  const hasReceipt = !passes(noDemoRecords, document.receipts, (list) =>
    list.every((receipt) => !demoReceiptIds.has(receipt.id)),
  );
  if (!hasBank && !hasReceipt) return document;
  return {
    ...document,
    bankTransactions: hasBank
      ? document.bankTransactions.filter((booking) => !demoBankIds.has(booking.id))
      : document.bankTransactions,
    receipts: hasReceipt ? document.receipts.filter((receipt) => !demoReceiptIds.has(receipt.id)) : document.receipts,
  };
}

/**
 * The ids of the last booking list found unique: a list made from it by putting bookings in
 * front (an import) checks only those.
 */
let lastUnique: { list: readonly BankTransaction[]; ids: Set<string> } | null = null;

function hasUniqueIds(list: readonly BankTransaction[]): boolean {
  const before = lastUnique;
  const added = before ? list.length - before.list.length : -1;
  const grown = before !== null && added >= 0 && before.list.every((booking, at) => list[added + at] === booking);
  const seen = grown ? before.ids : new Set<string>();
  const fresh = grown ? list.slice(0, added) : list;
  // Taken over by the new list (the earlier one is not asked again), or dropped with it.
  lastUnique = null;
  if (!fresh.every((booking) => !seen.has(booking.id) && Boolean(seen.add(booking.id)))) return false;
  lastUnique = { list, ids: seen };
  return true;
}

export function resolveDuplicateBankIds(document: WorkspaceData): WorkspaceData {
  if (passes(uniqueBankIds, document.bankTransactions, hasUniqueIds)) return document;
  const counts = new Map<string, number>();
  let changed = false;
  const bankTransactions = document.bankTransactions.map((booking): BankTransaction => {
    const count = (counts.get(booking.id) ?? 0) + 1;
    counts.set(booking.id, count);
    if (count === 1) return booking;
    changed = true;
    const note = booking.reviewNote ? `${booking.reviewNote} ${duplicateIdNote}` : duplicateIdNote;
    return { ...booking, id: `${booking.id}-dup-${count}`, reviewNote: note };
  });
  return changed ? { ...document, bankTransactions } : document;
}

/** The stored document as the workspace holds it. */
export function prepareStoredDocument(value: unknown): WorkspaceData | null {
  const document = completeDocument(value);
  return document ? normalizeWorkspaceData(resolveDuplicateBankIds(purgeDemoRecords(document))) : null;
}

/**
 * Whether the load steps repaired what is stored (demo records dropped, repeated booking ids
 * renamed, receipts confirmed): then the prepared document is written back. What they only derive
 * is derived again at every read and needs no write.
 */
export function loadStepsRepaired(stored: unknown, prepared: WorkspaceData): boolean {
  const raw = (stored ?? {}) as { bankTransactions?: unknown; receipts?: unknown };
  const bookings = Array.isArray(raw.bankTransactions) ? raw.bankTransactions : [];
  const receipts = Array.isArray(raw.receipts) ? raw.receipts : [];
  // The stored lists themselves: nothing was replaced.
  if (bookings === prepared.bankTransactions && receipts === prepared.receipts) return false;
  if (bookings.length !== prepared.bankTransactions.length || receipts.length !== prepared.receipts.length) return true;
  const field = (entry: unknown, name: string) =>
    entry && typeof entry === "object" ? (entry as Record<string, unknown>)[name] : undefined;
  return (
    prepared.bankTransactions.some((booking, index) => field(bookings[index], "id") !== booking.id) ||
    prepared.receipts.some((receipt, index) => field(receipts[index], "status") !== receipt.status)
  );
}

const euro = "-?[\\d.]+,\\d{2}[\\s\\u00a0]€";
const statusNotePatterns: readonly RegExp[] = [
  new RegExp(`\\d+ Beleg\\(e\\) zugeordnet\\. Summe ${euro} passt zur Bankbuchung\\.`, "g"),
  /\d+ Beleg\(e\) zugeordnet\. Summe passt, aber mindestens ein Beleg ist noch nicht geprüft\./g,
  new RegExp(`\\d+ Beleg\\(e\\) zugeordnet: ${euro} von ${euro}\\. Rest\\/Differenz ${euro}\\.`, "g"),
  new RegExp(noReceiptReviewNote.replace(/[.*+?^${}()|[\]\\]/g, "\\$&"), "g"),
];

/** A booking note without the status sentences the reconciliation writes. */
function withoutStatusNotes(note: string | undefined): string {
  let text = note ?? "";
  for (const pattern of statusNotePatterns) text = text.replace(pattern, " ");
  return text.replace(/\s+/g, " ").trim();
}

function qualifies(receipt: Receipt, rates?: readonly number[]): boolean {
  return (
    receipt.status === "new" &&
    Boolean(receipt.bankTransactionId) &&
    (receipt.note ?? "").includes(confirmedSumNote) &&
    Boolean(receipt.supplier?.trim()) &&
    Boolean(receipt.invoiceDate) &&
    receipt.grossAmount > 0 &&
    confirmedStatus(receipt, rates) === "checked"
  );
}

/**
 * Once after loading, on a prepared document: older linked receipts whose note says the sum
 * matches become "checked" when their booking is outgoing and balanced within 1 euro. A receipt
 * of a locked month, or linked to a booking of a locked month, is never changed. No audit entry
 * is written.
 */
export function autoCheckConfirmedReceipts(document: WorkspaceData): WorkspaceData {
  // Most documents hold no such receipt: then no list is walked twice or copied.
  if (!document.receipts.some((receipt) => qualifies(receipt))) return normalizeWorkspaceData(document);
  const locked = new Set(document.periods.filter(isPeriodLocked).map((period) => period.id));
  const bookings = new Map(document.bankTransactions.map((booking) => [booking.id, booking]));
  let changed = false;
  const receipts = document.receipts.map((receipt) => {
    if (!qualifies(receipt, receiptRatesOfPeriod(document, receipt.periodId)) || locked.has(receipt.periodId))
      return receipt;
    const booking = bookings.get(receipt.bankTransactionId as string);
    if (!booking || !(booking.amount < 0) || locked.has(booking.periodId)) return receipt;
    if (reconcileTransaction(booking, document.receipts).delta > 1) return receipt;
    changed = true;
    return { ...receipt, status: "checked" };
  });
  if (!changed) return normalizeWorkspaceData(resolveDuplicateBankIds(document));
  // Only the bookings of the receipts this step checked are recomputed; their notes keep what
  // earlier steps and the user wrote.
  const touched = new Set<string>();
  receipts.forEach((receipt, index) => {
    if (receipt === document.receipts[index]) return;
    if (receipt.bankTransactionId) touched.add(receipt.bankTransactionId);
    for (const entry of receipt.bankAllocations ?? []) touched.add(entry.bankTransactionId);
  });
  const bankTransactions = document.bankTransactions.map((booking) => {
    if (!touched.has(booking.id) || locked.has(booking.periodId)) return booking;
    const [recomputed] = recomputeOutgoingStatuses([booking], receipts);
    if (recomputed === booking) return booking;
    const kept = withoutStatusNotes(booking.reviewNote);
    const reviewNote = [recomputed.reviewNote, kept].filter(Boolean).join(" ");
    return reviewNote ? { ...recomputed, reviewNote } : recomputed;
  });
  const next = { ...document, receipts, bankTransactions };
  return normalizeWorkspaceData(resolveDuplicateBankIds(next));
}
