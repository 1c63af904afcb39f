import fc from "fast-check";
import { afterEach, describe, expect, it, vi } from "vitest";
import { buildXRechnungCreditNote } from "../documents/xrechnung-writer";
import { germanCustomer, germanSender, invoiceWith, item } from "../documents/xrechnung-fixtures";
import { defaultDocumentDate } from "../invoicing/document-dates";
import { convertQuoteToInvoice, finalizeInvoice } from "../invoicing/operations";
import { createDraftInvoice } from "../invoicing/records";
import { testData, testInvoice, testQuote } from "../invoicing/test-fixtures";
import { officeDocumentRecord } from "./documents-model";

// "Today" is the calendar day of the moment on the wall clock of the zone the process runs in,
// whatever the UTC day of the moment. The expected day comes from Intl, not from the code's helper.

const wallDay = new Intl.DateTimeFormat("en-US", { year: "numeric", month: "2-digit", day: "2-digit" });

function expectedDay(moment: Date): string {
  const parts = Object.fromEntries(wallDay.formatToParts(moment).map((part) => [part.type, part.value]));
  return `${parts.year}-${parts.month}-${parts.day}`;
}

const firstMinute = Date.UTC(2024, 0, 1) / 60_000;
const lastMinute = Date.UTC(2031, 0, 1) / 60_000 - 1;

/** Any minute of 2024–2030, and often one within three hours of a local midnight. */
const moments = fc.oneof(
  fc.integer({ min: firstMinute, max: lastMinute }).map((minute) => new Date(minute * 60_000)),
  fc
    .tuple(fc.integer({ min: 2024, max: 2030 }), fc.integer({ min: 0, max: 11 }), fc.integer({ min: 1, max: 31 }))
    .chain(([year, month, day]) =>
      fc
        .integer({ min: -180, max: 180 })
        .map((offset) => new Date(new Date(year, month, day).getTime() + offset * 60_000)),
    ),
  fc.constantFrom(
    new Date(2027, 0, 1, 0, 30),
    new Date(2026, 2, 29, 1, 30), // night of the change to summer time
    new Date(2026, 9, 25, 0, 15), // night of the change back
    new Date(2028, 1, 29, 0, 5),
    new Date(2026, 11, 31, 23, 59),
  ),
);

const creditedInvoice = invoiceWith([item("credit-item", "Gutschrift zu RE-2026-001", 1, 84.03, 19)]);

afterEach(() => {
  vi.useRealTimers();
});

describe("today is the local calendar day of the moment", () => {
  it("in new invoices, converted quotes, document defaults, credit notes and uploads", () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    fc.assert(
      fc.property(moments, (moment) => {
        vi.setSystemTime(moment);
        const day = expectedDay(moment);
        expect(createDraftInvoice(null).invoiceDate).toBe(day);
        expect(convertQuoteToInvoice(testData({ quotes: [testQuote()] }), "qv-quote-7").invoice.invoiceDate).toBe(day);
        expect(defaultDocumentDate(null)).toBe(day);
        const creditNote = buildXRechnungCreditNote(creditedInvoice, germanCustomer, germanSender);
        expect(/<cbc:IssueDate>([^<]*)</.exec(creditNote.xml)?.[1]).toBe(day);
        const upload = officeDocumentRecord(
          { name: "beleg.pdf", type: "application/pdf", size: 1 },
          undefined,
          new Set(),
        );
        expect(upload.uploadedAt).toBe(day);
      }),
      { numRuns: 200 },
    );
  });

  it("gives an undated draft the year of the day it is issued on", () => {
    fc.assert(
      fc.property(moments, (moment) => {
        const draft = testInvoice({ id: "new", invoiceDate: "", invoiceNumber: "ENT-0000-000001" });
        const final = finalizeInvoice(draft, [], moment.toISOString());
        expect(final.invoiceNumber).toBe(`RE-${expectedDay(moment).slice(0, 4)}-001`);
      }),
      { numRuns: 200 },
    );
  });
});
