// Where two lists differ: the start and the end they share, found by identity (records are never
// changed in place, so a list made from another by a change shares all but the changed stretch).

export interface SharedEnds {
  /** Entries both lists hold first, at the same places. */
  start: number;
  /** Where the shared end begins in the earlier list and in the later one. */
  endBefore: number;
  endAfter: number;
}

export function sharedEnds(before: readonly unknown[], after: readonly unknown[]): SharedEnds {
  // The same list (a change that left it): shared whole, without a pass over it.
  if (before === after) return { start: before.length, endBefore: before.length, endAfter: after.length };
  let start = 0;
  const shortest = Math.min(before.length, after.length);
  while (start < shortest && before[start] === after[start]) start += 1;
  let endBefore = before.length;
  let endAfter = after.length;
  while (endBefore > start && endAfter > start && before[endBefore - 1] === after[endAfter - 1]) {
    endBefore -= 1;
    endAfter -= 1;
  }
  return { start, endBefore, endAfter };
}
