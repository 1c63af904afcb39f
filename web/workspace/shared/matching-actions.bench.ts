import { bench, describe } from "vitest";
import { monthData } from "../../accounting/bench-data";
import { chooseAutoAssignments, matchingRows, receiptMatchCandidates } from "./matching-actions";

// A busy month as the matching view and the automatic assignment see it.
const sizes = [200, 500];
const months = new Map(sizes.map((size) => [size, monthData("2026-01", size)]));

describe("matching a month in the workspace", () => {
  for (const size of sizes) {
    const { bookings, receipts } = months.get(size)!;
    bench(`matching view rows for ${size} bookings`, () => {
      matchingRows(bookings, receipts);
    });
    bench(`automatic assignment for ${size} bookings`, () => {
      chooseAutoAssignments(receiptMatchCandidates(bookings, receipts), { bookings, receipts });
    });
  }
});
