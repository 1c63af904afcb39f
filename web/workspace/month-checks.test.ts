import { describe, expect, it } from "vitest";
import type { SalesEntry } from "../accounting/records";
import { combineVatSummaries } from "../accounting/vat-summary";
import { buildClosingReport } from "./closing/closing-report";
import { printFolderInput } from "./export/print-folder-actions";
import { printFolderCheckList } from "./export/print-folder-plan";
import { buildYearOverview, dashboardFigures } from "./dashboard/dashboard-model";
import { buildNextActions } from "./shared/next-actions";
import { buildReadinessChecks } from "./shared/readiness";
import { workspaceScope } from "./shared/scope";
import { allocation, booking, business, period, receipt, sale, workspaceDocument } from "./shared/test-fixtures";

// The month's checks, closing steps and next steps read the sales as the return does, and agree
// with each other on what is open.

const nbsp = "\u00a0";

function march(extra: Parameters<typeof workspaceDocument>[0] = {}) {
  const month = period(2026, 3);
  return workspaceDocument({ activePeriodId: month.id, periods: [month], ...extra });
}

function stepOf(document: ReturnType<typeof march>, key: string) {
  return buildClosingReport(document, "2026-03").steps.find((step) => step.key === key)!;
}

describe("sales of the month in the checks", () => {
  it("count a month of credit notes only as recorded sales, in every view", () => {
    // A customer's return in March: a credit note of 119,00 € and nothing sold.
    const document = march({
      salesEntries: [sale("2026-03", -119, 19, { entryType: "day", description: "Gutschrift GS-2026-004" })],
      receipts: [receipt("r1", "2026-03", -59.5, { status: "checked", vatAmount: -9.5 })],
    });
    const [salesCheck] = buildReadinessChecks(document, "2026-03");
    expect(salesCheck).toMatchObject({ status: "ok", detail: `1 Umsatzzeile(n), gesamt -119,00${nbsp}€ brutto.` });
    expect(stepOf(document, "sales")).toMatchObject({
      status: "done",
      detail: `1 Umsatzzeile(n), -119,00${nbsp}€ brutto. USt gesamt: -19,00${nbsp}€.`,
    });
    expect(stepOf(document, "ustva")).toMatchObject({
      status: "done",
      detail: expect.stringContaining(`9,50${nbsp}€`),
    });
    expect(buildNextActions(document).map((action) => action.key)).toEqual(["print-pack"]);
  });

  it.each([
    ["no entry", []],
    ["an entry without any amount", [sale("2026-03", 0)]],
  ])("ask for sales with %s in every view", (_, salesEntries) => {
    const document = march({ salesEntries });
    expect(buildReadinessChecks(document, "2026-03")[0].status).toBe("error");
    expect(stepOf(document, "sales").status).toBe("blocked");
    expect(buildNextActions(document)[0].key).toBe("sales-missing");
  });

  it("read a stored entry of the older form (per-rate fields, no totals) as the return does", () => {
    const older = { id: "sale-alt", periodId: "2026-03", entryType: "month", gross19: 1190, gross7: 107 } as SalesEntry;
    const document = march({ salesEntries: [older] });
    const summary = combineVatSummaries(["2026-03"], [older], []);
    expect(summary).toMatchObject({ netSales19: 1000, netSales7: 100, totalOutputVat: 197 });
    expect(buildReadinessChecks(document, "2026-03")[0].detail).toBe(
      `1 Umsatzzeile(n), gesamt 1.297,00${nbsp}€ brutto.`,
    );
    expect(stepOf(document, "sales").status).toBe("done");
    expect(buildYearOverview(document)[2].grossSales).toBe(1297);
    expect(dashboardFigures(workspaceScope(document)).salesGross).toBe(1297);
  });
});

