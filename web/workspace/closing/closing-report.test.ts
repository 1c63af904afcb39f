import { describe, expect, it } from "vitest";
import { auditEntryTitle, buildClosingReport } from "./closing-report";
import { buildNextActions } from "../shared/next-actions";
import { buildReadinessChecks } from "../shared/readiness";
import { allocation, booking, period, receipt, sale, workspaceDocument } from "../shared/test-fixtures";

const nbsp = "\u00a0";

function march(extra = {}) {
  const month = period(2026, 3);
  return workspaceDocument({ activePeriodId: month.id, periods: [month], ...extra });
}

function statuses(document: ReturnType<typeof march>) {
  return Object.fromEntries(buildClosingReport(document, "2026-03").steps.map((step) => [step.key, step.status]));
}

describe("closing report", () => {
  it("an empty month is blocked at 60 percent", () => {
    const report = buildClosingReport(march(), "2026-03");
    expect(report).toMatchObject({
      doneSteps: 6,
      warningSteps: 3,
      blockedSteps: 1,
      totalSteps: 10,
      progressPercent: 60,
    });
    expect(report.headline).toBe("Noch nicht abschlussbereit");
    expect(report.steps.filter((step) => step.status !== "done").map((step) => step.key)).toEqual([
      "sales",
      "statements",
      "ustva",
      "print-pack",
    ]);
  });

  it("says which incoming payments count as revenue and which do not", () => {
    const paid = booking("b1", "2026-03", 119, { status: "cleared" });
    const document = march({
      bankTransactions: [paid, booking("b2", "2026-03", 50)],
      salesEntries: [sale("2026-03", 119, 19, { id: "sale-bank-b1-19", entryType: "day", note: "" })],
    });
    const step = buildClosingReport(document, "2026-03").steps.find((entry) => entry.key === "sales-source");
    expect(step?.detail).toBe(
      "1 Eingangsbuchung(en) sind als Umsatz gebucht und zählen einmal in der UStVA. 1 Eingangsbuchung(en) sind importiert und werden nicht automatisch als Umsatz gezählt.",
    );
  });

  it("sales of 1190 gross only warn at 80 percent", () => {
    const report = buildClosingReport(march({ salesEntries: [sale("2026-03", 1190)] }), "2026-03");
    expect(report.steps[0].detail).toBe(`1 Umsatzzeile(n), 1.190,00${nbsp}€ brutto. USt gesamt: 190,00${nbsp}€.`);
    expect(report.progressPercent).toBe(80);
    expect(report.headline).toBe("Fachlich prüfen, dann abschließen");
    expect(report.steps[8].detail).toBe(`Zahllast aktuell 190,00${nbsp}€. Kz 86/81/66 in der UStVA-Seite prüfen.`);
  });

  it("a booking of -119 with receipts of 100 blocks outgoing and amounts", () => {
    const document = march({
      salesEntries: [sale("2026-03", 1190)],
      bankTransactions: [booking("b1", "2026-03", -119)],
      receipts: [
        receipt("r1", "2026-03", 60, { status: "checked", bankAllocations: [allocation("b1", 60)] }),
        receipt("r2", "2026-03", 40, { status: "checked", bankAllocations: [allocation("b1", 40)] }),
      ],
    });
    expect(statuses(document)).toMatchObject({ outgoing: "blocked", "receipt-amounts": "blocked", ustva: "warning" });
  });

  it("ignores ignored bookings and accepts cleared bookings without receipt", () => {
    const document = march({
      bankTransactions: [
        booking("b1", "2026-03", -50, { status: "ignored" }),
        booking("b2", "2026-03", -20, { status: "cleared" }),
      ],
    });
    const report = buildClosingReport(document, "2026-03");
    expect(report.steps[3]).toMatchObject({ status: "done", count: 0 });
    expect(report.steps[3].detail).toBe(
      "1 Ausgangsbuchung(en) sind ausgeglichen, ignoriert oder bewusst ohne Vorsteuer abgeschlossen.",
    );
  });

  it("warns about a private mixed receipt without split", () => {
    const document = march({
      receipts: [receipt("r1", "2026-03", 20, { vatRate: "mixed", status: "not_deductible" })],
    });
    expect(statuses(document)["mixed-receipts"]).toBe("warning");
    expect(statuses(document)["unlinked-receipts"]).toBe("done");
  });

  it("ten done steps are ready", () => {
    const document = march({
      salesEntries: [sale("2026-03", 1190)],
      bankTransactions: [booking("b1", "2026-03", -119, { importSource: "statement_pdf", status: "cleared" })],
      receipts: [receipt("r1", "2026-03", 119, { status: "checked", bankAllocations: [allocation("b1", 119)] })],
    });
    const report = buildClosingReport(document, "2026-03");
    expect(report.progressPercent).toBe(100);
    expect(report.headline).toBe("Abschlussbereit");
  });

  it.each([
    ["vat_period", "status_changed", "Monatstatus geändert"],
    ["receipt", "status_changed", "Belegstatus geändert"],
    ["bank_transaction", "status_changed", "Bankbuchungstatus geändert"],
    ["receipt", "unassigned", "Beleg: Zuordnung gelöst"],
    ["bank_transaction", "booked", "Bankbuchung gebucht"],
    ["vat_period", "locked", "Monat abgeschlossen"],
    ["vat_period", "unlocked", "Monat wieder geöffnet"],
  ])("titles %s %s as %s", (entityType, action, title) => {
    expect(auditEntryTitle({ entityType, action })).toBe(title);
  });
});

