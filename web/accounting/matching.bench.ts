import { bench, describe } from "vitest";
import { reconcileTransaction } from "./allocation";
import { monthData } from "./bench-data";
import { autoAssignCandidates, bestReceiptForTransaction, bestReceiptsByTransaction } from "./matching";

const sizes = [500, 1000, 2000];
const months = new Map(sizes.map((size) => [size, monthData("2026-01", size)]));

// Candidates are looked up by amount before names are compared, so growth stays near n log n.
describe("automatic assignment candidates", () => {
  for (const size of sizes) {
    const { bookings, receipts } = months.get(size)!;
    bench(`${size} receipts against ${size} bookings`, () => {
      autoAssignCandidates(bookings, receipts);
    });
  }
});

describe("matching view proposals", () => {
  for (const size of sizes) {
    const { bookings, receipts } = months.get(size)!;
    bench(`best receipt for each of ${size} bookings, one call per booking`, () => {
      for (const booking of bookings) bestReceiptForTransaction(booking, receipts);
    });
    bench(`best receipts for ${size} bookings at once`, () => {
      bestReceiptsByTransaction(bookings, receipts);
    });
  }
});

describe("reconciliation", () => {
  const { bookings, receipts } = months.get(1000)!;
  bench("1,000 bookings over 1,000 receipts", () => {
    for (const booking of bookings) reconcileTransaction(booking, receipts);
  });
});
