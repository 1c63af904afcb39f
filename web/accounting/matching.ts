// Scores for receipt-to-booking pairs and the candidates of the automatic assignment.
// Amounts are compared in whole cents. Only pairs within 1 euro can reach the score threshold
// (the supplier gives at most 40 points), so candidates are looked up by amount before any
// supplier comparison.

import { openReceiptAmount } from "./allocation";
import { levenshteinDistance } from "./levenshtein";
import { amountInCents } from "./money";
import type { BankTransaction, MatchCandidate, Receipt } from "./records";

export const matchScoreThreshold = 55;

/** The largest difference, in cents, at which amounts count as nearly equal. */
export const nearAmountCents = 100;

export const supplierStopWords: readonly string[] = [
  "ag", "eg", "ev", "kg", "ohg", "ug", "gbr", "gmbh", "mbh", "co", "und", "the", "deutschland", "germany",
  "metzgerei", "baeckerei", "bäckerei", "getraenke", "getränke", "handel", "service", "services", "rechnung",
  "rechn", "datum", "ref",
];
const stopWords = new Set(supplierStopWords);

type MatchBooking = Pick<BankTransaction, "id" | "periodId" | "date" | "bookingText" | "partner" | "amount" | "status">;
type MatchReceipt = Pick<
  Receipt,
  "id" | "periodId" | "supplier" | "invoiceDate" | "grossAmount" | "status" | "bankAllocations" | "bankTransactionId"
>;

function spellOutUmlauts(text: string): string {
  return text.replace(/ß/g, "ss").replace(/ä/g, "ae").replace(/ö/g, "oe").replace(/ü/g, "ue");
}

export function supplierWords(text: string): Set<string> {
  const words = (text ?? "")
    .toLowerCase()
    .replace(/[^a-z0-9äöüß ]/g, " ")
    .split(/ +/)
    .filter((word) => word.length > 2);
  return new Set(words);
}

export function supplierKeyWords(text: string): Set<string> {
  const keys = new Set<string>();
  for (const word of supplierWords(text)) {
    const key = spellOutUmlauts(word);
    if (key.length > 2 && !/^\d+$/.test(key) && !stopWords.has(key)) keys.add(key);
  }
  return keys;
}

export function foldedLetters(text: string): string {
  return spellOutUmlauts((text ?? "").toLowerCase()).replace(/[^a-z0-9]/g, "");
}

function bookingTextOf(booking: Pick<BankTransaction, "bookingText" | "partner">): string {
  return `${booking.bookingText ?? ""} ${booking.partner ?? ""}`;
}

function shareOf(supplier: ReadonlySet<string>, text: ReadonlySet<string>): number {
  if (supplier.size === 0 || text.size === 0) return 0;
  let shared = 0;
  for (const word of supplier) if (text.has(word)) shared += 1;
  return shared / supplier.size;
}

const windowStopSimilarity = 0.92;

/** Best likeness of the supplier to a window of the booking text of nearly the same length. */
export function windowSimilarity(supplier: string, text: string): number {
  if (supplier.length < 6 || text.length < 6) return 0;
  if (text.includes(supplier)) return 1;
  let best = 0;
  const shortest = Math.max(6, supplier.length - 2);
  const longest = Math.min(text.length, supplier.length + 2);
  for (let length = shortest; length <= longest; length += 1) {
    for (let start = 0; start + length <= text.length; start += 1) {
      const window = text.slice(start, start + length);
      const similarity = 1 - levenshteinDistance(supplier, window) / Math.max(supplier.length, length);
      if (similarity > best) best = similarity;
      if (best >= windowStopSimilarity) return best;
    }
  }
  return best;
}

export function supplierSimilarity(
  receipt: Pick<Receipt, "supplier">,
  booking: Pick<BankTransaction, "bookingText" | "partner">,
): number {
  const supplier = receipt.supplier ?? "";
  const text = bookingTextOf(booking);
  const wordShare = shareOf(supplierWords(supplier), supplierWords(text));
  const keyShare = shareOf(supplierKeyWords(supplier), supplierKeyWords(text));
  if (wordShare >= 1 || keyShare >= 1) return 1;
  return Math.max(wordShare, keyShare, windowSimilarity(foldedLetters(supplier), foldedLetters(text)));
}

