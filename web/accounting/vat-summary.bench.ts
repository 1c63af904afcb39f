import { bench, describe } from "vitest";
import { monthData, periodIds, yearData } from "./bench-data";
import { combineVatSummaries, computeVatSummary } from "./vat-summary";

const year = yearData(2026, 1000);
const ids = periodIds(2026);
const month = monthData("2026-01", 1000);

// Goal: one month of 1,000 sales, receipts and bookings well within a frame (16 ms).
describe("VAT summary", () => {
  bench("one month, 1,000 records each", () => {
    computeVatSummary("2026-01", month.sales, month.receipts, month.bookings);
  });
  bench("a year of 12 months, 1,000 records each per month", () => {
    combineVatSummaries(ids, year.sales, year.receipts, year.bookings);
  });
});
