import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { keyedIndex, replaceRecords, withoutRecords } from "./keyed-index";

interface Row {
  id: number;
  keys: string[];
}
const keysOf = (row: Row) => row.keys;
const keyNames = ["a", "b", "c", "d"];

/** The records with the key, found by going through the whole list. */
const fromScratch = (list: readonly Row[], key: string) => list.filter((row) => row.keys.includes(key));

const row = fc.record({ id: fc.nat(1000), keys: fc.uniqueArray(fc.constantFrom(...keyNames), { maxLength: 3 }) });
/** One change of a list as the workspace makes them: records replaced, inserted or removed at a place. */
const change = fc.record({
  at: fc.nat(),
  remove: fc.nat(6),
  insert: fc.array(row, { maxLength: 6 }),
  // A record already in the list put in again (the same object twice).
  repeat: fc.boolean(),
  // A second change further on, so the changed records lie apart.
  also: fc.option(fc.record({ at: fc.nat(), by: row }), { nil: undefined }),
  // The list asked about next: the new one, or one of the lists before it.
  ask: fc.nat(),
});

describe("keyedIndex", () => {
  it("gives what a pass over the whole list gives, for any list of a run of changes asked in any order", () => {
    fc.assert(
      fc.property(fc.array(row, { maxLength: 200 }), fc.array(change, { maxLength: 10 }), (start, changes) => {
        const index = keyedIndex(keysOf);
        const lists: Row[][] = [start];
        const check = (list: readonly Row[]) => {
          for (const key of [...keyNames, "x"]) expect(index.records(list, key)).toEqual(fromScratch(list, key));
        };
        check(start);
        let list = start;
        for (const step of changes) {
          const at = list.length === 0 ? 0 : step.at % (list.length + 1);
          const inserted = step.repeat && list.length > 0 ? [list[step.at % list.length]] : step.insert;
          const next = [...list.slice(0, at), ...inserted, ...list.slice(at + step.remove)];
          if (step.also && next.length > 0) next[step.also.at % next.length] = step.also.by;
          lists.push(next);
          check(step.ask % 3 === 0 ? lists[step.ask % lists.length] : next);
          // A list of another kind asked about between them (a month's records beside the whole list's).
          if (step.ask % 2 === 0) check(next.filter((_, at) => at % 3 === 0));
          list = next;
        }
        check(list);
        check(start);
      }),
      { numRuns: 400 },
    );
  });

  it("answers the same array for a key no change touched", () => {
    const rows: Row[] = Array.from({ length: 300 }, (_, id) => ({ id, keys: [`k${id % 50}`] }));
    const index = keyedIndex(keysOf);
    const before = index.records(rows, "k7");
    const next = rows.slice();
    next[1] = { id: 1000, keys: ["k1"] };
    expect(index.records(next, "k7")).toBe(before);
    expect(index.records(next, "k1")).toEqual(fromScratch(next, "k1"));
  });
});

describe("withoutRecords", () => {
  it("leaves out each record wherever the list holds it, whether few or many go, and gives the list itself when it holds none", () => {
    fc.assert(
      fc.property(
        fc.array(row, { minLength: 1, maxLength: 60 }),
        fc.array(fc.nat(), { maxLength: 40 }),
        (rows, picks) => {
          const list = [...rows, rows[0]];
          const gone = picks.map((pick) => list[pick % list.length]);
          const left = withoutRecords(list, [...gone, { id: -1, keys: [] }]);
          expect(left).toEqual(list.filter((record) => !gone.includes(record)));
          if (gone.length === 0) expect(left).toBe(list);
        },
      ),
      { numRuns: 300 },
    );
  });
});

describe("replaceRecords", () => {
  it("puts each replacement wherever the list holds the record, whether few or many are replaced", () => {
    fc.assert(
      fc.property(
        fc.array(row, { minLength: 1, maxLength: 60 }),
        fc.array(fc.nat(), { maxLength: 40 }),
        (rows, picks) => {
          const list = [...rows, rows[0]];
          const replacements = new Map(picks.map((pick) => [list[pick % list.length], { id: -pick, keys: [] }]));
          const expected = list.map((record) => replacements.get(record) ?? record);
          const replaced = replaceRecords(list, replacements);
          expect(replaced).toEqual(expected);
          if (replacements.size === 0) expect(replaced).toBe(list);
        },
      ),
      { numRuns: 300 },
    );
  });
});
