import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startPageHarness, storedDocument, type PageHarness } from "./browser";
import { grossSale, mainCompany, month, openWorkspacePage, workspaceDocument } from "./workspace-fixtures";

const nbsp = "\u00a0";
let harness: PageHarness;

beforeAll(async () => {
  harness = await startPageHarness(process.env.ZANTOR_PAGE_WEB_DIR);
});

afterAll(async () => {
  await harness?.close();
});

function openWorkspace(path: string, document: unknown): Promise<Page> {
  return openWorkspacePage(harness, document, path);
}

interface StoredPeriod {
  id: string;
  status: string;
  lockedAt?: string;
}
interface StoredDocument {
  periods: StoredPeriod[];
  salesEntries: { id: string }[];
  auditLog: { action: string; changes: { field: string; label: string; before: string; after: string }[] }[];
}

describe("UStVA view", () => {
  it("blocks an empty month with its sentence", async () => {
    const page = await openWorkspace("/ustva", workspaceDocument());
    await expect
      .poll(() => page.locator("[data-readiness-sentence]").textContent())
      .toBe("Es gibt noch blockierende Punkte. Bitte die Prüfhinweise weiter unten klären.");
    expect(await page.getByRole("button", { name: "Bereit markieren" }).isDisabled()).toBe(true);
    expect(await page.locator("[data-readiness-header]").textContent()).toBe("Nicht bereit");
  });

  it("shows the figures of 1.190,00 gross, marks ready, locks, refuses a change and reopens", async () => {
    const page = await openWorkspace("/ustva", workspaceDocument({ salesEntries: [grossSale("2026-03", 1190)] }));
    const kz81 = page.getByRole("row", { name: /Kz 81/ });
    await expect.poll(() => kz81.textContent()).toContain(`1.000${nbsp}€`);
    await expect
      .poll(() => page.locator('[data-figure-card="Umsatzsteuer 19 %"] [data-figure-value]').textContent())
      .toBe(`190,00${nbsp}€`);
    expect(await page.locator('[data-readiness-row="warning"]').count()).toBe(1);
    expect(
      await page
        .locator("[data-readiness-row]")
        .filter({ hasText: "Ablage-Druckmappe" })
        .getAttribute("data-readiness-row"),
    ).toBe("warning");

    const markReady = page.getByRole("button", { name: "Bereit markieren" });
    expect(await markReady.isDisabled()).toBe(true);
    await page.getByRole("checkbox").check();
    await markReady.click();
    await expect.poll(() => page.locator("[data-period-status]").textContent()).toBe("bereit für ELSTER");

    await page.getByRole("button", { name: "Abschließen & sperren" }).click();
    await expect.poll(() => page.locator("[data-period-locked]").count()).toBe(1);
    await expect.poll(async () => ((await storedDocument(page)) as StoredDocument).auditLog[0]?.action).toBe("locked");
    const locked = (await storedDocument(page)) as StoredDocument;
    expect(locked.periods[0].status).toBe("submitted");
    expect(locked.auditLog[0].changes.map((change) => [change.label, change.after])).toEqual([
      ["Status", "Abgeschlossen und gesperrt"],
      ["Umsatzsteuer gesamt", `190,00${nbsp}€`],
      ["Vorsteuer gesamt", `0,00${nbsp}€`],
      ["Zahllast", `190,00${nbsp}€`],
      ["Erstattung", `0,00${nbsp}€`],
    ]);

    // A change of records in the locked month is refused with its sentence.
    await page.goto(`${harness.baseUrl}/umsaetze`);
    await page.locator('[data-workspace-loaded="true"]').waitFor();
    await page.getByLabel("Bruttobetrag").fill("100");
    await page.getByRole("button", { name: "Umsatz speichern" }).click();
    await expect
      .poll(() => page.locator("[data-workspace-status]").first().textContent())
      .toBe(
        "Umsatz speichern ist nicht möglich, solange März 2026 abgeschlossen ist. Bitte im Monatsabschluss zuerst die Sperre lösen.",
      );
    expect(((await storedDocument(page)) as StoredDocument).salesEntries).toHaveLength(1);

    await page.goto(`${harness.baseUrl}/ustva`);
    await page.locator('[data-workspace-loaded="true"]').waitFor();
    await page.getByRole("button", { name: "Sperre lösen" }).click();
    const dialog = page.getByRole("dialog", { name: "März 2026 wieder öffnen?" });
    await dialog.getByRole("button", { name: "Monat öffnen" }).click();
    await expect.poll(() => page.locator("[data-period-status]").textContent()).toBe("in Prüfung");
    const reopened = (await storedDocument(page)) as StoredDocument;
    expect(reopened.periods[0]).not.toHaveProperty("lockedAt");
    expect(reopened.auditLog[0].action).toBe("unlocked");
    expect(reopened.auditLog[0].changes[0]).toMatchObject({
      before: "Abgeschlossen und gesperrt",
      after: "In Prüfung",
    });
    expect(await page.getByRole("checkbox").isChecked()).toBe(false);
  });

  it("forgets accepted warnings when another month is picked", async () => {
    const document = workspaceDocument({
      periods: [month(2026, 3), month(2026, 4)],
      salesEntries: [grossSale("2026-03", 119), grossSale("2026-04", 238)],
    });
    const page = await openWorkspace("/ustva", document);
    await page.getByRole("checkbox").check();
    await page.evaluate(() =>
      window.dispatchEvent(new CustomEvent("ustva-period-selection-change", { detail: { year: 2026, month: 4 } })),
    );
    await expect
      .poll(() => page.locator("[data-workspace-period]").getAttribute("data-workspace-period"))
      .toBe("2026-04");
    expect(await page.getByRole("checkbox").isChecked()).toBe(false);
    expect(await page.getByRole("button", { name: "Bereit markieren" }).isDisabled()).toBe(true);
  });

  it("disables the month buttons in the combined view and says why", async () => {
    const nord = month(2026, 3, { status: "ready_for_elster" }, "business-nord", "Nord GmbH");
    const document = workspaceDocument({
      activeBusinessId: "all-businesses",
      businesses: [
        { ...mainCompany, id: "business-default" },
        { ...mainCompany, id: "business-nord", name: "Nord GmbH" },
      ],
      periods: [month(2026, 3, { status: "ready_for_elster" }), nord],
      salesEntries: [grossSale("2026-03", 119), grossSale(nord.id, 238)],
    });
    const page = await openWorkspace("/ustva", document);
    await expect.poll(() => page.getByRole("row", { name: /Kz 81/ }).textContent()).toContain(`300${nbsp}€`);
    expect(await page.getByRole("button", { name: "Abschließen & sperren" }).isDisabled()).toBe(true);
    expect(await page.getByRole("button", { name: "Bereit markieren" }).isDisabled()).toBe(true);
    expect(await page.locator('[data-period-status-panel] [role="status"]').textContent()).toBe(
      'Monatsstatus ändern ist in "Alle Betriebe zusammen" nicht möglich. Bitte oben einen einzelnen Betrieb auswählen.',
    );

    await page.goto(`${harness.baseUrl}/abschluss`);
    await page.locator('[data-workspace-combined="true"]').waitFor();
    expect(await page.getByRole("heading", { level: 2 }).first().textContent()).toBe(
      "Monatsabschluss ist in der Gesamtansicht gesperrt.",
    );
  });

  it("shows the Austrian input aid with FinanzOnline", async () => {
    const austria = { ...mainCompany, country: "AT" };
    const page = await openWorkspace(
      "/ustva",
      workspaceDocument({ company: austria, salesEntries: [grossSale("2026-03", 120, 20)] }),
    );
    await page.getByRole("heading", { name: "UVA-Eingabehilfe" }).waitFor();
    expect(await page.getByRole("row", { name: /Vorsteuer/ }).count()).toBe(1);
    expect(await page.getByRole("row", { name: /20 %/ }).textContent()).toContain(`100,00${nbsp}€`);
    expect(await page.getByText(/FinanzOnline prüfen/).count()).toBe(1);

    // The month's status, readiness and steps speak of UVA and FinanzOnline, never of ELSTER or Kennzahlen.
    const germanWords = /ELSTER|UStVA|Kz \d/;
    expect(await page.locator("[data-period-status-panel]").textContent()).not.toMatch(germanWords);
    expect(await page.locator("[data-period-status]").textContent()).toBe("offen");
    expect(await page.getByRole("heading", { name: "Abschlussprüfung vor UVA" }).count()).toBe(1);
    expect(await page.locator("[data-workspace-loaded]").textContent()).not.toMatch(germanWords);
    for (const path of ["/abschluss", "/dashboard"]) {
      await page.goto(`${harness.baseUrl}${path}`);
      await page.locator('[data-workspace-loaded="true"]').waitFor();
      await expect
        .poll(() => page.locator("body").textContent())
        .toMatch(path === "/dashboard" ? /UVA-Dashboard/ : /UVA-Werte bereit zur Kontrolle/);
      expect(await page.locator("[data-workspace-loaded]").textContent()).not.toMatch(germanWords);
    }
  });
});

