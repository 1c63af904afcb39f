// @vitest-environment jsdom
import fc from "fast-check";
import type { ReactElement } from "react";
import { renderToStaticMarkup } from "react-dom/server";
import { beforeAll, describe, expect, it } from "vitest";
import { getCountryTaxProfile } from "../accounting/country-profiles";
import { formatEuro, formatVatRate, formatWholeEuro, roundToCents, vatLinesFromGross } from "../accounting/money";
import type { BankTransaction, Receipt, ReceiptStatus, SalesEntry, VatSummary } from "../accounting/records";
import { buildSalesEntry, combineVatSummaries, summaryVatLines, ustvaFieldValues } from "../accounting/vat-summary";
import { allBusinessesId } from "../store/businesses";
import type { CompanyProfile, WorkspaceData } from "../store/types";
import { buildClosingReport } from "./closing/closing-report";
import { MonthFigureCards } from "./dashboard/dashboard-cards";
import { buildYearOverview, dashboardFigures } from "./dashboard/dashboard-model";
import { YearOverviewPanel } from "./dashboard/dashboard-panels";
import { PrintSummary } from "./export/export-summary";
import { buildReadinessChecks } from "./shared/readiness";
import { workspaceScope } from "./shared/scope";
import { booking, business, period, receipt, workspaceDocument } from "./shared/test-fixtures";
import { figureCellText, summaryFigureRows } from "./shared/summary-figures";
import { UstvaFigureTiles, UstvaInputAid } from "./ustva/ustva-view";

// Generated months of one to three businesses, German or Austrian, some of them Austrian or German
// before (sales at the other country's rates kept), with sales of the form, stored breakdowns and
// entries of the older per-rate form, credit notes, rates counted as another (16 %), odd cents
// and amounts up to 99.999.999,99 €, across the turn of the year, a business whose entry did not
// read and months stored twice: every figure the UStVA view, its input aid, the dashboard's cards
// and year overview, the export summary, the checks and the closing steps show is the one month
// summary's, to the cent and in the same German form.

type Country = "DE" | "AT";
const ownRates: Record<Country, number[]> = { DE: [19, 7, 0], AT: [20, 13, 10, 0] };

type SaleSpec =
  | { shape: "form"; gross: number; rate: number }
  | { shape: "breakdown"; lines: { rate: number; net: number }[] }
  | { shape: "older"; gross19: number; gross7: number; gross0: number };

interface BusinessSpec {
  country: Country;
  /** The country before a change: its rates may still be in the month's sales. */
  former: Country;
  sales: SaleSpec[];
  receipts: { status: ReceiptStatus; vat: number }[];
  manualVat: number[];
}

// Cents: mostly everyday amounts with odd cents, sometimes the largest a field takes, sometimes negative.
const cents = fc.oneof(
  { weight: 6, arbitrary: fc.integer({ min: -50_000, max: 5_000_000 }) },
  { weight: 1, arbitrary: fc.constantFrom(9_999_999_999, -9_999_999_999, 1, -1, 0, 5, 995) },
  { weight: 1, arbitrary: fc.integer({ min: -9_999_999_999, max: 9_999_999_999 }) },
);

const businessSpec: fc.Arbitrary<BusinessSpec> = fc
  .record({ country: fc.constantFrom<Country>("DE", "AT"), switched: fc.boolean() })
  .chain(({ country, switched }) => {
    const former: Country = switched ? (country === "DE" ? "AT" : "DE") : country;
    const rate = fc.constantFrom(...new Set([...ownRates[country], ...ownRates[former], 16]));
    const sale: fc.Arbitrary<SaleSpec> = fc.oneof(
      fc.record({ shape: fc.constant("form" as const), gross: cents, rate }),
      fc.record({
        shape: fc.constant("breakdown" as const),
        lines: fc.array(fc.record({ rate, net: cents }), { minLength: 1, maxLength: 3 }),
      }),
      fc.record({ shape: fc.constant("older" as const), gross19: cents, gross7: cents, gross0: cents }),
    );
    return fc.record({
      country: fc.constant(country),
      former: fc.constant(former),
      sales: fc.array(sale, { maxLength: 4 }),
      receipts: fc.array(
        fc.record({
          status: fc.constantFrom<ReceiptStatus>("checked", "checked", "new", "not_deductible"),
          vat: cents,
        }),
        { maxLength: 3 },
      ),
      manualVat: fc.array(fc.integer({ min: 0, max: 2_000_000 }), { maxLength: 2 }),
    });
  });

const monthSpec = fc.record({
  businesses: fc.array(businessSpec, { minLength: 1, maxLength: 3 }),
  /** The active business by index; one past the last is the combined view. */
  view: fc.nat({ max: 3 }),
  /** December 2025 or January 2026, the other month holding records that never count. */
  december: fc.boolean(),
  /** In the combined view, the last further business's entry did not read: its months remain. */
  lost: fc.boolean(),
  /** The list of months holds every month twice (as a merged older document may). */
  twice: fc.boolean(),
});

