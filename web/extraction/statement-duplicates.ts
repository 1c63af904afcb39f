import { amountInCents, roundToCents } from "../accounting/money";
import type { BankTransaction } from "../accounting/records";
import { cleanStatementBookingText } from "./statement-booking-text";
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

/** Drops new bookings already stored from an earlier import of the same statement. */
export function removeStoredStatementDuplicates(
  transactions: readonly BankTransaction[],
  stored: readonly BankTransaction[],
  periodId?: string,
): { transactions: BankTransaction[]; skipped: number } {
  const storedCounts = new Map<string, number>();
  for (const transaction of stored) {
    if (transaction.importSource !== "statement_pdf") continue;
    if (periodId && transaction.periodId !== periodId) continue;
    const key = storedDuplicateKey(transaction);
    storedCounts.set(key, (storedCounts.get(key) ?? 0) + 1);
  }
  const running = new Map<string, number>();
  const kept: BankTransaction[] = [];
  let skipped = 0;
  for (const transaction of transactions) {
    const key = storedDuplicateKey(transaction);
    const count = (running.get(key) ?? 0) + 1;
    running.set(key, count);
    if (count > (storedCounts.get(key) ?? 0)) kept.push(transaction);
    else skipped += 1;
  }
  return { transactions: kept, skipped };
}
