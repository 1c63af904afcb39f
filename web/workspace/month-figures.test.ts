import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import fc from "fast-check";
import { afterAll, describe, expect, it } from "vitest";
import { formatAmountText, formatEuro, formatVatRate, formatWholeEuro } from "../accounting/money";
import type { BankTransaction, Receipt, ReceiptStatus, SalesEntry } from "../accounting/records";
import { buildSalesEntry, computeVatSummary, ustvaFieldValues } from "../accounting/vat-summary";
import { creditNoteInvoice, invoiceAmountDue, invoiceOpenAmount, receivedPaymentsOf } from "../invoicing/open-amounts";
import { reminderText } from "../invoicing/reminders";
import type { Invoice } from "../invoicing/records";
import { generatedItems, testCreditNote, testInvoice } from "../invoicing/test-fixtures";
import { invoiceAmounts, invoiceTotals } from "../invoicing/totals";
import { linkInvoiceToPayment } from "./bank/payment-booking";
import { changeContext } from "./shared/record-changes";
import { allBusinessesId } from "../store/businesses";
import type { WorkspaceData } from "../store/types";
import { buildYearOverview } from "./dashboard/dashboard-model";
import { workspaceScope } from "./shared/scope";
import { booking, business, period, receipt, workspaceDocument } from "./shared/test-fixtures";
import { figureCellText, summaryFigureRows } from "./shared/summary-figures";
import { buildPrintFolder } from "./export/print-folder";
import { printFolderCheckList, type PrintFolderServices } from "./export/print-folder-plan";
import { printFolderInput } from "./export/print-folder-actions";

/** The PDFs the checks below hand to poppler and qpdf, removed after the file's tests. */
const workFolder = mkdtempSync(join(tmpdir(), "zantor-monatszahlen-"));
afterAll(() => rmSync(workFolder, { recursive: true, force: true }));

// Generated months of one to four businesses in Germany and Austria: every figure the screen, the
// export summary and the print folder's covers show equals a computation in whole cents from the
// records of that country alone, and the form's amount follows the form's own rounding.

type Country = "DE" | "AT";
const salesRates: Record<Country, number[]> = { DE: [19, 7, 0], AT: [20, 13, 10, 0] };

interface SaleSpec {
  lines: { rateIndex: number; net: number }[];
}
interface ReceiptSpec {
  status: ReceiptStatus;
  vat: number;
}
interface BookingSpec {
  vat: number;
  ignored: boolean;
}
interface BusinessSpec {
  country: Country;
  sales: SaleSpec[];
  receipts: ReceiptSpec[];
  bookings: BookingSpec[];
}

const cents = fc.integer({ min: -60_000, max: 2_500_000 });
const businessSpec: fc.Arbitrary<BusinessSpec> = fc.record({
  country: fc.constantFrom<Country>("DE", "AT"),
  sales: fc.array(
    fc.record({
      lines: fc.array(fc.record({ rateIndex: fc.nat({ max: 3 }), net: cents }), { minLength: 1, maxLength: 3 }),
    }),
    { maxLength: 4 },
  ),
  receipts: fc.array(
    fc.record({
      status: fc.constantFrom<ReceiptStatus>("checked", "checked", "new", "not_deductible"),
      vat: fc.integer({ min: -20_000, max: 300_000 }),
    }),
    { maxLength: 4 },
  ),
  bookings: fc.array(fc.record({ vat: fc.integer({ min: 0, max: 100_000 }), ignored: fc.boolean() }), {
    maxLength: 2,
  }),
});
interface MonthSpec {
  businesses: BusinessSpec[];
  /** The active business by index; one past the last is the combined view. */
  view: number;
}
const monthSpec: fc.Arbitrary<MonthSpec> = fc.record({
  businesses: fc.array(businessSpec, { minLength: 1, maxLength: 4 }),
  view: fc.nat({ max: 4 }),
});