describe("open bank bookings in the next steps", () => {
  it("leave an ignored booking's receipts out of the amount differences, as the closing steps do", () => {
    // A card payment marked private after a receipt of another amount was assigned to it.
    const document = march({
      salesEntries: [sale("2026-03", 1190)],
      bankTransactions: [booking("b1", "2026-03", -250, { status: "ignored" })],
      receipts: [receipt("r1", "2026-03", 80, { status: "not_deductible", bankAllocations: [allocation("b1", 80)] })],
    });
    expect(stepOf(document, "receipt-amounts").status).toBe("done");
    expect(buildNextActions(document).map((action) => action.key)).toEqual(["print-pack"]);
  });
});

describe("a month of a business whose entry did not read", () => {
  it("counts in the combined figures of the main company's country, in the tiles, Kennzahlen and year overview alike", () => {
    // The businesses list lost "Café Nord" (its entry was unreadable); its March and sales remain.
    const nord = { ...period(2026, 3, "business-cafe-nord", "Café Nord") };
    const austrian = period(2026, 3, "business-wien", "Wien KG");
    const document = workspaceDocument({
      businesses: [business("business-default", "Mein Betrieb"), business("business-wien", "Wien KG", "AT")],
      periods: [period(2026, 3), nord, austrian],
      activeBusinessId: "all-businesses",
      activePeriodId: "2026-03",
      salesEntries: [sale("2026-03", 119), sale(nord.id, 238), sale(austrian.id, 120, 20)],
    });
    const scope = workspaceScope(document);
    const german = scope.countries.find((country) => country.profile.country === "DE")!;
    expect(german.periodIds).toEqual(["2026-03", nord.id]);
    expect(german.businesses.map((entry) => entry.name)).toEqual(["Mein Betrieb", "Café Nord"]);
    expect(german.kennzahlen.kz81).toBe(300);
    expect(german.businessSummaries?.map(({ name, summary }) => [name, summary.netSales19])).toEqual([
      ["Mein Betrieb", 100],
      ["Café Nord", 200],
    ]);
    expect(scope.countries.flatMap((country) => country.periodIds).sort()).toEqual([...scope.periodIds].sort());
    expect(buildYearOverview(document, "DE")[2].grossSales).toBe(357);
  });
});

describe("a month stored twice in the list of months", () => {
  it("counts once in the summary, the combined view and the year overview", () => {
    const march = period(2026, 3);
    const nord = period(2026, 3, "business-nord", "Nord");
    const document = workspaceDocument({
      businesses: [business("business-default", "Mein Betrieb"), business("business-nord", "Nord")],
      periods: [march, nord, { ...march }, { ...nord }],
      activePeriodId: march.id,
      salesEntries: [sale(march.id, 119), sale(nord.id, 238)],
      receipts: [receipt("r1", nord.id, 23.8, { status: "checked", vatAmount: 3.8 })],
    });
    const single = workspaceScope(document);
    expect(single.summary).toMatchObject({ totalOutputVat: 19, payable: 19 });
    expect(buildYearOverview(document)[2]).toMatchObject({ grossSales: 119, outputVat: 19, payable: 19 });
    const combined = { ...document, activeBusinessId: "all-businesses" };
    expect(workspaceScope(combined).periodIds).toEqual([march.id, nord.id]);
    expect(workspaceScope(combined).summary).toMatchObject({
      periodId: `${march.id}+${nord.id}`,
      totalOutputVat: 57,
      inputVat: 3.8,
      payable: 53.2,
    });
    expect(buildYearOverview(combined)[2]).toMatchObject({ grossSales: 357, outputVat: 57, payable: 53.2 });
    expect(
      printFolderCheckList(printFolderInput(combined, workspaceScope(combined), { invoices: [], customers: [] }, {}))
        .statusLines,
    ).toEqual(["Mein Betrieb: Offen", "Nord: Offen"]);
    expect(combineVatSummaries([march.id, march.id], document.salesEntries, [])).toMatchObject({
      periodId: march.id,
      totalOutputVat: 19,
    });
  });
});
