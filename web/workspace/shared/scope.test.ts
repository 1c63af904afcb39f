import { austrianTaxProfile, germanTaxProfile } from "../../accounting/country-profiles";
import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { combineVatSummaries } from "../../accounting/vat-summary";
import { changeRefusal, combinedViewMessage, lockedPeriodMessage, periodStatusRefusal } from "./guards";
import { bankTransactionChanges, receiptChanges, receiptRateText, salesEntryLines, statusWords } from "./labels";
import { isPeriodLocked } from "./period-lock";
import { outputVatSegments, workspaceScope } from "./scope";
import { booking, business, period, receipt, sale, workspaceDocument } from "./test-fixtures";

const nbsp = "\u00a0";

function twoBusinesses(activeBusinessId: string) {
  const main = period(2026, 3);
  const nord = period(2026, 3, "business-nord", "Nord GmbH");
  return workspaceDocument({
    activeBusinessId,
    activePeriodId: main.id,
    businesses: [business("business-default", "Mein Betrieb"), business("business-nord", "Nord GmbH", "AT")],
    periods: [main, nord, period(2026, 4)],
    salesEntries: [sale(main.id, 119), sale(nord.id, 238), sale("2026-04", 1000)],
    receipts: [receipt("r1", nord.id, 11.9, { status: "checked" })],
  });
}

describe("workspace scope", () => {
  it("holds the month's records and figures a scope made from scratch gives, after any run of record changes", () => {
    const months = [period(2026, 2), period(2026, 3), period(2026, 4)];
    const monthId = fc.constantFrom(...months.map((month) => month.id));
    const change = fc.record({
      list: fc.constantFrom("salesEntries" as const, "receipts" as const, "bankTransactions" as const),
      kind: fc.constantFrom("edit", "delete", "insert", "move"),
      at: fc.nat(),
      month: monthId,
      amount: fc.integer({ min: 1, max: 50000 }).map((cents) => cents / 100),
    });
    const make = (list: string, month: string, amount: number, n: number) =>
      list === "salesEntries"
        ? { ...sale(month, amount), id: `s-${n}` }
        : list === "receipts"
          ? receipt(`r-${n}`, month, amount, { status: "checked" })
          : booking(`b-${n}`, month, -amount);
    fc.assert(
      fc.property(
        fc.array(fc.tuple(monthId, fc.nat(2)), { maxLength: 40 }),
        fc.array(change, { maxLength: 10 }),
        (seed, changes) => {
          let document = workspaceDocument({
            activePeriodId: "2026-03",
            periods: months,
            salesEntries: seed.map(([month], n) => ({ ...sale(month, 100 + n), id: `s-seed-${n}` })),
            receipts: seed.map(([month], n) => receipt(`r-seed-${n}`, month, 10 + n, { status: "checked" })),
            bankTransactions: seed.map(([month], n) => booking(`b-seed-${n}`, month, -(5 + n))),
          });
          changes.forEach(({ list, kind, at, month, amount }, n) => {
            const records = [...(document[list] as { periodId: string }[])];
            const index = records.length === 0 ? 0 : at % records.length;
            if (kind === "insert" || records.length === 0) records.splice(index, 0, make(list, month, amount, n));
            else if (kind === "delete") records.splice(index, 1);
            else records[index] = { ...records[index], ...(kind === "move" ? { periodId: month } : {}) };
            document = { ...document, [list]: records, activePeriodId: months[n % 3].id };
            const scope = workspaceScope(document);
            const active = document.activePeriodId;
            const inMonth = <T extends { periodId: string }>(entries: readonly T[]) =>
              entries.filter((entry) => entry.periodId === active);
            expect(scope.salesEntries).toEqual(inMonth(document.salesEntries));
            expect(scope.receipts).toEqual(inMonth(document.receipts));
            expect(scope.bankTransactions).toEqual(inMonth(document.bankTransactions));
            expect(scope.summary).toEqual(
              combineVatSummaries(
                [active],
                inMonth(document.salesEntries),
                inMonth(document.receipts),
                inMonth(document.bankTransactions),
              ),
            );
          });
        },
      ),
      { numRuns: 150 },
    );
  });

  it("covers the same month of every business in the combined view", () => {
    const scope = workspaceScope(twoBusinesses("all-businesses"));
    expect(scope.combined).toBe(true);
    expect(scope.periodIds).toEqual(["2026-03", "business-nord-2026-03"]);
    expect(scope.summary.periodId).toBe("2026-03+business-nord-2026-03");
    expect(scope.salesEntries).toHaveLength(2);
    expect(scope.summary.inputVat).toBe(1.9);
    expect(scope.profile.country).toBe("DE");
    // The German Kennzahlen leave the Austrian business out; each country keeps its own figures.
    expect(scope.kennzahlen.kz81).toBe(100);
    expect(
      scope.countries.map((country) => [
        country.profile.country,
        country.businesses.map((b) => b.name),
        country.periodIds,
        country.summary.inputVat,
      ]),
    ).toEqual([
      ["DE", ["Mein Betrieb"], ["2026-03"], 0],
      ["AT", ["Nord GmbH"], ["business-nord-2026-03"], 1.9],
    ]);
  });

  it("covers one month of one business otherwise, with that business's profile", () => {
    const document = { ...twoBusinesses("business-nord"), activePeriodId: "business-nord-2026-03" };
    const scope = workspaceScope(document);
    expect(scope.periodIds).toEqual(["business-nord-2026-03"]);
    expect(scope.kennzahlen.kz81).toBe(200);
    expect(scope.profile.reportName).toBe("UVA");
    expect(scope.receiptRateChoices).toEqual(["20", "13", "10", "0", "mixed"]);
    expect(scope.receiptFolderContext).toEqual({
      businessId: "business-nord",
      businessName: "Nord GmbH",
      year: 2026,
      month: 3,
      monthLabel: "März",
    });
  });

  it("takes the first period when the active id names none", () => {
    const document = workspaceDocument({ activePeriodId: "2030-01", periods: [period(2026, 5), period(2026, 6)] });
    expect(workspaceScope(document).activePeriod.id).toBe("2026-05");
  });

  it("gives one ink segment for 19 % and none for 0 %", () => {
    expect(
      outputVatSegments([
        { vatRate: 19, net: 100, vat: 19, gross: 119 },
        { vatRate: 0, net: 50, vat: 0, gross: 50 },
      ]),
    ).toEqual([{ label: "19 % USt", value: 19, color: "#061426", tone: "ink" }]);
    expect(outputVatSegments([{ vatRate: 7, net: 100, vat: 7, gross: 107 }])[0]).toMatchObject({
      color: "#10a99a",
      tone: "basil",
    });
  });
});