function vatOf(net: number, rate: number): number {
  return Math.round((net * rate) / 100);
}

function buildDocument(spec: MonthSpec): { document: WorkspaceData; countryOf: Country[] } {
  const ids = spec.businesses.map((_, index) => (index === 0 ? "business-default" : `business-${index}`));
  const names = spec.businesses.map((_, index) => `Betrieb ${index + 1}`);
  const periods = spec.businesses.map((_, index) => period(2026, 3, ids[index], names[index]));
  const salesEntries: SalesEntry[] = [];
  const receipts: Receipt[] = [];
  const bankTransactions: BankTransaction[] = [];
  spec.businesses.forEach((entry, index) => {
    const periodId = periods[index].id;
    const later = period(2026, 4, ids[index], names[index]).id;
    const rates = salesRates[entry.country];
    entry.sales.forEach((sale, number) => {
      const vatBreakdown = sale.lines.map(({ rateIndex, net }) => {
        const vatRate = rates[rateIndex % rates.length];
        const vat = vatOf(net, vatRate);
        return { vatRate, net: net / 100, vat: vat / 100, gross: (net + vat) / 100 };
      });
      salesEntries.push(buildSalesEntry({ id: `s-${index}-${number}`, periodId, entryType: "day", vatBreakdown }));
    });
    // A month later: never part of March.
    salesEntries.push(
      buildSalesEntry({
        id: `s-${index}-april`,
        periodId: later,
        vatBreakdown: [{ vatRate: rates[0], net: 1000, vat: 190, gross: 1190 }],
      }),
    );
    entry.receipts.forEach((spec, number) =>
      receipts.push(
        receipt(`r-${index}-${number}`, periodId, (spec.vat * 6) / 100, {
          status: spec.status,
          vatAmount: spec.vat / 100,
        }),
      ),
    );
    receipts.push(receipt(`r-${index}-april`, later, 119, { status: "checked", vatAmount: 19 }));
    entry.bookings.forEach((spec, number) =>
      bankTransactions.push(
        booking(`b-${index}-${number}`, periodId, -(spec.vat * 6) / 100 - 1, {
          status: spec.ignored ? "ignored" : "cleared",
          manualInputVat: {
            grossAmount: (spec.vat * 6) / 100,
            netAmount: (spec.vat * 5) / 100,
            vatAmount: spec.vat / 100,
            vatRate: 20,
            bookedAt: "2026-03-10",
          },
        }),
      ),
    );
  });
  const main = {
    name: names[0],
    country: spec.businesses[0].country,
    businessType: "Handel",
    filingFrequency: "monatlich",
  };
  const view = spec.view % (spec.businesses.length + 1);
  const document = workspaceDocument({
    company: main,
    businesses: spec.businesses.map((entry, index) =>
      index === 0 ? { ...main, id: ids[0] } : business(ids[index], names[index], entry.country),
    ),
    activeBusinessId: view === spec.businesses.length ? allBusinessesId : ids[view],
    periods: [...periods, ...spec.businesses.map((_, index) => period(2026, 4, ids[index], names[index]))],
    activePeriodId: periods[view === spec.businesses.length ? 0 : view].id,
    salesEntries,
    receipts,
    bankTransactions,
  });
  return { document, countryOf: spec.businesses.map((entry) => entry.country) };
}

