import { describe, expect, it } from "vitest";
import {
  defaultSalesForm,
  deleteSalesEntry,
  editSalesEntry,
  previewSalesEntry,
  saveSalesForm,
} from "./sales-form-model";
import { business, period, sale, workspaceDocument } from "../shared/test-fixtures";
import { buildSalesEntry } from "../../accounting/vat-summary";

const now = new Date("2026-04-02T10:00:00.000Z");

function march(extra = {}) {
  const month = period(2026, 3);
  return workspaceDocument({ activePeriodId: month.id, periods: [month], ...extra });
}

describe("sales form", () => {
  it("defaults to a month entry on the month's last day", () => {
    expect(defaultSalesForm(period(2026, 3))).toEqual({
      entryType: "month",
      date: "2026-03-31",
      description: "Monatsumsatz März 2026",
      paymentMethod: "Überweisung/Rechnung",
      vatRate: "19",
      gross: "",
      note: "",
    });
    expect(defaultSalesForm(null).date).toBe("2026-01-31");
  });

  it.each([
    ["1.190,00", "19", [1000, 190, 1190]],
    ["1190.5", "19", [1000.42, 190.08, 1190.5]],
    ["abc", "19", [0, 0, 0]],
    ["100", "0", [100, 0, 100]],
  ])("previews %s at %s %%", (gross, vatRate, totals) => {
    const entry = previewSalesEntry(march(), { ...defaultSalesForm(period(2026, 3)), gross, vatRate }, null);
    expect([entry.totalNet, entry.totalVat, entry.totalGross]).toEqual(totals);
  });

  it("stores a day entry of another month under that month and makes it active", () => {
    const form = { ...defaultSalesForm(period(2026, 3)), entryType: "day" as const, date: "2026-04-02", gross: "50" };
    const result = saveSalesForm(march(), form, null, now);
    expect(result.error).toBeUndefined();
    expect(result.document!.activePeriodId).toBe("2026-04");
    expect(result.document!.periods.map((entry) => [entry.id, entry.status])).toEqual([
      ["2026-03", "open"],
      ["2026-04", "open"],
    ]);
    expect(result.document!.salesEntries[0]).toMatchObject({
      id: `sale-${now.getTime()}`,
      periodId: "2026-04",
      totalGross: 50,
    });
  });

  it("books an Austrian business's sales at its own rates only", () => {
    const austrian = march({ businesses: [business("business-default", "Mein Betrieb", "AT")] });
    const form = { ...defaultSalesForm(period(2026, 3), 20), gross: "120" };
    expect(form.vatRate).toBe("20");
    for (const vatRate of ["19", "7", "16"]) {
      expect(saveSalesForm(austrian, { ...form, vatRate }, null, now).error).toBe(
        "Bitte einen Steuersatz wählen: 20 %, 13 %, 10 % oder 0 %.",
      );
    }
    expect(saveSalesForm(march(), { ...form, vatRate: "20" }, null, now).error).toBe(
      "Bitte einen Steuersatz wählen: 19 %, 7 % oder 0 %.",
    );
    const saved = saveSalesForm(austrian, form, null, now).document!.salesEntries[0];
    expect(saved.vatBreakdown).toEqual([{ vatRate: 20, net: 100, vat: 20, gross: 120 }]);
  });

  it("refuses a save into a locked active month or a locked target month", () => {
    const lockedMarch = { ...period(2026, 3), status: "submitted" };
    const form = { ...defaultSalesForm(lockedMarch), gross: "10" };
    expect(
      saveSalesForm(workspaceDocument({ activePeriodId: "2026-03", periods: [lockedMarch] }), form, null).error,
    ).toBe(
      "Umsatz speichern ist nicht möglich, solange März 2026 abgeschlossen ist. Bitte im Monatsabschluss zuerst die Sperre lösen.",
    );
    const lockedApril = { ...period(2026, 4), lockedAt: "2026-05-01T00:00:00.000Z" };
    const document = march({ periods: [period(2026, 3), lockedApril] });
    expect(saveSalesForm(document, { ...form, entryType: "day", date: "2026-04-02" }, null).error).toBe(
      "Umsatz speichern ist nicht möglich, solange April 2026 abgeschlossen ist. Bitte im Monatsabschluss zuerst die Sperre lösen.",
    );
    expect(saveSalesForm({ ...document, activeBusinessId: "all-businesses" }, form, null).error).toBe(
      'Umsatz speichern ist in "Alle Betriebe zusammen" nicht möglich. Bitte oben einen einzelnen Betrieb auswählen.',
    );
  });

  it("files a two-digit year into 20yy and refuses a date no month can be made of", () => {
    const document = march({ periods: [period(2026, 3), period(2026, 11)] });
    const form = { ...defaultSalesForm(period(2026, 3)), entryType: "day" as const, gross: "10" };
    const saved = saveSalesForm(document, { ...form, date: "0026-11-30" }, null, now);
    expect(saved.target?.id).toBe("2026-11");
    expect(saved.document?.salesEntries[0].date).toBe("2026-11-30");
    expect(saved.document?.periods.map((month) => month.id)).toEqual(["2026-03", "2026-11"]);
    for (const date of ["0000-11-30", "1999-12-31", "2026-02-30", ""]) {
      const refused = saveSalesForm(document, { ...form, date }, null, now);
      expect(refused.error, date).toMatch(/^Datum: /);
      expect(refused.document).toBeUndefined();
    }
  });

  it("edits the first rate of a two-rate entry and keeps the other rate", () => {
    const twoRates = buildSalesEntry({
      id: "sale-two",
      periodId: "2026-03",
      entryType: "month",
      date: "2026-03-31",
      description: "Zwei Sätze",
      paymentMethod: "Bar",
      vatBreakdown: [
        { vatRate: 7, net: 100, vat: 7, gross: 107 },
        { vatRate: 19, net: 100, vat: 19, gross: 119 },
      ],
    });
    const document = march({ salesEntries: [sale("2026-03", 10, 19, { id: "sale-other" }), twoRates] });
    const { form, edit } = editSalesEntry(twoRates);
    expect(form).toMatchObject({ vatRate: "19", gross: "119,00", paymentMethod: "Bar", entryType: "month" });
    const result = saveSalesForm(document, { ...form, gross: "238,00" }, edit, now);
    const saved = result.document!.salesEntries[1];
    expect(saved.id).toBe("sale-two");
    expect(saved.vatBreakdown.map((line) => [line.vatRate, line.gross])).toEqual([
      [19, 238],
      [7, 107],
    ]);
    expect(saved.totalGross).toBe(345);
    expect(result.document!.salesEntries.map((entry) => entry.id)).toEqual(["sale-other", "sale-two"]);
  });

  it("edits a refund's own amount instead of adding a second line beside it", () => {
    const refund = sale("2026-03", -119, 19, { id: "sale-refund", entryType: "day" });
    const { form, edit } = editSalesEntry(refund);
    expect(form).toMatchObject({ vatRate: "19", gross: "-119,00" });
    const saved = saveSalesForm(march({ salesEntries: [refund] }), { ...form, gross: "-59,50" }, edit, now).document!
      .salesEntries[0];
    expect(saved.vatBreakdown).toEqual([{ vatRate: 19, net: -50, vat: -9.5, gross: -59.5 }]);
  });

  it("deletes an entry unless the month is locked", () => {
    const document = march({ salesEntries: [sale("2026-03", 10)] });
    expect(deleteSalesEntry(document, document.salesEntries[0].id).document!.salesEntries).toEqual([]);
    const locked = { ...document, periods: [{ ...document.periods[0], status: "submitted" }] };
    expect(deleteSalesEntry(locked, document.salesEntries[0].id).error).toMatch(
      /^Umsatz löschen ist nicht möglich, solange März 2026/,
    );
  });
});
