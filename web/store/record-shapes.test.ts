import { describe, expect, it } from "vitest";
import { readRecordList, workspaceLists } from "./record-shapes";

const receipts = workspaceLists.find((list) => list.field === "receipts")!;
const receipt = (n: number) => ({ id: `r${n}`, periodId: "2026-03", supplier: `Lieferant ${n}`, grossAmount: 11.9 });

describe("a list made from one read before", () => {
  it("reads every record it does not share at the same place", () => {
    const first = [receipt(1), receipt(2), receipt(3)];
    expect(readRecordList(receipts, first)).toBe(first);
    // One record edited into another shape, one moved, one added at the end.
    const damaged = { ...first[1], supplier: { name: "kaputt" }, grossAmount: "12,50" };
    const next = [first[0], damaged, first[2], { ...receipt(4), id: 4 }, receipt(5)];
    const read = readRecordList<Record<string, unknown>>(receipts, next);
    expect(read.map((entry) => entry.id)).toEqual(["r1", "r2", "r3", "r5"]);
    expect(read[0]).toBe(first[0]);
    expect(read[1].supplier).toBe("");
    expect(read[1].grossAmount).toBe(0);
    const shifted = [{ ...first[2], supplier: 7 }, first[0], first[1]];
    expect(readRecordList<Record<string, unknown>>(receipts, shifted)[0].supplier).toBe("");
  });

  it("reads records added in front or between, and skips the ones it shares counted from the end", () => {
    const first = [receipt(11), receipt(12), receipt(13), receipt(14)];
    expect(readRecordList(receipts, first)).toBe(first);
    const added = [{ ...receipt(10), supplier: ["kaputt"] }, ...first];
    const read = readRecordList<Record<string, unknown>>(receipts, added);
    expect(read[0].supplier).toBe("");
    expect(read.slice(1)).toEqual(first);
    read.slice(1).forEach((entry, at) => expect(entry).toBe(first[at]));
    const removed = [first[0], { ...first[1], grossAmount: "1,00" }, first[3]];
    const left = readRecordList<Record<string, unknown>>(receipts, removed);
    expect(left[1].grossAmount).toBe(0);
    expect(left[2]).toBe(first[3]);
  });
});