/** The rows a country's summary must show, computed in cents from its businesses' records only. */
function expectedRows(country: Country, members: BusinessSpec[]): [string, string][] {
  const byRate = new Map<number, { net: number; vat: number }>();
  for (const member of members)
    for (const sale of member.sales)
      for (const { rateIndex, net } of sale.lines) {
        const rate = salesRates[country][rateIndex % salesRates[country].length];
        const sum = byRate.get(rate) ?? { net: 0, vat: 0 };
        byRate.set(rate, { net: sum.net + net, vat: sum.vat + vatOf(net, rate) });
      }
  const euro = (value: number) => formatEuro(value / 100);
  const rows: [string, string][] = [];
  let output = 0;
  let netTotal = 0;
  for (const [rate, sum] of [...byRate].sort((a, b) => b[0] - a[0])) {
    if (sum.net === 0 && sum.vat === 0) continue;
    rows.push([`Umsatz ${formatVatRate(rate)} netto`, euro(sum.net)]);
    if (rate > 0) rows.push([`Umsatzsteuer ${formatVatRate(rate)}`, euro(sum.vat)]);
    output += sum.vat;
    netTotal += sum.net;
  }
  const input = members.reduce(
    (total, member) =>
      total +
      member.receipts.filter((entry) => entry.status === "checked").reduce((sum, entry) => sum + entry.vat, 0) +
      member.bookings.filter((entry) => !entry.ignored).reduce((sum, entry) => sum + entry.vat, 0),
    0,
  );
  rows.push(["Umsatzsteuer gesamt", euro(output)], ["Vorsteuer gesamt", euro(input)]);
  rows.push(["Zahllast", euro(Math.max(0, output - input))], ["Erstattung", euro(Math.max(0, input - output))]);
  if (country === "DE") {
    const kz81 = Math.trunc((byRate.get(19)?.net ?? 0) / 100);
    const kz86 = Math.trunc((byRate.get(7)?.net ?? 0) / 100);
    const form = kz81 * 19 + kz86 * 7 - input;
    rows.push(["Kz 86", formatWholeEuro(kz86)], ["Kz 81", formatWholeEuro(kz81)], ["Kz 66", euro(input)]);
    rows.push(form < 0 ? ["Erstattung laut Formular", euro(-form)] : ["Zahllast laut Formular", euro(form)]);
  } else {
    rows.push(["FinanzOnline Netto-Umsätze", euro(netTotal)], ["FinanzOnline Vorsteuer", euro(input)]);
  }
  return rows;
}

function shownRows(rows: ReturnType<typeof summaryFigureRows>): [string, string][] {
  return rows.flatMap((cells) =>
    cells.filter((cell) => cell !== undefined).map((cell) => [cell.label, figureCellText(cell)] as [string, string]),
  );
}

const context = changeContext("business-default", new Date("2026-04-20T10:00:00.000Z"));

const noFiles: PrintFolderServices = {
  loadFileBytes: () => Promise.reject(new Error("keine Datei")),
  pdfPageTexts: () => Promise.reject(new Error("kein PDF")),
  invoicePdf: () => new Uint8Array(),
};

function pdfPages(bytes: Uint8Array): string[] {
  const path = join(mkdtempSync(join(workFolder, "mappe-")), "mappe.pdf");
  writeFileSync(path, bytes);
  const text = execFileSync("pdftotext", ["-layout", path, "-"], { encoding: "utf8" });
  return text.split("\f").map((page) => page.replace(/\s+/g, " "));
}