type MonthSpec = typeof monthSpec extends fc.Arbitrary<infer T> ? T : never;

function salesEntry(spec: SaleSpec, id: string, periodId: string): SalesEntry {
  switch (spec.shape) {
    case "form":
      return buildSalesEntry({
        id,
        periodId,
        entryType: "day",
        vatBreakdown: vatLinesFromGross(spec.gross / 100, spec.rate),
      });
    case "breakdown":
      return buildSalesEntry({
        id,
        periodId,
        entryType: "day",
        vatBreakdown: spec.lines.map(({ rate, net }) => {
          const vat = Math.round((net * rate) / 100);
          return { vatRate: rate, net: net / 100, vat: vat / 100, gross: (net + vat) / 100 };
        }),
      });
    case "older":
      // As an older version stored it: the per-rate fields, no breakdown and no totals.
      return {
        id,
        periodId,
        entryType: "month",
        gross19: spec.gross19 / 100,
        gross7: spec.gross7 / 100,
        gross0: spec.gross0 / 100,
      } as SalesEntry;
  }
}

/** The gross of a sale in cents, as it was entered. */
function grossCents(spec: SaleSpec): number {
  switch (spec.shape) {
    case "form":
      return spec.gross;
    case "breakdown":
      return spec.lines.reduce((sum, { rate, net }) => sum + net + Math.round((net * rate) / 100), 0);
    case "older":
      return spec.gross19 + spec.gross7 + spec.gross0;
  }
}

interface Built {
  document: WorkspaceData;
  year: number;
  month: number;
  ids: string[];
  countryOf: Country[];
  view: number;
  combined: boolean;
}

function buildDocument(spec: MonthSpec): Built {
  const [year, month, otherYear, otherMonth] = spec.december ? [2025, 12, 2026, 1] : [2026, 1, 2025, 12];
  const ids = spec.businesses.map((_, index) => (index === 0 ? "business-default" : `business-b${index}`));
  const names = spec.businesses.map((_, index) => `Betrieb ${index + 1}`);
  const periods = spec.businesses.flatMap((_, index) => [
    period(year, month, ids[index], names[index]),
    period(otherYear, otherMonth, ids[index], names[index]),
  ]);
  const salesEntries: SalesEntry[] = [];
  const receipts: Receipt[] = [];
  const bankTransactions: BankTransaction[] = [];
  spec.businesses.forEach((entry, index) => {
    const periodId = period(year, month, ids[index]).id;
    const otherId = period(otherYear, otherMonth, ids[index]).id;
    entry.sales.forEach((sale, number) => salesEntries.push(salesEntry(sale, `s-${index}-${number}`, periodId)));
    salesEntries.push(
      salesEntry({ shape: "form", gross: 119_00, rate: ownRates[entry.country][0] }, `s-${index}-x`, otherId),
    );
    entry.receipts.forEach(({ status, vat }, number) =>
      receipts.push(receipt(`r-${index}-${number}`, periodId, (vat * 6) / 100, { status, vatAmount: vat / 100 })),
    );
    receipts.push(receipt(`r-${index}-x`, otherId, 119, { status: "checked", vatAmount: 19 }));
    entry.manualVat.forEach((vat, number) =>
      bankTransactions.push(
        booking(`b-${index}-${number}`, periodId, -(vat * 6) / 100 - 1, {
          status: "cleared",
          manualInputVat: {
            grossAmount: (vat * 6) / 100,
            netAmount: (vat * 5) / 100,
            vatAmount: vat / 100,
            vatRate: 20,
            bookedAt: "2026-01-10",
          },
        }),
      ),
    );
  });
  const company: CompanyProfile = {
    name: names[0],
    country: spec.businesses[0].country,
    businessType: "Handel",
    filingFrequency: "monatlich",
  };
  const view = spec.view % (spec.businesses.length + 1);
  const combined = view === spec.businesses.length;
  const lost = combined && spec.lost && spec.businesses.length > 1 ? spec.businesses.length - 1 : -1;
  const document = workspaceDocument({
    company,
    businesses: spec.businesses
      .map((entry, index) =>
        index === 0 ? { ...company, id: ids[0] } : business(ids[index], names[index], entry.country),
      )
      .filter((_, index) => index !== lost),
    activeBusinessId: combined ? allBusinessesId : ids[view],
    activePeriodId: period(year, month, ids[combined ? 0 : view]).id,
    periods: spec.twice ? [...periods, ...periods.map((entry) => ({ ...entry }))] : periods,
    salesEntries,
    receipts,
    bankTransactions,
  });
  // A business no longer listed counts with the main company's country.
  const countryOf = spec.businesses.map((entry, index) =>
    index === lost ? spec.businesses[0].country : entry.country,
  );
  return { document, year, month, ids, countryOf, view, combined };
}

