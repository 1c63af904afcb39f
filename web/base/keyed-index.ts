import { sharedEnds } from "./shared-ends";

// A list's records by key (an id, the bookings a receipt names), in the list's order, kept for
// the list last asked about and carried to a list made from it by the records the two do not
// share: a change costs what it changes, not the length of the list. Records are never changed in
// place, so a record both lists hold is the same object.

interface IndexState<T> {
  /** The list the index now holds; a list asked about earlier is carried back from it. */
  of: readonly T[];
  byKey: Map<string, readonly T[]>;
}

export interface KeyedIndex<T> {
  /** The records of the list that have the key among their keys, in the list's order. */
  records(list: readonly T[], key: string): readonly T[];
  /** Makes the index of the list (or carries it there), so the next question finds it ready. */
  prepare(list: readonly T[]): void;
}

const none: readonly never[] = [];

/** An index by `keysOf` (the keys of a record, each once); one per kind of list, as each carries its last list. */
export function keyedIndex<T>(keysOf: (record: T) => readonly string[]): KeyedIndex<T> {
  const states = new WeakMap<readonly T[], IndexState<T>>();
  /** The indexes last asked about, latest first: a new list is carried from one that shares an end with it. */
  let recent: IndexState<T>[] = [];

  const whole = (list: readonly T[]): IndexState<T> => {
    const byKey = new Map<string, T[]>();
    for (const record of list)
      for (const key of keysOf(record)) {
        const records = byKey.get(key);
        if (records) records.push(record);
        else byKey.set(key, [record]);
      }
    return { of: list, byKey };
  };

  /** The state moved from its list to `list`; false when so much changed that a whole index costs no more. */
  const carry = (state: IndexState<T>, list: readonly T[]): boolean => {
    const before = state.of;
    const { start, endBefore, endAfter } = sharedEnds(before, list);
    const changed: T[] = [];
    if (endBefore - start === endAfter - start) {
      for (let at = start; at < endAfter; at += 1) if (before[at] !== list[at]) changed.push(before[at], list[at]);
    } else {
      for (let at = start; at < endBefore; at += 1) changed.push(before[at]);
      for (let at = start; at < endAfter; at += 1) changed.push(list[at]);
    }
    if (changed.length > Math.max(64, list.length / 8)) return false;
    // Each key of a changed record: its records now, found among those it had and the changed ones.
    const candidates = new Map<string, Set<T>>();
    for (const record of changed)
      for (const key of keysOf(record)) {
        let found = candidates.get(key);
        if (!found) candidates.set(key, (found = new Set(state.byKey.get(key) ?? none)));
        found.add(record);
      }
    for (const [key, found] of candidates) {
      const records = placesOf(list, found).map((at) => list[at]);
      if (records.length > 0) state.byKey.set(key, records);
      else state.byKey.delete(key);
    }
    state.of = list;
    return true;
  };

  const sharesAnEnd = (state: IndexState<T>, list: readonly T[]) =>
    list.length > 0 && (state.of[0] === list[0] || state.of[state.of.length - 1] === list[list.length - 1]);

  const stateOf = (list: readonly T[]): IndexState<T> => {
    if (recent[0]?.of === list) return recent[0];
    let state = states.get(list);
    if (state?.of !== list) {
      const from = state ?? recent.find((known) => sharesAnEnd(known, list)) ?? recent[0];
      if (!from || !carry(from, list)) state = whole(list);
      else state = from;
      states.set(list, state);
    }
    if (recent[0] !== state) recent = [state, ...recent.filter((known) => known !== state).slice(0, 3)];
    return state;
  };

  return {
    records: (list, key) => stateOf(list).byKey.get(key) ?? none,
    prepare: (list) => void stateOf(list),
  };
}

/** Every place of the records in the list, in its order (a record the list holds twice, twice). */
function placesOf<T>(list: readonly T[], records: ReadonlySet<T>): number[] {
  const places: number[] = [];
  for (const record of records)
    for (let at = list.indexOf(record); at >= 0; at = list.indexOf(record, at + 1)) places.push(at);
  return places.sort((a, b) => a - b);
}

/**
 * The list with each record that `replacements` names put in place of it, wherever the list holds
 * it; the list itself when it holds none. A few replacements are found, not the list mapped.
 */
export function replaceRecords<T>(list: readonly T[], replacements: ReadonlyMap<T, T>): T[] {
  if (replacements.size > 16) {
    let replaced = false;
    const next = list.map((record) => {
      const other = replacements.get(record);
      if (other === undefined) return record;
      replaced = true;
      return other;
    });
    return replaced ? next : (list as T[]);
  }
  let next: T[] | null = null;
  for (const [record, other] of replacements)
    for (let at = list.indexOf(record); at >= 0; at = list.indexOf(record, at + 1)) (next ??= list.slice())[at] = other;
  return next ?? (list as T[]);
}

/**
 * The list without the records, wherever it holds them; the list itself when it holds none. A few
 * are cut out of one copy of the list (an engine copies a long list faster than it joins pieces).
 */
export function withoutRecords<T>(list: readonly T[], records: Iterable<T>): T[] {
  const places = placesOf(list, new Set(records));
  if (places.length === 0) return list as T[];
  if (places.length > 16) {
    const gone = new Set(places);
    return list.filter((_, at) => !gone.has(at));
  }
  const next = list.slice();
  for (let index = places.length - 1; index >= 0; index -= 1) next.splice(places[index], 1);
  return next;
}