describe("month figures on screen and in every export", () => {
  it("equal a computation in cents per country, and no figure adds two countries' tax", () => {
    fc.assert(
      fc.property(monthSpec, (spec) => {
        const { document } = buildDocument(spec);
        const scope = workspaceScope(document);
        const view = spec.view % (spec.businesses.length + 1);
        const inView = view === spec.businesses.length ? spec.businesses : [spec.businesses[view]];
        const countries = (["DE", "AT"] as const).filter((country) =>
          inView.some((entry) => entry.country === country),
        );
        expect(scope.countries.map((entry) => entry.profile.country)).toEqual(countries);
        for (const country of scope.countries) {
          const code = country.profile.country as Country;
          const members = inView.filter((entry) => entry.country === code);
          const expected = expectedRows(code, members);
          expect(shownRows(summaryFigureRows(country.profile, country.summary, country.kennzahlen))).toEqual(expected);
          // Several businesses of a country: each one's own figures beside the block's sum.
          const own = (country.businessSummaries ?? []).map(({ summary }) =>
            shownRows(summaryFigureRows(country.profile, summary, ustvaFieldValues(summary))),
          );
          expect(own).toEqual(members.length > 1 ? members.map((member) => expectedRows(code, [member])) : []);
          // The screen's tiles and the year overview take the same figures.
          const tiles = Object.fromEntries(expected);
          expect(formatEuro(country.summary.inputVat)).toBe(tiles["Vorsteuer gesamt"]);
          expect(formatEuro(country.summary.payable)).toBe(tiles["Zahllast"]);
          const march = buildYearOverview(document, scope.combined ? code : undefined)[2];
          expect([formatEuro(march.payable), formatEuro(march.refund), formatEuro(march.inputVat)]).toEqual([
            tiles["Zahllast"],
            tiles["Erstattung"],
            tiles["Vorsteuer gesamt"],
          ]);
        }
        // Every receipt and every hand-entered input VAT behind Kz 66 is named in the folder's check list.
        const list = printFolderCheckList(printFolderInput(document, scope, { invoices: [], customers: [] }, {}));
        const counted = inView.flatMap((entry) => entry.receipts.filter((spec) => spec.status === "checked"));
        const manual = inView.flatMap((entry) => entry.bookings.filter((spec) => !spec.ignored && spec.vat !== 0));
        expect([list.withoutBank.length, list.manualInputVat.length]).toEqual([counted.length, manual.length]);
      }),
      { numRuns: 150 },
    );
  });

  it("print each country's figures on its own cover of the folder", async () => {
    await fc.assert(
      fc.asyncProperty(monthSpec, async (spec) => {
        const { document } = buildDocument(spec);
        const scope = workspaceScope(document);
        const input = printFolderInput(document, scope, { invoices: [], customers: [] }, {});
        const pages = pdfPages(await buildPrintFolder(input, noFiles));
        const countries = scope.combined ? scope.countries : scope.countries.slice(0, 1);
        countries.forEach((country, index) => {
          // pdftotext may drop the blank in "0 €": compared without blanks.
          const cover = pages[index].replace(/\s+/g, "");
          expect(cover).toContain(`${country.profile.reportName}-Zusammenfassung`);
          for (const [label, value] of shownRows(
            summaryFigureRows(country.profile, country.summary, country.kennzahlen),
          ))
            expect(cover).toContain(`${label}${value}`.replace(/\s+/g, ""));
        });
      }),
      { numRuns: 15 },
    );
  });
});

