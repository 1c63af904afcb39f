import { describe, expect, it } from "vitest";
import { buildYearOverview, dashboardFigures, profileCompleteness, yearTotals } from "./dashboard-model";
import { buildSalesEntry } from "../../accounting/vat-summary";
import { workspaceScope } from "../shared/scope";
import { allocation, booking, business, period, receipt, sale, workspaceDocument } from "../shared/test-fixtures";

function march(overrides: Parameters<typeof workspaceDocument>[0] = {}) {
  return workspaceDocument({ periods: [period(2026, 3)], activePeriodId: "2026-03", ...overrides });
}

describe("profile completeness", () => {
  it("counts a business with only name and IBAN as 22 % with its missing items in order", () => {
    const profile = profileCompleteness({ name: "Imbiss", iban: "DE02 1203 0000 0000 2020 51" });
    expect(profile.percent).toBe(22);
    expect(profile.completedCount).toBe(2);
    expect(profile.totalCount).toBe(9);
    expect(profile.missingItems.map((item) => item.label).slice(0, 4)).toEqual([
      "Kontaktperson",
      "E-Mail",
      "Telefon",
      "Adresse",
    ]);
    expect(profile.missingItems).toHaveLength(7);
  });

  it("needs all three address parts, and takes any contact or tax field", () => {
    const profile = profileCompleteness({
      name: " ",
      contactLastName: "Kamp",
      street: "Weg 1",
      postalCode: "12345",
      vatId: "DE1",
    });
    const complete = Object.fromEntries(profile.items.map((item) => [item.key, item.complete]));
    expect(complete).toMatchObject({ name: false, contact: true, address: false, tax: true });
  });
});

describe("month figures", () => {
  it("sums sales at every rate of the return, also one the present country lacks or counts as another", () => {
    // A German business that was Austrian until February, and a sale kept from 2020 at 16 %.
    const entries = [
      sale("2026-03", 119),
      sale("2026-03", 50, 0),
      sale("2026-03", 110, 10),
      buildSalesEntry({
        id: "s16",
        periodId: "2026-03",
        vatBreakdown: [{ vatRate: 16, net: 100, vat: 16, gross: 116 }],
      }),
    ];
    const document = march({ salesEntries: entries });
    const figures = dashboardFigures(workspaceScope(document));
    expect(figures.salesByRate).toEqual([
      { rate: 19, gross: 235 },
      { rate: 10, gross: 110 },
      { rate: 0, gross: 50 },
    ]);
    expect(figures.salesGross).toBe(395);
    expect(buildYearOverview(document)[2].grossSales).toBe(395);
  });

  it("counts a cleared booking without receipts as cleared and not as missing a receipt", () => {
    const figures = dashboardFigures(
      workspaceScope(march({ bankTransactions: [booking("b1", "2026-03", -80, { status: "cleared" })] })),
    );
    expect(figures).toMatchObject({ clearedExpenses: 80, outgoingGross: 80, openOutgoing: 0 });
  });

  it("counts a private cash receipt in cleared and outgoing money but not as open", () => {
    const cash = receipt("r1", "2026-03", 25, {
      status: "not_deductible",
      manualBookedAt: "2026-03-02",
      manualPaymentMethod: "Barzahlung",
    });
    const figures = dashboardFigures(workspaceScope(march({ receipts: [cash] })));
    expect(figures).toMatchObject({ clearedExpenses: 25, outgoingGross: 25, openReceipts: 0, receiptsWithoutBank: 0 });
  });

  it("counts open bookings and receipts, leaving ignored bookings and balanced pairs aside", () => {
    const document = march({
      bankTransactions: [
        booking("in", "2026-03", 300),
        booking("paid", "2026-03", -119),
        booking("open", "2026-03", -40),
        booking("skip", "2026-03", -70, { status: "ignored" }),
      ],
      receipts: [
        receipt("r1", "2026-03", 119, { status: "checked", bankAllocations: [allocation("paid", 119)] }),
        receipt("r2", "2026-03", 15),
      ],
    });
    expect(dashboardFigures(workspaceScope(document))).toMatchObject({
      outgoingGross: 159,
      clearedExpenses: 119,
      openReceipts: 1,
      openIncoming: 1,
      openOutgoing: 1,
      receiptsWithoutBank: 1,
    });
  });
});

describe("year overview", () => {
  it("shows eleven empty months when only March exists", () => {
    const rows = buildYearOverview(march({ salesEntries: [sale("2026-03", 119)] }));
    expect(rows).toHaveLength(12);
    expect(rows.filter((row) => row.status === "missing")).toHaveLength(11);
    expect(rows[0]).toMatchObject({ periodId: "2026-01", label: "Januar", grossSales: 0, payable: 0, openItems: 0 });
    expect(rows[2]).toMatchObject({ periodId: "2026-03", status: "open", grossSales: 119, outputVat: 19, payable: 19 });
    expect(yearTotals(rows)).toEqual({ grossSales: 119, outputVat: 19, inputVat: 0, payable: 19, refund: 0 });
  });

  it("keeps to the active business unless combined, and merges the statuses of a month", () => {
    const nord = { ...period(2026, 3, "business-nord", "Nord"), status: "ready_for_elster" as const };
    const main = { ...period(2026, 3), status: "submitted" as const };
    const base = {
      businesses: [business("business-default", "Mein Betrieb"), business("business-nord", "Nord")],
      periods: [main, nord, period(2026, 4, "business-nord", "Nord")],
      activePeriodId: "2026-03",
      salesEntries: [sale("2026-03", 119), sale(nord.id, 238)],
      receipts: [receipt("r", nord.id, 10)],
      bankTransactions: [booking("b", nord.id, 20), booking("i", nord.id, -5, { status: "ignored" })],
    };
    const single = buildYearOverview(workspaceDocument({ ...base, activeBusinessId: "business-default" }));
    expect(single[2]).toMatchObject({ status: "submitted", grossSales: 119, openItems: 0 });
    expect(single[3].status).toBe("missing");
    const combined = buildYearOverview(workspaceDocument({ ...base, activeBusinessId: "all-businesses" }));
    expect(combined[2]).toMatchObject({
      periodId: "2026-03",
      status: "ready_for_elster",
      grossSales: 357,
      openItems: 2,
    });
  });

  it("marks the active month's row also when another business made that month first", () => {
    // Nord's March was made before the main business's: in the combined view the main one is active.
    const nord = period(2026, 3, "business-nord", "Nord");
    const document = workspaceDocument({
      businesses: [business("business-default", "Mein Betrieb"), business("business-nord", "Nord")],
      periods: [nord, period(2026, 3)],
      activeBusinessId: "all-businesses",
      activePeriodId: "2026-03",
      salesEntries: [sale("2026-03", 119), sale(nord.id, 238)],
    });
    const march = buildYearOverview(document)[2];
    expect(march).toMatchObject({ periodId: workspaceScope(document).activePeriod.id, grossSales: 357 });
  });
});
