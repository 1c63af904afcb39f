// Ranked fuzzy search over list rows, tolerant of umlaut spellings, word order and small typos.

import { levenshteinDistance } from "./levenshtein";
import type { SearchResult } from "./records";

/** The lowest score a row needs to be listed. */
export const searchScoreThreshold = 55;

/** Removes the combining marks left by canonical decomposition. */
export function stripDiacritics(text: string): string {
  return text.normalize("NFD").replace(/[\u0300-\u036f]/g, "");
}

/** Lower case, umlauts spelled out, other diacritics dropped, other characters as single blanks. */
export function normalizeSearchText(text: string): string {
  const folded = text.toLowerCase().replace(/ä/g, "ae").replace(/ö/g, "oe").replace(/ü/g, "ue").replace(/ß/g, "ss");
  return stripDiacritics(folded)
    .replace(/[^a-z0-9]+/g, " ")
    .trim()
    .replace(/\s+/g, " ");
}

function isSubsequence(needle: string, haystack: string): boolean {
  let at = 0;
  for (const char of haystack) {
    if (char === needle[at]) at += 1;
    if (at === needle.length) return true;
  }
  return at === needle.length;
}

function wordScore(word: string, field: string, fieldWords: readonly string[]): number {
  let score = field.includes(word) ? 80 : 0;
  for (const candidate of fieldWords) {
    let points = 0;
    if (candidate === word) points = 100;
    else if (candidate.startsWith(word)) points = 90;
    else if (candidate.includes(word)) points = 84;
    else {
      const length = Math.max(candidate.length, word.length);
      const likeness = length === 0 ? 1 : (length - levenshteinDistance(candidate, word)) / length;
      if (likeness >= 0.86) points = 82;
      else if (likeness >= 0.74) points = 72;
      else if (word.length >= 4 && isSubsequence(word, candidate)) points = 64;
    }
    if (points > score) score = points;
    if (score === 100) break;
  }
  return score;
}

/** Score of one normalised field against a normalised, non-empty query (0 to 100, not rounded). */
export function fieldMatchScore(query: string, field: string): number {
  if (!field) return 0;
  if (field === query) return 100;
  if (field.startsWith(query)) return 98;
  if (field.includes(query)) return 95;
  const queryWords = query.split(" ");
  const fieldWords = field.split(" ");
  if (queryWords.every((word) => fieldWords.includes(word))) return 92;
  if (queryWords.every((word) => field.includes(word))) return 88;
  const scores = queryWords.map((word) => wordScore(word, field, fieldWords));
  const average = scores.reduce((sum, score) => sum + score, 0) / scores.length;
  return queryWords.length > 1 && scores.includes(0) ? Math.min(average, 74) : average;
}

export type SearchValue = string | number | null | undefined;

/**
 * Rows scoring 55 or more, best first and in list order among equals; an empty query lists every
 * row with score 0.
 */
export function fuzzySearch<T>(
  items: readonly T[],
  query: string,
  fields: (item: T) => readonly SearchValue[],
): SearchResult<T>[] {
  const normalizedQuery = normalizeSearchText(query ?? "");
  if (!normalizedQuery) return items.map((item) => ({ item, score: 0, matchedText: "" }));
  const results: SearchResult<T>[] = [];
  for (const item of items) {
    let best = 0;
    let matchedText = "";
    for (const value of fields(item)) {
      if (value === undefined || value === null) continue;
      const text = typeof value === "number" ? String(value) : value;
      const score = fieldMatchScore(normalizedQuery, normalizeSearchText(text));
      if (score > best) {
        best = score;
        matchedText = text;
      }
    }
    const score = Math.round(best);
    if (score >= searchScoreThreshold) results.push({ item, score, matchedText });
  }
  // Array.prototype.sort is stable, so equal scores keep their list order.
  return results.sort((a, b) => b.score - a.score);
}
