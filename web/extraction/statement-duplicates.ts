import { amountInCents, roundToCents } from "../accounting/money";
import type { BankTransaction } from "../accounting/records";
import { bookingTypeWords, cleanStatementBookingText } from "./statement-booking-text";
import { alnumKey, fold, sameCents } from "./statement-line-text";

// Bookings of a statement that are already stored: in the preview, and again when importing.

/** The booking text as the import read it; an edited booking keeps it for the duplicate rule. */
function importedText(transaction: BankTransaction): string {
  return String(transaction.importedBookingText ?? transaction.bookingText ?? "");
}

function previewDuplicateKey(transaction: BankTransaction): string {
  const text = importedText(transaction)
    .toLowerCase()
    .replace(/[^a-z0-9]/g, "");
  return `${transaction.date}|${text}|${roundToCents(transaction.amount).toFixed(2)}`;
}

function wordSet(transaction: BankTransaction): Set<string> {
  const text = [importedText(transaction), transaction.partner, transaction.reference]
    .map((part) => part ?? "")
    .join(" ");
  return new Set(
    alnumKey(text)
      .split(" ")
      .filter((entry) => entry.length > 2),
  );
}

export function wordSetSimilarity(a: ReadonlySet<string>, b: ReadonlySet<string>): number {
  if (a.size === 0 || b.size === 0) return 0;
  let common = 0;
  for (const entry of a) if (b.has(entry)) common += 1;
  return common / (a.size + b.size - common);
}

export function findSimilarTransaction(
  transaction: BankTransaction,
  stored: readonly BankTransaction[],
): BankTransaction | undefined {
  const words = wordSet(transaction);
  return stored.find(
    (candidate) =>
      candidate.periodId === transaction.periodId &&
      candidate.date === transaction.date &&
      sameCents(candidate.amount, transaction.amount) &&
      wordSetSimilarity(words, wordSet(candidate)) >= 0.9,
  );
}

export class DuplicateFinder {
  private readonly byKey = new Map<string, BankTransaction>();

  constructor(private readonly stored: readonly BankTransaction[]) {
    for (const transaction of stored) this.byKey.set(previewDuplicateKey(transaction), transaction);
  }

  find(transaction: BankTransaction): BankTransaction | undefined {
    return this.byKey.get(previewDuplicateKey(transaction)) ?? findSimilarTransaction(transaction, this.stored);
  }
}

/** Date, amount and text as the import read them, so an edited booking still matches its file row. */
function storedDuplicateKey(transaction: BankTransaction): string {
  const text = fold(cleanStatementBookingText(importedText(transaction))).replace(/[^a-z0-9]/g, "");
  const date = typeof transaction.importedDate === "string" ? transaction.importedDate : transaction.date;
  const amount =
    typeof transaction.importedAmount === "number" && Number.isFinite(transaction.importedAmount)
      ? transaction.importedAmount
      : transaction.amount;
  return `${date}|${amountInCents(amount)}|${text}`;
}

/**
 * True when two bookings of one day and amount name the same payment in the words of different
 * files (the bank's CSV, its statement PDF): leaving out the booking types, the words of the one
 * with fewer nearly all among the other's.
 */
function sameWordsAs(a: ReadonlySet<string>, b: ReadonlySet<string>): boolean {
  const own = (set: ReadonlySet<string>) => [...set].filter((entry) => !bookingTypeWords.has(entry));
  const [left, right] = [own(a), own(b)];
  const [fewer, more] = left.length <= right.length ? [left, new Set(right)] : [right, new Set(left)];
  // A text of booking types alone ("Kartenzahlung"): one word in common.
  if (fewer.length === 0) return [...a].some((entry) => b.has(entry));
  let common = 0;
  for (const entry of fewer) if (more.has(entry)) common += 1;
  return common >= fewer.length * 0.75;
}

/**
 * Drops new bookings already stored from an earlier import: of the same file (date, amount and
 * text as read), or of another file of the same account whose texts are laid out otherwise. Each
 * stored booking stands for one new booking, so twin payments stay as many as the file has.
 */
export function removeStoredStatementDuplicates(
  transactions: readonly BankTransaction[],
  stored: readonly BankTransaction[],
  periodId?: string,
): { transactions: BankTransaction[]; skipped: number } {
  const byKey = new Map<string, BankTransaction[]>();
  for (const transaction of stored) {
    if (transaction.importSource !== "statement_pdf") continue;
    if (periodId && transaction.periodId !== periodId) continue;
    const key = storedDuplicateKey(transaction);
    const same = byKey.get(key);
    if (same) same.push(transaction);
    else byKey.set(key, [transaction]);
  }
  const taken = new Set<BankTransaction>();
  const open: BankTransaction[] = [];
  for (const transaction of transactions) {
    const match = byKey.get(storedDuplicateKey(transaction))?.find((candidate) => !taken.has(candidate));
    if (match) taken.add(match);
    else open.push(transaction);
  }
  // Of the rest, a stored booking of the same day and amount in other words.
  const byDay = new Map<string, BankTransaction[]>();
  if (open.length > 0) {
    for (const list of byKey.values()) {
      for (const candidate of list) {
        if (taken.has(candidate)) continue;
        const day = dayAndCents(candidate);
        const same = byDay.get(day);
        if (same) same.push(candidate);
        else byDay.set(day, [candidate]);
      }
    }
  }
  const words = new Map<BankTransaction, Set<string>>();
  const wordsOf = (transaction: BankTransaction) => {
    let set = words.get(transaction);
    if (!set) words.set(transaction, (set = wordSet(transaction)));
    return set;
  };
  const fresh = new Set<BankTransaction>();
  for (const transaction of open) {
    const match = byDay
      .get(dayAndCents(transaction))
      ?.find((candidate) => !taken.has(candidate) && sameWordsAs(wordsOf(transaction), wordsOf(candidate)));
    if (match) taken.add(match);
    else fresh.add(transaction);
  }
  const kept = transactions.filter((transaction) => fresh.has(transaction));
  return { transactions: kept, skipped: transactions.length - kept.length };
}

function dayAndCents(transaction: BankTransaction): string {
  return storedDuplicateKey(transaction).split("|", 2).join("|");
}
