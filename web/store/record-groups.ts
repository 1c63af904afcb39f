import { sharedEnds } from "../base/shared-ends";

// A record list's records by group (their month), kept for the list they were made of: a list
// made from an earlier one by changing a few records is grouped by the records the two do not
// share, so a change costs what it changes, not the length of the list. Records are never
// changed in place, so a record the lists share is the same object.

export interface RecordGroups<T> {
  list: readonly T[];
  /** The records of each group in the list's order (empty groups are left out). */
  groups: ReadonlyMap<string, readonly T[]>;
  /** The groups' names; the runs name a group by its place here. */
  order: readonly string[];
  /** The list in order as runs of one group's records: [place in `order`, count]. */
  runs: readonly (readonly [number, number])[];
}

/** The list grouped record by record; groups in the order of their first record. */
export function groupWhole<T>(list: readonly T[], groupOf: (record: T) => string): RecordGroups<T> {
  const groups = new Map<string, T[]>();
  const order: string[] = [];
  const place = new Map<string, number>();
  const runs: [number, number][] = [];
  for (const record of list) {
    const group = groupOf(record);
    let records = groups.get(group);
    if (!records) {
      groups.set(group, (records = []));
      place.set(group, order.length);
      order.push(group);
    }
    records.push(record);
    const index = place.get(group) as number;
    const last = runs[runs.length - 1];
    if (last && last[0] === index) last[1] += 1;
    else runs.push([index, 1]);
  }
  return { list, groups, order, runs };
}

/**
 * The list's groups, made from the groups of an earlier list where the two share all but a
 * stretch of records (their common start and end found by identity): only the groups of the
 * records in that stretch are new arrays, every other group is the one the earlier list had.
 * The same groups as `groupWhole` gives, in an order that keeps the earlier one.
 */
export function groupRecords<T>(
  list: readonly T[],
  groupOf: (record: T) => string,
  earlier?: RecordGroups<T>,
): RecordGroups<T> {
  if (!earlier) return groupWhole(list, groupOf);
  if (earlier.list === list) return earlier;
  const { start, endBefore, endAfter } = sharedEnds(earlier.list, list);
  // Much of the list changed: grouped whole, which costs no more.
  if (endBefore - start + (endAfter - start) > Math.max(64, list.length / 8)) return groupWhole(list, groupOf);
  return regroup(list, groupOf, earlier, start, endBefore, endAfter);
}

function regroup<T>(
  list: readonly T[],
  groupOf: (record: T) => string,
  earlier: RecordGroups<T>,
  start: number,
  endBefore: number,
  endAfter: number,
): RecordGroups<T> {
  const removed = new Map<string, number>();
  for (let at = start; at < endBefore; at += 1) {
    const group = groupOf(earlier.list[at]);
    removed.set(group, (removed.get(group) ?? 0) + 1);
  }
  const added = new Map<string, T[]>();
  const addedRuns: [string, number][] = [];
  for (let at = start; at < endAfter; at += 1) {
    const record = list[at];
    const group = groupOf(record);
    const records = added.get(group);
    if (records) records.push(record);
    else added.set(group, [record]);
    const last = addedRuns[addedRuns.length - 1];
    if (last && last[0] === group) last[1] += 1;
    else addedRuns.push([group, 1]);
  }
  // Each changed group's records before the stretch, counted from the earlier list's runs.
  const changed = new Set([...removed.keys(), ...added.keys()]);
  const ahead = new Map<string, number>();
  let position = 0;
  for (const [index, count] of earlier.runs) {
    if (position >= start) break;
    const group = earlier.order[index];
    if (changed.has(group)) ahead.set(group, (ahead.get(group) ?? 0) + Math.min(count, start - position));
    position += count;
  }
  const groups = new Map(earlier.groups);
  for (const group of changed) {
    const old = earlier.groups.get(group) ?? [];
    const at = ahead.get(group) ?? 0;
    const next = old.slice(0, at).concat(added.get(group) ?? [], old.slice(at + (removed.get(group) ?? 0)));
    if (next.length > 0) groups.set(group, next);
    else groups.delete(group);
  }
  // The earlier order without the groups now empty, then the new groups.
  const order = earlier.order.filter((group) => groups.has(group));
  for (const group of added.keys()) if (!earlier.groups.has(group)) order.push(group);
  const place = new Map(order.map((group, index) => [group, index]));
  const runs: [number, number][] = [];
  const push = (group: string, count: number) => {
    const index = place.get(group) as number;
    const last = runs[runs.length - 1];
    if (last && last[0] === index) last[1] += count;
    else runs.push([index, count]);
  };
  const copyRuns = (from: number, to: number) => {
    let at = 0;
    for (const [index, count] of earlier.runs) {
      const lo = Math.max(at, from);
      const hi = Math.min(at + count, to);
      if (lo < hi) push(earlier.order[index], hi - lo);
      at += count;
      if (at >= to) break;
    }
  };
  copyRuns(0, start);
  for (const [group, count] of addedRuns) push(group, count);
  copyRuns(endBefore, earlier.list.length);
  return { list, groups, order, runs };
}