export function isSupplierSure(
  booking: Pick<BankTransaction, "bookingText" | "partner">,
  receipt: Pick<Receipt, "supplier">,
  similarity: number,
): boolean {
  if (similarity >= 0.78) return true;
  const supplierKeys = supplierKeyWords(receipt.supplier ?? "");
  const textKeys = supplierKeyWords(bookingTextOf(booking));
  if (supplierKeys.size === 0 || textKeys.size === 0) return false;
  const shared = [...supplierKeys].filter((word) => textKeys.has(word));
  if (shared.length >= 2) return true;
  return supplierKeys.size === 1 && shared.length === 1 && shared[0].length >= 5;
}

function calendarDay(value: unknown): number | undefined {
  const match = /^(\d{4})-(\d{2})-(\d{2})/.exec(typeof value === "string" ? value.trim() : "");
  if (!match) return undefined;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  const time = Date.UTC(year, month - 1, day);
  const date = new Date(time);
  if (date.getUTCFullYear() !== year || date.getUTCMonth() !== month - 1 || date.getUTCDate() !== day) return undefined;
  return time;
}

/** Whole days between two ISO dates; 999 when either cannot be read. */
export function daysBetween(a: unknown, b: unknown): number {
  const first = calendarDay(a);
  const second = calendarDay(b);
  if (first === undefined || second === undefined) return 999;
  return Math.abs(Math.round((first - second) / 86_400_000));
}

/** Cents between the booking's amount without sign and the compared amount. */
function amountDeltaCents(booking: Pick<BankTransaction, "amount">, amount: number): number {
  return Math.abs(Math.abs(amountInCents(booking.amount)) - amountInCents(amount));
}

function scoreWithSimilarity(
  booking: MatchBooking,
  receipt: MatchReceipt,
  amount: number,
  similarity: number,
): MatchCandidate {
  let score = 0;
  const reasons: string[] = [];
  const warnings: string[] = [];

  const deltaCents = amountDeltaCents(booking, amount);
  if (deltaCents === 0) {
    score += 60;
    reasons.push("Betrag gleich");
  } else if (deltaCents <= nearAmountCents) {
    score += 40;
    reasons.push("Betrag fast gleich");
  } else {
    warnings.push("Abweichender Betrag");
  }

  if (similarity >= 0.9) {
    score += 40;
    reasons.push("Lieferant sehr ähnlich zum Buchungstext");
  } else if (similarity >= 0.6) {
    score += 25;
    reasons.push("Lieferant ähnlich zum Buchungstext");
  } else if (similarity < 0.4) {
    warnings.push("Lieferant nicht sicher");
  }

  const days = daysBetween(booking.date, receipt.invoiceDate);
  if (days <= 3) reasons.push("Datum in der Nähe");
  else if (days <= 10) reasons.push("Datum plausibel");
  else reasons.push("Rechnungsdatum abweichend");

  return { transactionId: booking.id, receiptId: receipt.id, score, reasons, warnings };
}

/** The score of a pair; `amount` is what the booking is compared with (usually the open amount). */
export function scoreReceiptMatch(booking: MatchBooking, receipt: MatchReceipt, amount = receipt.grossAmount): MatchCandidate {
  return scoreWithSimilarity(booking, receipt, amount, supplierSimilarity(receipt, booking));
}

/** The best kept proposal among the open receipts of the booking's month, or nothing. */
export function bestReceiptForTransaction(booking: MatchBooking, receipts: readonly MatchReceipt[]): MatchCandidate | undefined {
  let best: MatchCandidate | undefined;
  for (const receipt of receipts) {
    if (receipt.periodId !== booking.periodId) continue;
    const open = openReceiptAmount(receipt);
    if (!(open > 0) || amountDeltaCents(booking, open) > nearAmountCents) continue;
    const candidate = scoreReceiptMatch(booking, receipt, open);
    if (candidate.score >= matchScoreThreshold && (!best || candidate.score > best.score)) best = candidate;
  }
  return best;
}