describe("closing cockpit and months", () => {
  it("an empty month stands at 60 % and is not ready", async () => {
    const page = await openWorkspace("/abschluss", workspaceDocument());
    await expect.poll(() => page.locator("[data-closing-progress]").textContent()).toBe("60 %");
    expect(await page.locator("[data-closing-headline]").textContent()).toBe("Noch nicht abschlussbereit");
    expect(await page.locator('[data-closing-step][data-status="blocked"]').count()).toBe(1);
    expect(await page.getByText("Noch keine protokollierte Änderung in diesem Monat.").count()).toBe(1);
  });

  it("the months select sets the status and the history shows it", async () => {
    const page = await openWorkspace("/monate", workspaceDocument());
    await page.getByLabel("Status").selectOption("submitted");
    await expect.poll(async () => ((await storedDocument(page)) as StoredDocument).periods[0].status).toBe("submitted");
    const stored = (await storedDocument(page)) as StoredDocument;
    expect(stored.periods[0].lockedAt).toBeTruthy();
    expect(stored.auditLog[0].action).toBe("status_changed");

    await page.goto(`${harness.baseUrl}/abschluss`);
    await page.locator('[data-workspace-loaded="true"]').waitFor();
    await expect.poll(() => page.locator("[data-audit-entry]").first().textContent()).toContain("Monatstatus geändert");
    expect(await page.getByText("Der Monat ist bereits gesperrt.", { exact: false }).count()).toBe(1);
  });
});