function render(node: ReactElement): HTMLElement {
  const root = document.createElement("div");
  root.innerHTML = renderToStaticMarkup(node);
  return root;
}

function shownCards(root: ParentNode): [string, string][] {
  return [...root.querySelectorAll("[data-figure-card]")].map((card) => [
    card.getAttribute("data-figure-card") ?? "",
    card.querySelector("[data-figure-value]")?.textContent ?? "",
  ]);
}

function tableRows(root: ParentNode): string[][] {
  return [...root.querySelectorAll("tbody tr")].map((row) =>
    [...row.querySelectorAll("td")].map((cell) => cell.textContent ?? ""),
  );
}

const euro = (value: number) => formatEuro(roundToCents(value));
const grossOf = (summary: VatSummary) =>
  summaryVatLines(summary).reduce((sum, line) => roundToCents(sum + line.gross), 0);

/** The UStVA tiles a summary must give, with the label suffix of its country block. */
function expectedTiles(summary: VatSummary, suffix: string): [string, string][] {
  const lines = summaryVatLines(summary);
  const tiles: [string, string][] = lines.length === 0 ? [[`Umsatz netto${suffix}`, euro(0)]] : [];
  for (const line of lines) {
    tiles.push([`Umsatz ${formatVatRate(line.vatRate)} netto${suffix}`, euro(line.net)]);
    if (line.vatRate > 0) tiles.push([`Umsatzsteuer ${formatVatRate(line.vatRate)}${suffix}`, euro(line.vat)]);
  }
  tiles.push([`Umsatzsteuer gesamt${suffix}`, euro(summary.totalOutputVat)]);
  tiles.push([`Abziehbare Vorsteuer${suffix}`, euro(summary.inputVat)]);
  tiles.push(
    summary.payable > 0 ? [`Zahllast${suffix}`, euro(summary.payable)] : [`Erstattung${suffix}`, euro(summary.refund)],
  );
  return tiles;
}

beforeAll(() => {
  // Cards show their final figure at once, as with reduced motion.
  window.matchMedia = ((query: string) => ({ matches: true, media: query })) as unknown as typeof window.matchMedia;
});