describe("change guards", () => {
  const submitted = { ...period(2026, 1), status: "submitted" };

  it("refuses a change in a locked month with the month's sentence", () => {
    const document = workspaceDocument({ activePeriodId: submitted.id, periods: [submitted] });
    expect(changeRefusal(document, "Beleg löschen")).toBe(
      "Beleg löschen ist nicht möglich, solange Januar 2026 abgeschlossen ist. Bitte im Monatsabschluss zuerst die Sperre lösen.",
    );
  });

  it("names the combined view first, even when the month is locked", () => {
    const document = workspaceDocument({
      activeBusinessId: "all-businesses",
      activePeriodId: submitted.id,
      periods: [submitted],
    });
    expect(changeRefusal(document, "Beleg löschen")).toBe(
      'Beleg löschen ist in "Alle Betriebe zusammen" nicht möglich. Bitte oben einen einzelnen Betrieb auswählen.',
    );
    expect(periodStatusRefusal(document)).toBe(combinedViewMessage("Monatsstatus ändern"));
  });

  it("allows status changes of a locked month and refuses a locked target month", () => {
    const open = period(2026, 3);
    const april = { ...period(2026, 4), lockedAt: "2026-05-02T08:00:00.000Z", status: "in_review" };
    const document = workspaceDocument({ activePeriodId: open.id, periods: [open, april] });
    expect(changeRefusal(document, "Umsatz speichern")).toBeNull();
    expect(changeRefusal(document, "Umsatz speichern", [april])).toBe(
      lockedPeriodMessage("Umsatz speichern", "April 2026"),
    );
    expect(periodStatusRefusal({ ...document, activePeriodId: april.id })).toBeNull();
  });

  it.each([
    [{ status: "submitted" }, true],
    [{ status: "in_review", lockedAt: "2026-02-01T00:00:00.000Z" }, true],
    [{ status: "ready_for_elster" }, false],
    [{ status: "open" }, false],
  ])("counts %j as locked: %s", (fields, locked) => {
    expect(isPeriodLocked(fields)).toBe(locked);
  });
});

describe("labels and change lists", () => {
  it("writes receipt rates", () => {
    expect(receiptRateText({ vatRate: 7 })).toBe("7 %");
    // A stored rate that did not read is left out of the record: no "undefined %".
    expect(receiptRateText({} as never)).toBe("ohne Satz");
    expect(receiptRateText({ vatRate: "mixed" })).toBe("Mix");
    expect(receiptRateText({ vatRate: "mixed", vatSplit: { gross7: 10.7, gross19: 11.9 } as never })).toBe(
      `Mix: 0 % 0,00${nbsp}€, 7 % 10,70${nbsp}€, 19 % 11,90${nbsp}€`,
    );
    expect(
      ["open", "in_review", "ready_for_elster", "submitted"].map((status) => statusWords(status, germanTaxProfile)),
    ).toEqual(["offen", "in Prüfung", "bereit für ELSTER", "abgegeben"]);
    expect(statusWords("ready_for_elster", austrianTaxProfile)).toBe("bereit für FinanzOnline");
    expect(
      receiptRateText({
        vatRate: "mixed",
        vatSplit: { gross0: 0, gross7: 0, gross19: 0, gross10: 22, gross20: 120 } as never,
      }),
    ).toBe(`Mix: 10 % 22,00${nbsp}€, 20 % 120,00${nbsp}€`);
  });

  it("reads sales lines from the breakdown, else from the rate fields in the order 19, 7, 0", () => {
    expect(salesEntryLines(sale("2026-03", 107, 7)).map((line) => line.vatRate)).toEqual([7]);
    const fields = { net19: 100, vat19: 19, net7: 10, vat7: 0.7, gross7: 10.7, gross0: 5 };
    expect(salesEntryLines(fields)).toEqual([
      { vatRate: 19, net: 100, vat: 19, gross: 119 },
      { vatRate: 7, net: 10, vat: 0.7, gross: 10.7 },
      { vatRate: 0, net: 5, vat: 0, gross: 5 },
    ]);
  });

  it("lists only the changed fields of receipts and bookings", () => {
    const before = receipt("r1", "2026-03", 119);
    const after = { ...before, status: "checked", grossAmount: 120, note: "Belegsumme passt zur Bankbuchung." };
    expect(receiptChanges(before, after)).toEqual([
      { field: "grossAmount", label: "Bruttobetrag", before: `119,00${nbsp}€`, after: `120,00${nbsp}€` },
      { field: "status", label: "Status", before: "Offen", after: "Gebucht" },
    ]);
    const bank = booking("b1", "2026-03", -50);
    expect(bankTransactionChanges(bank, { ...bank, status: "ignored" })).toEqual([
      { field: "status", label: "Status", before: "Beleg fehlt", after: "Ignoriert" },
    ]);
  });
});
