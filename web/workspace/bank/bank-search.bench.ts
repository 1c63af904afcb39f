import { bench, describe } from "vitest";
import type { BankTransaction } from "../../accounting/records";
import { fuzzySearch } from "../../accounting/search";
import type { BankFilters } from "../shared/views";
import { bankList, bankSearchFields, bankSelection } from "./bank-list-model";

// The bank view's search while a word is typed ("Müller", key by key), over a month of 250,
// 1,000 and 4,000 bookings, with the index beside the same search without one (the reference).
// Per key the index should cost a small part of a frame and grow at most linearly.

const suppliers = [
  "Großhandel Müller & Söhne GmbH",
  "Stadtwerke Überlingen",
  "Bäckerei Kühn",
  "Tankstelle Nord",
  "Bürobedarf Weber KG",
];
const typed = ["M", "Mü", "Mül", "Müll", "Mülle", "Müller"];
const filters: BankFilters = { direction: "outgoing", bucket: "all", issue: "" };

function month(count: number): BankTransaction[] {
  return Array.from({ length: count }, (_, i) => {
    const supplier = suppliers[i % suppliers.length];
    return {
      id: `b${i}`,
      periodId: "2026-03",
      date: `2026-03-${String(1 + (i % 28)).padStart(2, "0")}`,
      bookingText: `SEPA-Lastschrift ${supplier} RE-3-${i}`,
      partner: supplier,
      iban: "DE02120300000000202051",
      amount: -(8 + (i % 60)),
      status: "receipt_missing",
    } as BankTransaction;
  });
}

for (const count of [250, 1000, 4000]) {
  describe(`bank search, ${count.toLocaleString("de-DE")} bookings, per word of ${typed.length} keys`, () => {
    const { infos } = bankList(month(count), []);
    bench("index (built once per list)", () => {
      for (const query of typed) bankSelection(infos, filters, query);
    });
    bench("reference: search without an index", () => {
      for (const query of typed) fuzzySearch(infos, query, (info) => bankSearchFields(info.booking));
    });
  });
}
