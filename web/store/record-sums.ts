import { sharedEnds } from "../base/shared-ends";

// Whole-number sums by key over a record list, kept for the list they were made of: a list made
// from an earlier one by changing a few records is summed from the earlier sums and the records
// the two do not share, so a change costs what it changes. Records are never changed in place,
// so a record the lists share is the same object.

export interface RecordSums<T> {
  list: readonly T[];
  /** Each key's sum; a key is left out when no record gives it an amount. */
  sums: ReadonlyMap<string, number>;
}

/** A record's amounts by key, each a whole number above 0; none when it adds to no key. */
export type RecordAmount<T> = (record: T) => readonly (readonly [string, number])[];

/** The sums of the list record by record. */
export function sumWhole<T>(list: readonly T[], amountOf: RecordAmount<T>): RecordSums<T> {
  const sums = new Map<string, number>();
  for (const record of list) for (const [key, amount] of amountOf(record)) sums.set(key, (sums.get(key) ?? 0) + amount);
  return { list, sums };
}

/**
 * The list's sums, made from the sums of an earlier list where the two share all but a stretch
 * of records (their common start and end found by identity): the earlier sums less the records
 * of that stretch in the earlier list, plus those in this one. The same sums as `sumWhole` gives;
 * the earlier map itself when the stretch adds to no key.
 */
export function sumRecords<T>(list: readonly T[], amountOf: RecordAmount<T>, earlier?: RecordSums<T>): RecordSums<T> {
  if (!earlier) return sumWhole(list, amountOf);
  if (earlier.list === list) return earlier;
  const { start, endBefore, endAfter } = sharedEnds(earlier.list, list);
  // Much of the list changed: summed whole, which costs no more.
  if (endBefore - start + (endAfter - start) > Math.max(64, list.length / 8)) return sumWhole(list, amountOf);
  let sums: Map<string, number> | null = null;
  const add = (record: T, sign: 1 | -1) => {
    for (const [key, amount] of amountOf(record)) {
      sums ??= new Map(earlier.sums);
      const next = (sums.get(key) ?? 0) + sign * amount;
      // Amounts are whole and above 0: a sum back at 0 has no record left.
      if (next === 0) sums.delete(key);
      else sums.set(key, next);
    }
  };
  for (let at = start; at < endBefore; at += 1) add(earlier.list[at], -1);
  for (let at = start; at < endAfter; at += 1) add(list[at], 1);
  return { list, sums: sums ?? earlier.sums };
}