describe("next actions", () => {
  it("an empty month asks for sales only", () => {
    expect(buildNextActions(march()).map((action) => action.key)).toEqual(["sales-missing"]);
  });

  it("a month with nothing left shows only the print folder step", () => {
    const actions = buildNextActions(march({ salesEntries: [sale("2026-03", 100)] }));
    expect(actions).toEqual([
      {
        key: "print-pack",
        label: "Druckmappe prüfen",
        detail: "Alle offensichtlichen Arbeitsschritte sind erledigt. Jetzt Druckmappe und ELSTER-Werte final prüfen.",
        href: "/export",
        actionLabel: "Zur Druckmappe",
        tone: "ok",
      },
    ]);
  });

  it("lists the open work in its fixed order", () => {
    const document = march({
      salesEntries: [sale("2026-03", 100), sale("2026-03", 50, 19, { id: "s2", note: "Aus Bankbuchung übernommen" })],
      bankTransactions: [booking("b1", "2026-03", -119), booking("b2", "2026-03", -10)],
      receipts: [
        receipt("r1", "2026-03", 100, { status: "checked", bankAllocations: [allocation("b1", 100)] }),
        receipt("r2", "2026-03", 30, { vatRate: "mixed" }),
      ],
    });
    const actions = buildNextActions(document);
    expect(actions.map((action) => [action.key, action.tone])).toEqual([
      ["sales-duplicate-risk", "warning"],
      ["open-outgoing", "error"],
      ["open-receipts", "warning"],
      ["mixed-receipts", "warning"],
      ["amount-deltas", "error"],
    ]);
    expect(actions[1].detail).toBe(
      "2 Ausgangsbuchung(en) brauchen noch Beleg, manuelle Klärung oder Abschluss ohne Vorsteuer.",
    );
    expect(actions[4].detail).toBe("1 Beleg(e) weichen von der Bankbuchung ab.");
  });

  it("covers the month of every business in the combined view and names where the open items are", () => {
    const nord = period(2026, 3, "business-nord", "Nord");
    const document = march({
      activeBusinessId: "all-businesses",
      periods: [period(2026, 3), nord],
      salesEntries: [sale(nord.id, 100)],
      receipts: [receipt("r1", nord.id, 30)],
    });
    expect(buildNextActions(document).map((action) => [action.key, action.detail])).toEqual([
      ["open-receipts", "1 Beleg(e) sind noch nicht geprüft und zählen nicht zur Vorsteuer (Nord: 1)."],
    ]);
  });
});

describe("closing checks name the business's own rates", () => {
  it.each([
    [[19, 7, 0], "Gemischte Belege 7 % / 19 % geprüft", "7-/19-%-Aufteilung"],
    [[20, 13, 10, 0], "Gemischte Belege 10 % / 13 % / 20 % geprüft", "10-/13-/20-%-Aufteilung"],
  ])("for the rates %j", (rates, title, split) => {
    const document = march({
      receipts: [receipt("r1", "2026-03", 153.3, { vatRate: "mixed", netAmount: 130, vatAmount: 23.3 })],
    });
    expect(
      buildClosingReport(document, "2026-03", rates).steps.find((step) => step.key === "mixed-receipts")?.title,
    ).toBe(title);
    expect(buildNextActions(document, rates).find((action) => action.key === "mixed-receipts")?.detail).toContain(
      `Prüfung der ${split}`,
    );
    expect(
      buildReadinessChecks(document, "2026-03", rates).find((check) => check.label === "Gemischte Belege")?.detail,
    ).toBe(`1 gemischte Beleg(e) offen, 1 ohne gespeicherte ${split}.`);
  });
});

describe("checked receipts whose figures do not add up", () => {
  it("are named before the return, while a receipt that adds up is not", () => {
    const document = march({
      receipts: [
        receipt("r1", "2026-03", 450, { netAmount: 431, vatAmount: 19, vatRate: 0, status: "checked" }),
        receipt("r2", "2026-03", 119, { netAmount: 100, vatAmount: 19, status: "checked" }),
      ],
    });
    expect(buildReadinessChecks(document, "2026-03").find((check) => check.label === "Belege geprüft")).toEqual({
      label: "Belege geprüft",
      status: "warning",
      detail: "1 geprüfte(r) Beleg(e) zählen zur Vorsteuer, obwohl ihre Werte nicht zusammenpassen.",
    });
  });
});
