// Scores for receipt-to-booking pairs and the candidates of the automatic assignment.
// Amounts are compared in whole cents. Only pairs within 1 euro can reach the score threshold
// (the supplier gives at most 40 points), so candidates are looked up by amount before any
// supplier comparison.

import { openReceiptAmount } from "./allocation";
import { BitParallelPattern, bitParallelPatternLimit, levenshteinDistance } from "./levenshtein";
import { amountInCents } from "./money";
import type { BankTransaction, MatchCandidate, Receipt } from "./records";

export const matchScoreThreshold = 55;

/** The largest difference, in cents, at which amounts count as nearly equal. */
export const nearAmountCents = 100;

export const supplierStopWords: readonly string[] = [
  "ag",
  "eg",
  "ev",
  "kg",
  "ohg",
  "ug",
  "gbr",
  "gmbh",
  "mbh",
  "co",
  "und",
  "the",
  "deutschland",
  "germany",
  "metzgerei",
  "baeckerei",
  "bäckerei",
  "getraenke",
  "getränke",
  "handel",
  "service",
  "services",
  "rechnung",
  "rechn",
  "datum",
  "ref",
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

/** Bank exports sometimes spell umlauts as a letter and a combining mark; compose them first. */
function composed(text: string): string {
  const value = String(text ?? "");
  return /[\u0300-\u036f]/.test(value) ? value.normalize("NFC") : value;
}

export function supplierWords(text: string): Set<string> {
  const words = composed(text)
    .toLowerCase()
    .replace(/[^a-z0-9äöüß ]/g, " ")
    .split(/ +/)
    .filter((word) => word.length > 2);
  return new Set(words);
}

function keyWordsOf(words: ReadonlySet<string>): Set<string> {
  const keys = new Set<string>();
  for (const word of words) {
    const key = spellOutUmlauts(word);
    if (key.length > 2 && !/^\d+$/.test(key) && !stopWords.has(key)) keys.add(key);
  }
  return keys;
}

export function supplierKeyWords(text: string): Set<string> {
  return keyWordsOf(supplierWords(text));
}

export function foldedLetters(text: string): string {
  return spellOutUmlauts(composed(text).toLowerCase()).replace(/[^a-z0-9]/g, "");
}

/** The words, key words and folded letters of a text, computed once per text. */
interface TextFeatures {
  words: ReadonlySet<string>;
  keys: ReadonlySet<string>;
  folded: string;
}

const featureCacheLimit = 20_000;
const featureCache = new Map<string, TextFeatures>();

function featuresOf(text: string): TextFeatures {
  let features = featureCache.get(text);
  if (!features) {
    if (featureCache.size >= featureCacheLimit) featureCache.clear();
    const words = supplierWords(text);
    features = { words, keys: keyWordsOf(words), folded: foldedLetters(text) };
    featureCache.set(text, features);
  }
  return features;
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

/**
 * Best likeness of the supplier to a window of the booking text of nearly the same length,
 * walking window lengths, then start positions, and stopping at the first likeness of 0.92.
 * For suppliers of up to 32 characters one bit-parallel pass per start position gives the
 * distances of all window lengths at once.
 */
export function windowSimilarity(supplier: string, text: string): number {
  if (supplier.length < 6 || text.length < 6) return 0;
  if (text.includes(supplier)) return 1;
  const shortest = Math.max(6, supplier.length - 2);
  const longest = Math.min(text.length, supplier.length + 2);
  if (shortest > longest) return 0;

  const starts = text.length - shortest + 1;
  const span = longest - shortest + 1;
  // distances[start * span + (length - shortest)]
  const distances = new Int32Array(starts * span);
  if (supplier.length <= bitParallelPatternLimit) {
    const pattern = new BitParallelPattern(supplier);
    const prefixes = new Int32Array(longest + 1);
    for (let start = 0; start < starts; start += 1) {
      const count = Math.min(longest, text.length - start);
      pattern.distancesToPrefixes(text, start, count, prefixes);
      for (let length = shortest; length <= count; length += 1)
        distances[start * span + length - shortest] = prefixes[length];
    }
  } else {
    for (let start = 0; start < starts; start += 1) {
      for (let length = shortest; length <= longest && start + length <= text.length; length += 1) {
        distances[start * span + length - shortest] = levenshteinDistance(supplier, text.slice(start, start + length));
      }
    }
  }

  let best = 0;
  for (let length = shortest; length <= longest; length += 1) {
    const longer = Math.max(supplier.length, length);
    for (let start = 0; start + length <= text.length; start += 1) {
      const similarity = 1 - distances[start * span + length - shortest] / longer;
      if (similarity > best) best = similarity;
      if (best >= windowStopSimilarity) return best;
    }
  }
  return best;
}

/** The likeness thresholds that scores and certainty read, ascending. */
const similarityThresholds = [0.4, 0.6, 0.78, 0.9];

function similarityOf(supplier: TextFeatures, text: TextFeatures): number {
  const shares = Math.max(shareOf(supplier.words, text.words), shareOf(supplier.keys, text.keys));
  if (shares >= 1) return 1;
  return Math.max(shares, windowSimilarity(supplier.folded, text.folded));
}

/** The folded supplier as a bit-parallel pattern, when it is long enough for the window measure. */
const patternCache = new Map<string, BitParallelPattern | null>();

function patternOf(folded: string): BitParallelPattern | null {
  let pattern = patternCache.get(folded);
  if (pattern === undefined) {
    if (patternCache.size >= featureCacheLimit) patternCache.clear();
    pattern = folded.length >= 6 && folded.length <= bitParallelPatternLimit ? new BitParallelPattern(folded) : null;
    patternCache.set(folded, pattern);
  }
  return pattern;
}

/**
 * A likeness that falls on the same side of every threshold as `similarityOf`, for scoring. The
 * window measure is skipped when the word shares already pass every threshold, or when no window
 * can reach the next threshold above them: a window of length L differs from the supplier s in
 * at least the best substring distance d, so its likeness is at most 1 - d / (|s| + 2).
 * Thresholds below `lowestThreshold` are left out where the caller needs none of them.
 */
function similarityForScoring(supplier: TextFeatures, text: TextFeatures, lowestThreshold: number): number {
  const shares = Math.max(shareOf(supplier.words, text.words), shareOf(supplier.keys, text.keys));
  const next = similarityThresholds.find((threshold) => threshold >= lowestThreshold && threshold > shares);
  if (next === undefined) return shares;
  const pattern = patternOf(supplier.folded);
  if (pattern && text.folded.length >= 6) {
    const bound = 1 - pattern.bestSubstringDistance(text.folded) / (supplier.folded.length + 2);
    if (bound < next) return shares;
  }
  return Math.max(shares, windowSimilarity(supplier.folded, text.folded));
}

export function supplierSimilarity(
  receipt: Pick<Receipt, "supplier">,
  booking: Pick<BankTransaction, "bookingText" | "partner">,
): number {
  return similarityOf(featuresOf(receipt.supplier ?? ""), featuresOf(bookingTextOf(booking)));
}

function isSureByFeatures(supplier: TextFeatures, text: TextFeatures, similarity: number): boolean {
  if (similarity >= 0.78) return true;
  if (supplier.keys.size === 0 || text.keys.size === 0) return false;
  const shared = [...supplier.keys].filter((word) => text.keys.has(word));
  if (shared.length >= 2) return true;
  return supplier.keys.size === 1 && shared.length === 1 && shared[0].length >= 5;
}

export function isSupplierSure(
  booking: Pick<BankTransaction, "bookingText" | "partner">,
  receipt: Pick<Receipt, "supplier">,
  similarity: number,
): boolean {
  return isSureByFeatures(featuresOf(receipt.supplier ?? ""), featuresOf(bookingTextOf(booking)), similarity);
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
export function scoreReceiptMatch(
  booking: MatchBooking,
  receipt: MatchReceipt,
  amount = receipt.grossAmount,
): MatchCandidate {
  return scoreWithSimilarity(booking, receipt, amount, supplierSimilarity(receipt, booking));
}

/**
 * The lowest likeness threshold that can change a kept candidate: with unequal amounts a pair is
 * kept only from 0.6 on, so the warning below 0.4 never reaches a kept candidate.
 */
function lowestThresholdFor(deltaCents: number): number {
  return deltaCents === 0 ? 0.4 : 0.6;
}

/** The candidate as `scoreReceiptMatch` gives it, for pairs whose score is kept. */
function scoreForRanking(booking: MatchBooking, receipt: MatchReceipt, amount: number): MatchCandidate {
  const lowest = lowestThresholdFor(amountDeltaCents(booking, amount));
  const similarity = similarityForScoring(
    featuresOf(receipt.supplier ?? ""),
    featuresOf(bookingTextOf(booking)),
    lowest,
  );
  return scoreWithSimilarity(booking, receipt, amount, similarity);
}

/** The best kept proposal among the open receipts of the booking's month, or nothing. */
export function bestReceiptForTransaction(
  booking: MatchBooking,
  receipts: readonly MatchReceipt[],
): MatchCandidate | undefined {
  let best: MatchCandidate | undefined;
  for (const receipt of receipts) {
    if (receipt.periodId !== booking.periodId) continue;
    const open = openReceiptAmount(receipt);
    if (!(open > 0) || amountDeltaCents(booking, open) > nearAmountCents) continue;
    const candidate = scoreForRanking(booking, receipt, open);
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

/** Open receipts per month, sorted by open cents, for lookups within 1 euro of an amount. */
class OpenReceiptIndex {
  private readonly byPeriod = new Map<string, OpenReceipt[]>();

  constructor(readonly entries: readonly OpenReceipt[]) {
    for (const entry of entries) {
      const list = this.byPeriod.get(entry.receipt.periodId) ?? [];
      list.push(entry);
      this.byPeriod.set(entry.receipt.periodId, list);
    }
    for (const list of this.byPeriod.values()) list.sort((a, b) => a.openCents - b.openCents || a.index - b.index);
  }

  /** The receipts of the month whose open amount lies within 1 euro of the cents, in list order. */
  near(periodId: string, cents: number): OpenReceipt[] {
    const list = this.byPeriod.get(periodId);
    if (!list) return [];
    let low = 0;
    let high = list.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (list[middle].openCents < cents - nearAmountCents) low = middle + 1;
      else high = middle;
    }
    const found: OpenReceipt[] = [];
    for (let at = low; at < list.length && list[at].openCents <= cents + nearAmountCents; at += 1) found.push(list[at]);
    return found.sort((a, b) => a.index - b.index);
  }
}

function openReceiptEntries(
  receipts: readonly MatchReceipt[],
  keep: (receipt: MatchReceipt) => boolean,
): OpenReceipt[] {
  const entries: OpenReceipt[] = [];
  receipts.forEach((receipt, index) => {
    if (!keep(receipt)) return;
    const open = openReceiptAmount(receipt);
    if (open > 0) entries.push({ index, receipt, open, openCents: amountInCents(open) });
  });
  return entries;
}

/**
 * `bestReceiptForTransaction` for many bookings at once, by booking id; receipts are looked up
 * by amount, so the work grows with the bookings times the receipts near each amount.
 */
export function bestReceiptsByTransaction(
  bookings: readonly MatchBooking[],
  receipts: readonly MatchReceipt[],
): Map<string, MatchCandidate> {
  const index = new OpenReceiptIndex(openReceiptEntries(receipts, () => true));
  const proposals = new Map<string, MatchCandidate>();
  for (const booking of bookings) {
    let best: MatchCandidate | undefined;
    for (const { receipt, open } of index.near(booking.periodId, Math.abs(amountInCents(booking.amount)))) {
      const candidate = scoreForRanking(booking, receipt, open);
      if (candidate.score >= matchScoreThreshold && (!best || candidate.score > best.score)) best = candidate;
    }
    if (best) proposals.set(booking.id, best);
  }
  return proposals;
}

/** An amount of a month, as the amount keys count it. */
export interface MonthAmount {
  periodId: string;
  amount: number;
}

/**
 * The amounts that tell whether an amount is the only one of its month, when they are not the
 * given bookings' amounts and the receipts' open amounts (records an earlier run settled).
 */
export interface CountedAmounts {
  bookings: readonly MonthAmount[];
  receipts: readonly MonthAmount[];
}

/**
 * Candidates of the automatic assignment, best first, with the amount difference and whether the
 * pair may be assigned without asking. A booking or receipt may appear in several candidates.
 */
export function autoAssignCandidates(
  bookings: readonly MatchBooking[],
  receipts: readonly MatchReceipt[],
  counted?: CountedAmounts,
): MatchCandidate[] {
  const openReceipts = openReceiptEntries(receipts, (receipt) => receipt.status !== "not_deductible");
  const outgoing = bookings.filter((booking) => booking.amount < 0 && booking.status !== "ignored");

  const keyOf = (entry: MonthAmount) => amountKey(entry.periodId, entry.amount);
  const bookingKeys = countKeys((counted?.bookings ?? outgoing).map(keyOf));
  const receiptKeys = countKeys(
    counted ? counted.receipts.map(keyOf) : openReceipts.map(({ receipt, open }) => amountKey(receipt.periodId, open)),
  );
  const index = new OpenReceiptIndex(openReceipts);

  const candidates: MatchCandidate[] = [];
  for (const booking of outgoing) {
    const bookingCents = Math.abs(amountInCents(booking.amount));
    const near = index.near(booking.periodId, bookingCents);
    if (near.length === 0) continue;
    const key = amountKey(booking.periodId, booking.amount);
    const keyIsUnique = bookingKeys.get(key) === 1 && receiptKeys.get(key) === 1;
    const textFeatures = featuresOf(bookingTextOf(booking));
    for (const { receipt, open, openCents } of near) {
      const deltaCents = Math.abs(bookingCents - openCents);
      const supplierFeatures = featuresOf(receipt.supplier ?? "");
      const similarity = similarityForScoring(supplierFeatures, textFeatures, lowestThresholdFor(deltaCents));
      const candidate = scoreWithSimilarity(booking, receipt, open, similarity);
      if (candidate.score < matchScoreThreshold) continue;
      const unique = deltaCents === 0 && keyIsUnique;
      const sure = isSureByFeatures(supplierFeatures, textFeatures, similarity);
      const nearAndSure = deltaCents <= nearAmountCents && sure;
      const warnings = unique
        ? candidate.warnings.filter((text) => text !== "Lieferant nicht sicher")
        : candidate.warnings;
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
