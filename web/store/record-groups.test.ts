import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { groupRecords, groupWhole, type RecordGroups } from "./record-groups";

interface Row {
  id: number;
  month: string;
}
const monthOf = (row: Row) => row.month;

/** The list each group's runs spell out, and the groups checked against a grouping from scratch. */
function expectSameGroups(grouped: RecordGroups<Row>, list: readonly Row[]) {
  const whole = groupWhole(list, monthOf);
  expect([...grouped.groups.keys()].sort()).toEqual([...whole.groups.keys()].sort());
  for (const [month, rows] of whole.groups) expect(grouped.groups.get(month)).toEqual(rows);
  expect([...grouped.order].sort()).toEqual([...whole.order].sort());
  // The runs lay the groups' records out as the list holds them.
  const taken = new Map<string, number>();
  const spelt: Row[] = [];
  for (const [index, count] of grouped.runs) {
    const month = grouped.order[index];
    const at = taken.get(month) ?? 0;
    spelt.push(...(grouped.groups.get(month) ?? []).slice(at, at + count));
    taken.set(month, at + count);
  }
  expect(spelt).toEqual(list);
  expect(grouped.runs.every(([index, count]) => count > 0 && index < grouped.order.length)).toBe(true);
}

const months = ["2026-01", "2026-02", "2026-03", "2026-04"];
const row = fc.record({ id: fc.nat(1000), month: fc.constantFrom(...months) });
/** One change of a list as the workspace makes them: an edit, insert or delete of a stretch. */
const change = fc.record({
  at: fc.nat(),
  remove: fc.nat(6),
  insert: fc.array(row, { maxLength: 6 }),
  // A record already in the list put in again (the same object twice).
  repeat: fc.boolean(),
});

describe("groupRecords", () => {
  it("gives the groups of a grouping from scratch after any run of changes, keeping the groups not touched", () => {
    fc.assert(
      fc.property(fc.array(row, { maxLength: 80 }), fc.array(change, { maxLength: 8 }), (start, changes) => {
        let list: Row[] = start;
        let grouped = groupRecords(list, monthOf);
        for (const step of changes) {
          const at = list.length === 0 ? 0 : step.at % (list.length + 1);
          const inserted = step.repeat && list.length > 0 ? [list[step.at % list.length]] : step.insert;
          const next = [...list.slice(0, at), ...inserted, ...list.slice(at + step.remove)];
          const regrouped = groupRecords(next, monthOf, grouped);
          expectSameGroups(regrouped, next);
          const touched = new Set([...list.slice(at, at + step.remove), ...inserted].map(monthOf));
          for (const [month, rows] of grouped.groups)
            if (!touched.has(month) && regrouped.groups.has(month)) expect(regrouped.groups.get(month)).toBe(rows);
          list = next;
          grouped = regrouped;
        }
      }),
      { numRuns: 300 },
    );
  });

  it("answers the earlier groups for the same list and groups a list of other records whole", () => {
    const list = [
      { id: 1, month: "2026-03" },
      { id: 2, month: "2026-04" },
    ];
    const grouped = groupRecords(list, monthOf);
    expect(groupRecords(list, monthOf, grouped)).toBe(grouped);
    const other = list.map((entry) => ({ ...entry }));
    expectSameGroups(groupRecords(other, monthOf, grouped), other);
  });
});