/** Period and amount without sign, as "2026-01:12.50". */
export function amountKey(periodId: string, amount: number): string {
  const cents = Math.abs(amountInCents(amount));
  return `${periodId}:${Math.floor(cents / 100)}.${String(cents % 100).padStart(2, "0")}`;
}

interface OpenReceipt {
  index: number;
  receipt: MatchReceipt;
  open: number;
  openCents: number;
}

function countKeys(keys: readonly string[]): Map<string, number> {
  const counts = new Map<string, number>();
  for (const key of keys) counts.set(key, (counts.get(key) ?? 0) + 1);
  return counts;
}

/** First index in a list sorted by `openCents` whose value is at least `cents`. */
function lowerBound(list: readonly OpenReceipt[], cents: number): number {
  let low = 0;
  let high = list.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (list[middle].openCents < cents) low = middle + 1;
    else high = middle;
  }
  return low;
}

/**
 * Candidates of the automatic assignment, best first, with the amount difference and whether the
 * pair may be assigned without asking. A booking or receipt may appear in several candidates.
 */
export function autoAssignCandidates(
  bookings: readonly MatchBooking[],
  receipts: readonly MatchReceipt[],
): MatchCandidate[] {
  const openReceipts: OpenReceipt[] = [];
  receipts.forEach((receipt, index) => {
    if (receipt.status === "not_deductible") return;
    const open = openReceiptAmount(receipt);
    if (open > 0) openReceipts.push({ index, receipt, open, openCents: amountInCents(open) });
  });
  const outgoing = bookings.filter((booking) => booking.amount < 0 && booking.status !== "ignored");

  const bookingKeys = countKeys(outgoing.map((booking) => amountKey(booking.periodId, booking.amount)));
  const receiptKeys = countKeys(openReceipts.map(({ receipt, open }) => amountKey(receipt.periodId, open)));

  const byPeriod = new Map<string, OpenReceipt[]>();
  for (const entry of openReceipts) {
    const list = byPeriod.get(entry.receipt.periodId) ?? [];
    list.push(entry);
    byPeriod.set(entry.receipt.periodId, list);
  }
  for (const list of byPeriod.values()) list.sort((a, b) => a.openCents - b.openCents || a.index - b.index);

  const candidates: MatchCandidate[] = [];
  for (const booking of outgoing) {
    const list = byPeriod.get(booking.periodId);
    if (!list) continue;
    const bookingCents = Math.abs(amountInCents(booking.amount));
    const near: OpenReceipt[] = [];
    for (let at = lowerBound(list, bookingCents - nearAmountCents); at < list.length; at += 1) {
      if (list[at].openCents > bookingCents + nearAmountCents) break;
      near.push(list[at]);
    }
    near.sort((a, b) => a.index - b.index);

    const key = amountKey(booking.periodId, booking.amount);
    const keyIsUnique = bookingKeys.get(key) === 1 && receiptKeys.get(key) === 1;
    for (const { receipt, open, openCents } of near) {
      const deltaCents = Math.abs(bookingCents - openCents);
      const similarity = supplierSimilarity(receipt, booking);
      const candidate = scoreWithSimilarity(booking, receipt, open, similarity);
      if (candidate.score < matchScoreThreshold) continue;
      const unique = deltaCents === 0 && keyIsUnique;
      const sure = isSupplierSure(booking, receipt, similarity);
      const nearAndSure = deltaCents <= nearAmountCents && sure;
      const warnings = unique ? candidate.warnings.filter((text) => text !== "Lieferant nicht sicher") : candidate.warnings;
      const reasons = [...candidate.reasons];
      if (unique && !sure) reasons.push("Einziger gleicher Betrag im Monat");
      if (nearAndSure && deltaCents > 0) reasons.push("Fast gleicher Betrag mit sicherem Lieferanten");
      candidates.push({
        ...candidate,
        reasons,
        warnings,
        amountDelta: deltaCents / 100,
        autoAssignable: ((deltaCents === 0 && (sure || unique)) || nearAndSure) && warnings.length === 0,
      });
    }
  }
  // Stable sort: equal pairs keep the booking-then-receipt order in which they were made.
  return candidates.sort((a, b) => b.score - a.score || (a.amountDelta ?? 0) - (b.amountDelta ?? 0));
}
