// Ranked fuzzy search over list rows, tolerant of umlaut spellings, word order and small typos.

import { levenshteinDistance } from "./levenshtein";
import type { SearchResult } from "./records";

/** The lowest score a row needs to be listed. */
export const searchScoreThreshold = 55;

/** Removes the combining marks left by canonical decomposition. */
export function stripDiacritics(text: string): string {
  return text.normalize("NFD").replace(/[\u0300-\u036f]/g, "");
}

/**
 * Lower case, umlauts spelled out, other diacritics dropped, other characters as single blanks. An
 * umlaut given as a letter and a combining mark (file names from a Mac, some bank exports) is
 * composed first, so it is spelled out like the single letter.
 */
export function normalizeSearchText(text: string): string {
  const composed = /[\u0300-\u036f]/.test(text) ? text.normalize("NFC") : text;
  const folded = composed.toLowerCase().replace(/ä/g, "ae").replace(/ö/g, "oe").replace(/ü/g, "ue").replace(/ß/g, "ss");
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

interface IndexedField {
  text: string;
  normalized: string;
  words: readonly string[];
}

/**
 * `fuzzySearch` over a list searched many times: each row's fields are normalised once, and a
 * query word is compared with each distinct word of the list once, not once per row. Gives the
 * same rows, scores and order as `fuzzySearch` over the same rows.
 */
export interface SearchIndex<T> {
  /** The rows of `among` (rows of the index, in their order; all by default) matching `query`. */
  search(query: string, among?: readonly T[]): SearchResult<T>[];
  /**
   * Normalises the rows' fields now (e.g. while the window is idle), so the first query need not:
   * all of them, or with a deadline (a `performance.now()` time) rows until it has passed, then
   * the next call goes on. True once every row is done.
   */
  prepare(deadline?: number): boolean;
}

/** The searchable values of a row as texts: missing values left out, numbers as their plain text. */
export function searchTexts(values: readonly SearchValue[]): string[] {
  const texts: string[] = [];
  for (const value of values) {
    if (value === undefined || value === null) continue;
    texts.push(typeof value === "number" ? String(value) : value);
  }
  return texts;
}

export function buildSearchIndex<T>(items: readonly T[], fields: (item: T) => readonly SearchValue[]): SearchIndex<T> {
  const index = buildTextIndex(items.length, (row) => searchTexts(fields(items[row])));
  let rowOf: Map<T, number> | null = null;

  return {
    prepare: (deadline) => index.prepare(deadline),
    search(query, among = items) {
      if (!normalizeSearchText(query ?? "")) return among.map((item) => ({ item, score: 0, matchedText: "" }));
      if (!rowOf) rowOf = new Map(items.map((item, row) => [item, row]));
      const rows = new Int32Array(among.length);
      for (let at = 0; at < among.length; at += 1) {
        const row = rowOf.get(among[at]);
        // A row the index lacks: the rows are searched as they are.
        if (row === undefined) return fuzzySearch(among, query, fields);
        rows[at] = row;
      }
      const hits = index.search(query, rows);
      const results: SearchResult<T>[] = new Array(hits.rows.length);
      for (let at = 0; at < hits.rows.length; at += 1) {
        const row = hits.rows[at];
        results[at] = { item: items[row], score: hits.scores[at], matchedText: index.text(row, hits.fields[at]) };
      }
      return results;
    },
  };
}

/** The place of the matched text of a row that matched none (an empty query lists rows with score 0). */
export const noMatchedText = 0xffff;

/**
 * The rows of a text index that match a query, best first and in the order asked among equals:
 * row numbers, scores, and which of the row's texts gave the score (its place among them, or
 * `noMatchedText`).
 */
export interface RowHits {
  rows: Int32Array;
  scores: Uint8Array;
  fields: Uint16Array;
}

/** `buildSearchIndex` over rows given as their texts by number, answering row numbers. */
export interface TextIndex {
  /** The hits of `query` among the rows `among` (row numbers, in the order their equals keep). */
  search(query: string, among: ArrayLike<number>): RowHits;
  prepare(deadline?: number): boolean;
  /** The text at a place of a row, as given. */
  text(row: number, field: number): string;
}

export function buildTextIndex(rowCount: number, rowTexts: (row: number) => readonly string[]): TextIndex {
  const builder = indexBuilder(rowCount, rowTexts);
  // Built on the first query (or ahead by prepare, in steps): opening a list searches nothing.
  const indexed = () => builder(Infinity) as IndexTable;
  // Scratch of the queries, kept from one to the next: a query allocates its answer only.
  let wordPoints = new Float64Array(0);
  let fieldScores = new Float64Array(0);
  let hitRows = new Int32Array(0);
  let hitScores = new Uint8Array(0);
  let hitFields = new Uint16Array(0);

  return {
    prepare(deadline = Infinity) {
      return builder(deadline) !== null;
    },
    text(row, field) {
      const table = indexed();
      return table.fieldList[table.rowFields[table.rowStart[row] + field]].text;
    },
    search(query, among) {
      const normalizedQuery = normalizeSearchText(query ?? "");
      if (!normalizedQuery) {
        return {
          rows: Int32Array.from(among),
          scores: new Uint8Array(among.length),
          fields: new Uint16Array(among.length).fill(noMatchedText),
        };
      }
      const { rowStart, rowFields, fieldList, fieldWords, wordList } = indexed();
      const queryWords = normalizedQuery.split(" ");
      // Per query word the points of each distinct word of the list, per distinct field its
      // score, each worked out once (-1: not yet).
      const words = wordList.length;
      if (wordPoints.length < words * queryWords.length) wordPoints = new Float64Array(words * queryWords.length);
      wordPoints.fill(-1, 0, words * queryWords.length);
      if (fieldScores.length < fieldList.length) fieldScores = new Float64Array(fieldList.length);
      fieldScores.fill(-1, 0, fieldList.length);
      const points = (wordIndex: number, word: number) => {
        const at = wordIndex * words + word;
        if (wordPoints[at] < 0) wordPoints[at] = candidateScore(queryWords[wordIndex], wordList[word]);
        return wordPoints[at];
      };
      if (hitRows.length < among.length) {
        hitRows = new Int32Array(among.length);
        hitScores = new Uint8Array(among.length);
        hitFields = new Uint16Array(among.length);
      }
      let hits = 0;
      // Hits per score, for the sort below.
      const perScore = new Int32Array(101);
      for (let at = 0; at < among.length; at += 1) {
        const row = among[at];
        let best = 0;
        let bestField = 0;
        for (let place = rowStart[row]; place < rowStart[row + 1]; place += 1) {
          const field = rowFields[place];
          let score = fieldScores[field];
          if (score < 0) {
            score = indexedFieldScore(normalizedQuery, queryWords, fieldList[field], fieldWords[field], points);
            fieldScores[field] = score;
          }
          if (score > best) {
            best = score;
            bestField = place - rowStart[row];
          }
        }
        const score = Math.round(best);
        if (score < searchScoreThreshold) continue;
        hitRows[hits] = row;
        hitScores[hits] = score;
        hitFields[hits] = bestField;
        perScore[score] += 1;
        hits += 1;
      }
      // Best first, equal scores in the order asked: each hit goes after those of higher scores
      // and the equal ones before it.
      const next = new Int32Array(101);
      for (let score = 100, start = 0; score >= searchScoreThreshold; score -= 1) {
        next[score] = start;
        start += perScore[score];
      }
      const answer: RowHits = {
        rows: new Int32Array(hits),
        scores: new Uint8Array(hits),
        fields: new Uint16Array(hits),
      };
      for (let at = 0; at < hits; at += 1) {
        const to = next[hitScores[at]]++;
        answer.rows[to] = hitRows[at];
        answer.scores[to] = hitScores[at];
        answer.fields[to] = hitFields[at];
      }
      return answer;
    },
  };
}

/** The rows' fields as numbers: each distinct field text and each distinct word once. */
interface IndexTable {
  /** The fields of row r are `rowFields[rowStart[r]]` up to `rowFields[rowStart[r + 1]]`. */
  rowStart: Int32Array;
  rowFields: Int32Array;
  fieldList: IndexedField[];
  /** The word numbers of each field, in the field's order. */
  fieldWords: Int32Array[];
  wordList: string[];
}

/**
 * Builds the table row by row: each call goes on where the last stopped and returns null once
 * `deadline` (a `performance.now()` time) has passed, the table when every row is done.
 */
function indexBuilder(
  rowCount: number,
  rowTexts: (row: number) => readonly string[],
): (deadline: number) => IndexTable | null {
  let table: IndexTable | null = null;
  const fieldOf = new Map<string, number>();
  const wordOf = new Map<string, number>();
  const fieldList: IndexedField[] = [];
  const fieldWords: Int32Array[] = [];
  const wordList: string[] = [];
  const rowStart = new Int32Array(rowCount + 1);
  const rowFields: number[] = [];
  let next = 0;
  return (deadline) => {
    if (table) return table;
    for (let step = 1; next < rowCount; next += 1, step += 1) {
      if (step % 64 === 0 && performance.now() > deadline) return null;
      rowStart[next] = rowFields.length;
      for (const text of rowTexts(next)) {
        let field = fieldOf.get(text);
        if (field === undefined) {
          const normalized = normalizeSearchText(text);
          const words = normalized.split(" ");
          field = fieldList.length;
          fieldOf.set(text, field);
          fieldList.push({ text, normalized, words });
          fieldWords.push(
            Int32Array.from(words, (word) => {
              let id = wordOf.get(word);
              if (id === undefined) {
                id = wordList.length;
                wordOf.set(word, id);
                wordList.push(word);
              }
              return id;
            }),
          );
        }
        rowFields.push(field);
      }
    }
    rowStart[rowCount] = rowFields.length;
    fieldOf.clear();
    wordOf.clear();
    table = { rowStart, rowFields: Int32Array.from(rowFields), fieldList, fieldWords, wordList };
    return table;
  };
}

/** The points one word of a field gives a query word, as in `wordScore`. */
function candidateScore(word: string, candidate: string): number {
  if (candidate === word) return 100;
  if (candidate.startsWith(word)) return 90;
  if (candidate.includes(word)) return 84;
  const length = Math.max(candidate.length, word.length);
  // The distance is at least the difference in length: a likeness below 0.74 needs no count.
  if (length > 0 && (length - Math.abs(candidate.length - word.length)) / length < 0.74) {
    return word.length >= 4 && isSubsequence(word, candidate) ? 64 : 0;
  }
  // Counting stops past the largest distance that still gives a likeness of 0.74.
  let limit = Math.ceil(length * 0.26) + 1;
  while (limit > 0 && (length - limit) / length < 0.74) limit -= 1;
  const distance = levenshteinDistance(candidate, word, limit);
  const likeness = distance > limit ? 0 : (length - distance) / length;
  if (likeness >= 0.86) return 82;
  if (likeness >= 0.74) return 72;
  return word.length >= 4 && isSubsequence(word, candidate) ? 64 : 0;
}

/** `fieldMatchScore` of a normalised field and its word numbers, with each word's points taken from `points`. */
function indexedFieldScore(
  query: string,
  queryWords: readonly string[],
  field: IndexedField,
  wordNumbers: Int32Array,
  points: (wordIndex: number, word: number) => number,
): number {
  const { normalized, words } = field;
  if (!normalized) return 0;
  if (normalized === query) return 100;
  if (normalized.startsWith(query)) return 98;
  if (normalized.includes(query)) return 95;
  let allWords = true;
  let allContained = true;
  for (const word of queryWords) {
    if (allWords && !words.includes(word)) allWords = false;
    if (!normalized.includes(word)) {
      allContained = false;
      break;
    }
  }
  if (allWords && allContained) return 92;
  if (allContained) return 88;
  let sum = 0;
  let missed = false;
  for (let wordIndex = 0; wordIndex < queryWords.length; wordIndex += 1) {
    let score = normalized.includes(queryWords[wordIndex]) ? 80 : 0;
    for (let at = 0; at < wordNumbers.length; at += 1) {
      const candidateValue = points(wordIndex, wordNumbers[at]);
      if (candidateValue > score) score = candidateValue;
      if (score === 100) break;
    }
    sum += score;
    if (score === 0) missed = true;
  }
  const average = sum / queryWords.length;
  return queryWords.length > 1 && missed ? Math.min(average, 74) : average;
}