describe("one month's figures in every view", () => {
  it("are the month summary's, to the cent, in every view and output", () => {
    fc.assert(
      fc.property(monthSpec, (spec) => {
        const built = buildDocument(spec);
        const { document: doc, combined } = built;
        const scope = workspaceScope(doc);
        const members = built.ids
          .map((id, index) => ({ id, index, country: built.countryOf[index] }))
          .filter((entry) => combined || entry.index === built.view);
        const idsOf = (list: typeof members) => list.map(({ id }) => period(built.year, built.month, id).id);
        // The one summary function over the raw record lists, per country block and for the whole scope.
        const all = combineVatSummaries(idsOf(members), doc.salesEntries, doc.receipts, doc.bankTransactions);
        const blocks = (["DE", "AT"] as const)
          .map((country) => members.filter((entry) => entry.country === country))
          .filter((list) => list.length > 0)
          .map((list) => ({
            profile: getCountryTaxProfile({ country: list[0].country }),
            summary: combineVatSummaries(idsOf(list), doc.salesEntries, doc.receipts, doc.bankTransactions),
          }));
        const split = combined && blocks.length > 1;

        // The summary itself: the gross entered, no rate but the bookkeeping's, one of payable and refund.
        const entered = members.reduce(
          (sum, { index }) => sum + spec.businesses[index].sales.reduce((total, sale) => total + grossCents(sale), 0),
          0,
        );
        expect(Math.round(grossOf(all) * 100)).toBe(entered);
        for (const line of summaryVatLines(all)) expect([0, 7, 10, 13, 19, 20]).toContain(line.vatRate);
        expect(Math.min(all.payable, all.refund)).toBe(0);
        expect(Math.round((all.payable - all.refund) * 100)).toBe(
          Math.round(all.totalOutputVat * 100) - Math.round(all.inputVat * 100),
        );

        // UStVA view: the tiles, one row of them per country when the combined view spans two.
        const tiles = shownCards(render(<UstvaFigureTiles scope={scope} />));
        expect(tiles).toEqual(
          split
            ? blocks.flatMap(({ profile, summary }) => expectedTiles(summary, ` ${profile.countryLabel}`))
            : expectedTiles(all, ""),
        );

        // The input aid of each country: Kennzahlen in Germany (81/86 in whole euros), the rate table in Austria.
        const aid = tableRows(render(<UstvaInputAid scope={scope} />));
        const expectedAid = blocks.flatMap(({ profile, summary }) => {
          if (!profile.supportsElster)
            return [
              ...summaryVatLines(summary).map((line) => [formatVatRate(line.vatRate), euro(line.net), euro(line.vat)]),
              ["Vorsteuer", "Belege und manuelle Bankbuchungen", euro(summary.inputVat)],
            ];
          const kz = ustvaFieldValues(summary);
          const form = summaryFigureRows(profile, summary, kz).at(-1)![1]!;
          return [
            ["Kz 86", "steuerpflichtige Umsätze zum Steuersatz von 7 %", formatWholeEuro(summary.netSales7)],
            ["Kz 81", "steuerpflichtige Umsätze zum Steuersatz von 19 %", formatWholeEuro(summary.netSales19)],
            ["Kz 66", "abziehbare Vorsteuerbeträge aus Rechnungen anderer Unternehmer", euro(summary.inputVat)],
            ["Kz 83", form.label, figureCellText(form)],
          ];
        });
        expect(aid).toEqual(expectedAid);

        // Dashboard: sales gross and per rate from the summary's lines, the tax cards per country.
        const cards = new Map(shownCards(render(<MonthFigureCards scope={scope} figures={dashboardFigures(scope)} />)));
        expect(cards.get("Bruttoumsatz gesamt")).toBe(euro(grossOf(all)));
        const rated = summaryVatLines(all).filter((line) => line.gross > 0);
        for (const line of rated)
          expect(cards.get(`Bruttoumsatz ${formatVatRate(line.vatRate)}`)).toBe(
            rated.length >= 2 ? euro(line.gross) : undefined,
          );
        for (const { profile, summary } of split ? blocks : [{ profile: blocks[0].profile, summary: all }]) {
          const suffix = split ? ` ${profile.countryLabel}` : "";
          expect(cards.get(`Umsatzsteuer gesamt${suffix}`)).toBe(euro(summary.totalOutputVat));
          expect(cards.get(`Abziehbare Vorsteuer${suffix}`)).toBe(euro(summary.inputVat));
          expect(
            summary.payable > 0
              ? cards.get(`USt-Zahlung ans Finanzamt${suffix}`)
              : cards.get(`Voraussichtliche Erstattung${suffix}`),
          ).toBe(euro(summary.payable > 0 ? summary.payable : summary.refund));
        }

        // The year overview's row of the month, per country when the combined view spans two.
        for (const { profile, summary } of split ? blocks : [{ profile: blocks[0].profile, summary: all }]) {
          const rows = buildYearOverview(doc, split ? profile.country : undefined);
          const panel = render(
            <YearOverviewPanel
              year={built.year}
              rows={rows}
              activePeriodId={scope.activePeriod.id}
              profile={profile}
            />,
          );
          const [, , brutto, ust, vorsteuer, finanzamt] = tableRows(panel)[built.month - 1];
          expect([brutto, ust, vorsteuer, finanzamt]).toEqual([
            euro(grossOf(summary)),
            euro(summary.totalOutputVat),
            euro(summary.inputVat),
            euro(summary.payable > 0 ? summary.payable : -summary.refund),
          ]);
        }

        // Export summary: every row of each country's figures.
        const shownSummary = [
          ...render(
            <PrintSummary company={doc.company} monthLabel={scope.activePeriod.label} scope={scope} />,
          ).querySelectorAll("[data-summary-row]"),
        ].map((row) => [row.getAttribute("data-summary-row"), row.lastElementChild?.textContent]);
        const expectedSummary = (combined ? blocks : [{ profile: blocks[0].profile, summary: all }]).flatMap(
          ({ profile, summary }) =>
            summaryFigureRows(profile, summary, ustvaFieldValues(summary))
              .flat()
              .filter((cell) => cell !== undefined)
              .map((cell) => [cell.label, figureCellText(cell)]),
        );
        expect(shownSummary).toEqual(expectedSummary);

        // The checks before the return and, for one business, the closing steps name the same gross and balance.
        const [salesCheck] = buildReadinessChecks(doc, scope.periodIds);
        if (salesCheck.status === "ok") expect(salesCheck.detail).toContain(`gesamt ${euro(grossOf(all))} brutto.`);
        if (!combined) {
          const steps = new Map(buildClosingReport(doc, scope.activePeriod.id).steps.map((step) => [step.key, step]));
          expect(steps.get("sales")!.status === "done").toBe(salesCheck.status === "ok");
          if (salesCheck.status === "ok")
            expect(steps.get("sales")!.detail).toContain(
              `${euro(grossOf(all))} brutto. USt gesamt: ${euro(all.totalOutputVat)}.`,
            );
          expect(steps.get("ustva")!.detail).toMatch(
            all.payable > 0 ? `Zahllast aktuell ${euro(all.payable)}.` : `Erstattung aktuell ${euro(all.refund)}.`,
          );
        }
      }),
      { numRuns: 80 },
    );
  });
});