describe("invoices of the invoicing module paid by bank bookings", () => {
  // An invoice at 0/7/19 %, maybe lowered by an issued credit note, paid in one to three payments
  // in March and April, each linked to the invoice in turn: the sales the payments book add up,
  // per rate, to the invoice less the credit note, each month's sales to that month's payments,
  // only the payment that settles the rest marks the invoice paid, and what is still owed
  // after each payment is the rest.
  const invoiceMonth = fc.record({
    items: generatedItems(4, 20, 2000),
    creditShare: fc.option(fc.integer({ min: 1, max: 40 }), { nil: undefined }),
    shares: fc.array(fc.integer({ min: 1, max: 100 }), { minLength: 1, maxLength: 3 }),
    months: fc.array(fc.constantFrom(3, 4), { minLength: 3, maxLength: 3 }),
  });

  it("book each payment's part once, in its own month", () => {
    fc.assert(
      fc.property(invoiceMonth, ({ items, creditShare, shares, months }) => {
        const invoice: Invoice = { ...testInvoice({ status: "sent" }), items };
        const invoiceGross = invoiceTotals(items).gross;
        fc.pre(invoiceGross > 10);
        const creditNotes =
          creditShare === undefined
            ? []
            : [
                testCreditNote({
                  status: "finalized",
                  draft: {
                    gross: formatAmountText((Math.round(invoiceGross * creditShare) / 100).valueOf(), {
                      grouped: false,
                    }),
                    vatRate: "",
                    reason: "",
                  },
                }),
              ];
        const due = invoiceAmountDue(invoice, creditNotes);
        fc.pre(due > 5);
        // Payments in cents that add up to what is due; each but the last leaves more than 1 euro.
        const dueCents = Math.round(due * 100);
        const total = shares.reduce((sum, share) => sum + share, 0);
        const payments: number[] = [];
        let paid = 0;
        for (const share of shares.slice(0, -1)) {
          const part = Math.floor((dueCents * share) / total);
          if (part < 1 || dueCents - paid - part <= 100) break;
          payments.push(part);
          paid += part;
        }
        payments.push(dueCents - paid);
        let document = workspaceDocument({
          periods: [period(2026, 3), period(2026, 4)],
          bankTransactions: payments.map((cents, index) =>
            booking(`pay-${index}`, `2026-0${months[index]}`, cents / 100, {
              date: `2026-0${months[index]}-1${index}`,
            }),
          ),
        });
        const paidBy: (string | undefined)[] = [];
        let paidCents = 0;
        payments.forEach((cents, index) => {
          const result = linkInvoiceToPayment(document, `pay-${index}`, invoice, undefined, context, creditNotes)!;
          document = result.document;
          paidBy.push(result.paidInvoiceId);
          // What the office asks for after each payment: the rest, 0 once settled, also in a reminder.
          paidCents += cents;
          const received = receivedPaymentsOf(document, "business-default");
          const rest = invoiceOpenAmount(invoice, creditNotes, received);
          expect(Math.round(rest * 100)).toBe(dueCents - paidCents);
          expect(reminderText("{{betrag}}", invoice, undefined, "", creditNotes, received)).toBe(formatEuro(rest));
        });
        expect(paidBy).toEqual(payments.map((_, index) => (index === payments.length - 1 ? invoice.id : undefined)));
        expect(document.bankTransactions.map((entry) => entry.status)).toEqual(payments.map(() => "cleared"));

        // By hand: the invoice's own figures per rate less the credit note's.
        const credited = creditNotes.flatMap(
          (note) => invoiceAmounts(creditNoteInvoice(invoice, note.draft).items).groups,
        );
        const expected = new Map<number, { net: number; vat: number }>();
        for (const [groups, sign] of [
          [invoiceAmounts(items).groups, 1],
          [credited, -1],
        ] as const)
          for (const group of groups) {
            const sum = expected.get(group.rate) ?? { net: 0, vat: 0 };
            expected.set(group.rate, {
              net: sum.net + sign * Math.round(group.basis * 100),
              vat: sum.vat + sign * Math.round(group.vat * 100),
            });
          }
        const booked = new Map<number, { net: number; vat: number }>();
        for (const month of [3, 4]) {
          const summary = computeVatSummary(`2026-0${month}`, document.salesEntries, [], document.bankTransactions);
          const monthPayments = payments.filter((_, index) => months[index] === month);
          const gross = summary.vatBreakdown.reduce((sum, line) => sum + Math.round(line.gross * 100), 0);
          expect(gross).toBe(monthPayments.reduce((sum, cents) => sum + cents, 0));
          for (const line of summary.vatBreakdown) {
            const sum = booked.get(line.vatRate) ?? { net: 0, vat: 0 };
            booked.set(line.vatRate, {
              net: sum.net + Math.round(line.net * 100),
              vat: sum.vat + Math.round(line.vat * 100),
            });
          }
        }
        for (const rate of [0, 7, 19])
          expect([rate, booked.get(rate)?.net ?? 0, booked.get(rate)?.vat ?? 0]).toEqual([
            rate,
            expected.get(rate)?.net ?? 0,
            expected.get(rate)?.vat ?? 0,
          ]);
      }),
      { numRuns: 300 },
    );
  });
});
