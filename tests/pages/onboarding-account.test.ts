import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  desktopCalls,
  signedInStorage,
  startPageHarness,
  storedDocument,
  testAccount,
  type PageHarness,
} from "./browser";
import { month, workspaceDocument } from "./workspace-fixtures";

// The account page "/konto": editing the main business, adding and deleting a further one, the
// state without sign-in, and the store-folder panel in the desktop.

let harness: PageHarness;

beforeAll(async () => {
  harness = await startPageHarness(process.env.ZANTOR_PAGES_DIR || undefined);
});

afterAll(async () => {
  await harness?.close();
});

interface StoredDocument {
  activeBusinessId: string;
  activePeriodId: string;
  company: Record<string, unknown>;
  businesses: Record<string, unknown>[];
  periods: { id: string; businessId: string; businessName: string; year: number; month: number }[];
  salesEntries: { id: string; periodId: string }[];
  localVault?: unknown;
}

function accountDocument(options: { second?: boolean } = {}) {
  const company = {
    name: "Haupt GmbH",
    country: "DE",
    businessType: "Handel",
    city: "Köln",
    taxOffice: "Finanzamt Köln-Altstadt",
    filingFrequency: "monatlich",
  };
  return workspaceDocument({
    company,
    businesses: [
      { ...company, id: "business-default" },
      ...(options.second
        ? [
            {
              ...company,
              id: "business-zweit",
              name: "Zweit",
              city: "Bonn",
              taxAdvisorContactName: "Anna Maria Schmidt",
            },
          ]
        : []),
    ],
    periods: [month(2026, 3), ...(options.second ? [month(2026, 3, {}, "business-zweit", "Zweit")] : [])],
  });
}

async function openAccountPage(
  storage: Record<string, string>,
  desktop?: { results?: Record<string, unknown>; failures?: Record<string, string> },
) {
  // In the desktop the mirrored entries come from the native snapshot.
  const { page } = await harness.openPage(
    desktop
      ? {
          storage,
          desktop: {
            ...desktop,
            results: {
              load_desktop_storage_snapshot: {
                version: 1,
                installationId: "zantor-1-1",
                updatedAt: "1",
                values: storage,
              },
              ...desktop.results,
            },
          },
        }
      : { storage },
  );
  await page.goto(`${harness.baseUrl}/konto`);
  await page.getByRole("heading", { name: "Betrieb auswählen" }).waitFor();
  return page;
}

const editPanel = (page: Page) => page.getByRole("region", { name: /bearbeiten$/ });
const message = (page: Page) => page.getByRole("status");
const stored = async (page: Page) => (await storedDocument(page)) as StoredDocument;
const pickerLabel = (page: Page) => page.locator('[data-setup-tour="business"] button').first().getAttribute("title");

describe("account page", () => {
  it("edits the main business: name everywhere, a cleared field removed, the header picker renamed", async () => {
    const page = await openAccountPage({ ...signedInStorage(accountDocument()) });
    await expect.poll(() => page.locator("[data-business-card]").count()).toBe(1);
    await expect.poll(() => page.getByRole("heading", { name: "Haupt GmbH bearbeiten" }).count()).toBe(1);
    await expect.poll(() => page.getByRole("button", { name: "Betrieb löschen" }).count()).toBe(0);
    await expect.poll(() => pickerLabel(page)).toBe("Haupt GmbH");

    const panel = editPanel(page);
    await panel.getByLabel("Firmenname").fill("  Neu GmbH ");
    await panel.getByLabel("Finanzamt (optional)").fill("");
    await panel.getByRole("radio", { name: "Österreich" }).click();
    await panel.getByRole("radio", { name: "Frau", exact: true }).click();
    await panel.getByLabel("Kanzlei / Name").fill("Kanzlei Berg");
    await panel.getByRole("button", { name: "Betrieb speichern" }).click();

    await expect
      .poll(() => message(page).innerText())
      .toBe(
        "Neu GmbH wurde gespeichert. Die Daten gelten für Angebote, Rechnungen, Belege, Kontoauszüge und Umsatzsteuer-Daten dieses Betriebs.",
      );
    const document = await stored(page);
    expect(document.company).toMatchObject({
      name: "Neu GmbH",
      country: "AT",
      taxAdvisorName: "Kanzlei Berg",
      taxAdvisorSalutation: "female",
    });
    expect(document.company).not.toHaveProperty("taxOffice");
    expect(document.businesses[0]).toMatchObject({ id: "business-default", name: "Neu GmbH", country: "AT" });
    expect(document.businesses[0]).not.toHaveProperty("taxOffice");
    expect(document.periods.map((period) => period.businessName)).toEqual(["Neu GmbH"]);
    expect(document.localVault).toBeDefined();
    await expect.poll(() => page.locator("[data-business-card]").first().innerText()).toContain("Handel · Köln");
    expect(await page.locator("[data-business-card]").first().innerText()).not.toContain("Finanzamt");
    await expect.poll(() => pickerLabel(page)).toBe("Neu GmbH");
    // The choices are pills with their description as tooltip, in the words of the chosen country.
    expect(await panel.getByRole("radio", { name: "Monatlich" }).getAttribute("title")).toBe(
      "Standard für laufende UVA",
    );
    expect(await panel.getByText("UVA-Zeitraum").count()).toBe(1);
  });

  it("adds a business in the active month, refuses an empty name, and deletes it after confirmation", async () => {
    const page = await openAccountPage({
      ...signedInStorage(accountDocument()),
      [`melkar-local-account-data-v1:${testAccount.userId}:quorvel:business-default`]: '{"customers":[]}',
    });
    await page.getByRole("button", { name: "Betrieb anlegen" }).click();
    const dialog = page.getByRole("dialog", { name: "Betrieb anlegen" });
    await dialog.getByRole("button", { name: "Betrieb speichern" }).click();
    await expect.poll(() => dialog.getByRole("status").innerText()).toBe("Bitte mindestens den Firmennamen eintragen.");

    await dialog.getByLabel("Firmenname").fill("Café Süd");
    await dialog.getByLabel("Ort").last().fill("Freiburg");
    await dialog.getByRole("button", { name: "Schließen" }).click();
    await expect.poll(() => dialog.count()).toBe(0);
    await page.getByRole("button", { name: "Betrieb anlegen" }).click();
    expect(await dialog.getByLabel("Firmenname").inputValue()).toBe("Café Süd");
    await dialog.getByRole("radio", { name: "Gastronomie" }).click();
    await dialog.getByRole("button", { name: "Betrieb speichern" }).click();

    await expect
      .poll(() => message(page).innerText())
      .toBe("Café Süd wurde angelegt und oben als Betrieb auswählbar gemacht.");
    await expect.poll(() => dialog.count()).toBe(0);
    let document = await stored(page);
    expect(document.businesses.map((business) => business.id)).toEqual(["business-default", "business-cafe-sud"]);
    expect(document.businesses[1]).toMatchObject({ name: "Café Süd", businessType: "Gastronomie", city: "Freiburg" });
    expect(document.activeBusinessId).toBe("business-cafe-sud");
    expect(document.activePeriodId).toBe("business-cafe-sud-2026-03");
    expect(document.periods.at(-1)).toMatchObject({ businessId: "business-cafe-sud", year: 2026, month: 3 });
    await expect.poll(() => page.getByRole("heading", { name: "Café Süd bearbeiten" }).count()).toBe(1);
    await expect.poll(() => pickerLabel(page)).toBe("Café Süd");

    // The add form starts empty again.
    await page.getByRole("button", { name: "Betrieb anlegen" }).click();
    expect(await dialog.getByLabel("Firmenname").inputValue()).toBe("");
    await dialog.getByRole("button", { name: "Abbrechen" }).click();

    const invoicingKey = `melkar-local-account-data-v1:${testAccount.userId}:quorvel:business-cafe-sud`;
    await page.evaluate((key) => window.localStorage.setItem(key, '{"customers":[{"id":"qv-cust-1"}]}'), invoicingKey);

    const prompts: string[] = [];
    page.once("dialog", (prompt) => {
      prompts.push(prompt.message());
      void prompt.dismiss();
    });
    await editPanel(page).getByRole("button", { name: "Betrieb löschen" }).click();
    await expect.poll(() => prompts.length).toBe(1);
    expect(prompts[0]).toBe(
      "Café Süd wirklich löschen?\n\nAlle Umsatzsteuer-Daten, Umsätze, Kontoauszüge, Belege, Kunden, Angebote und Rechnungen dieses Betriebs werden aus diesem lokalen Konto entfernt.",
    );
    expect((await stored(page)).businesses).toHaveLength(2);

    page.once("dialog", (prompt) => void prompt.accept());
    await editPanel(page).getByRole("button", { name: "Betrieb löschen" }).click();
    await expect.poll(() => message(page).innerText()).toBe("Café Süd wurde gelöscht.");
    document = await stored(page);
    expect(document.businesses.map((business) => business.id)).toEqual(["business-default"]);
    expect(document.periods.map((period) => period.id)).toEqual(["2026-03"]);
    expect(document.activeBusinessId).toBe("business-default");
    const keys = await page.evaluate(() => Object.keys(window.localStorage));
    expect(keys).not.toContain(invoicingKey);
    expect(keys).toContain(`melkar-local-account-data-v1:${testAccount.userId}:quorvel:business-default`);
    await expect.poll(() => page.locator("[data-business-card]").count()).toBe(1);
    await expect.poll(() => pickerLabel(page)).toBe("Haupt GmbH");
  });

  it("splits a single advisor contact name and keeps records written by others since the page opened", async () => {
    const page = await openAccountPage({ ...signedInStorage(accountDocument({ second: true })) });
    await page.locator('[data-business-card="business-zweit"]').click();
    const panel = editPanel(page);
    await expect.poll(() => panel.getByLabel("Vorname Ansprechpartner").inputValue()).toBe("Anna Maria");
    expect(await panel.getByLabel("Nachname Ansprechpartner").inputValue()).toBe("Schmidt");

    // Another writer (an older version, in one entry) stores a sale while the page is open.
    const late = await storedDocument(page);
    (late as { salesEntries: unknown[] }).salesEntries.push({ id: "sale-late", periodId: "2026-03" });
    await page.evaluate(
      ([key, text]) => window.localStorage.setItem(key, text),
      [`melkar-local-account-data-v1:${testAccount.userId}`, JSON.stringify(late)],
    );

    await panel.getByLabel("Firmenname").fill("Zweit Süd");
    await panel.getByRole("button", { name: "Betrieb speichern" }).click();
    await expect.poll(() => message(page).innerText()).toContain("Zweit Süd wurde gespeichert.");
    const document = await stored(page);
    expect(document.businesses[1]).toMatchObject({
      name: "Zweit Süd",
      taxAdvisorContactFirstName: "Anna Maria",
      taxAdvisorContactLastName: "Schmidt",
      taxAdvisorContactName: "Anna Maria Schmidt",
    });
    expect(document.company.name).toBe("Haupt GmbH");
    expect(document.periods.map((period) => period.businessName)).toEqual(["Haupt GmbH", "Zweit Süd"]);
    expect(document.salesEntries.map((entry) => entry.id)).toEqual(["sale-late"]);
  });

  it("takes a new logo into the form, stores it only on save, and refuses a file that is no image", async () => {
    const page = await openAccountPage({ ...signedInStorage(accountDocument()) });
    const panel = editPanel(page);
    // The page reloads its form once the session names the account's document; act after that.
    await expect.poll(() => panel.getByLabel("Firmenname").inputValue()).toBe("Haupt GmbH");
    const input = panel.locator('input[type="file"]');
    await input.setInputFiles({ name: "rechnung.pdf", mimeType: "application/pdf", buffer: Buffer.from("%PDF-1.4") });
    await expect
      .poll(() => message(page).innerText())
      .toBe("Bitte eine Bilddatei (zum Beispiel PNG, JPG oder WebP) als Logo wählen.");
    await expect.poll(() => panel.getByRole("img", { name: "Firmenlogo" }).count()).toBe(0);

    const png = Buffer.from(
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==",
      "base64",
    );
    // A text under an image's name is refused; the form keeps its fields.
    await input.setInputFiles({ name: "logo.png", mimeType: "image/png", buffer: Buffer.from("kein Bild") });
    await expect.poll(() => message(page).innerText()).toBe("Logo konnte nicht geladen werden.");
    await expect.poll(() => panel.getByRole("img", { name: "Firmenlogo" }).count()).toBe(0);
    expect(await panel.getByLabel("Firmenname").inputValue()).toBe("Haupt GmbH");
    await input.setInputFiles({ name: "logo.png", mimeType: "image/png", buffer: png });
    await panel.getByRole("img", { name: "Firmenlogo" }).waitFor();
    expect((await stored(page)).company).not.toHaveProperty("logoDataUrl");
    await panel.getByRole("button", { name: "Betrieb speichern" }).click();
    await expect.poll(() => message(page).innerText()).toContain("Haupt GmbH wurde gespeichert.");
    const document = await stored(page);
    expect(String(document.company.logoDataUrl)).toMatch(/^data:image\//);
    expect(document.businesses[0]).toMatchObject({ logoFileName: "logo.png" });
  });

  it("refuses to write over a stored document of unknown shape", async () => {
    const storage = signedInStorage();
    storage[`melkar-local-account-data-v1:${testAccount.userId}`] = '{"periods":"kaputt","company":{"name":"X"}}';
    const page = await openAccountPage({ ...storage });
    await expect.poll(() => message(page).innerText()).toContain("unbekanntes Format");
    await editPanel(page).getByRole("button", { name: "Betrieb speichern" }).click();
    await expect.poll(() => message(page).innerText()).toContain("unbekanntes Format");
    expect(
      await page.evaluate(
        (key) => window.localStorage.getItem(key),
        `melkar-local-account-data-v1:${testAccount.userId}`,
      ),
    ).toBe('{"periods":"kaputt","company":{"name":"X"}}');
  });

  it("without sign-in shows the sample business, takes typing and refuses every change", async () => {
    const page = await openAccountPage({});
    await expect.poll(() => page.getByRole("heading", { name: "Imbiss Lindenkamp bearbeiten" }).count()).toBe(1);
    const add = page.getByRole("button", { name: "Betrieb anlegen" });
    expect(await add.isDisabled()).toBe(true);
    expect(await add.getAttribute("title")).toBe("Bitte zuerst lokales Konto aktivieren");
    await editPanel(page).getByLabel("Firmenname").fill("Probe");
    expect(await page.getByRole("heading", { name: "Probe bearbeiten" }).count()).toBe(1);
    expect(await editPanel(page).getByRole("button", { name: "Betrieb speichern" }).isDisabled()).toBe(true);
    await expect.poll(() => page.getByRole("button", { name: "Einführung starten", exact: true }).count()).toBe(0);
    expect(await page.evaluate(() => window.localStorage.getItem("melkar-data-v1"))).toBeNull();
    // Outside the desktop there is no store-folder panel.
    await expect.poll(() => page.getByText("Hauptordner der Betriebsablage").count()).toBe(0);
  });

  it("a signed-in account without a stored document writes the sample business without the sample records", async () => {
    const page = await openAccountPage({ ...signedInStorage() });
    await expect.poll(() => page.getByRole("heading", { name: "Imbiss Lindenkamp bearbeiten" }).count()).toBe(1);
    await editPanel(page).getByRole("button", { name: "Betrieb speichern" }).click();
    await expect.poll(() => message(page).innerText()).toContain("Imbiss Lindenkamp wurde gespeichert.");
    const document = await stored(page);
    expect(document.company.name).toBe("Imbiss Lindenkamp");
    expect(document.salesEntries).toEqual([]);
  });
});

describe("store folder in the desktop", () => {
  it("shows the stored root and opens it; a failure is shown with its reason", async () => {
    const root = "/Users/anna/Library/Application Support/app.zantor/ZANTOR";
    const page = await openAccountPage(
      { ...signedInStorage(accountDocument()), "zantor.desktopVaultRoot": root },
      { results: { open_file_path: true } },
    );
    const panel = page.getByRole("region", { name: "Hauptordner der Betriebsablage" });
    await expect.poll(() => panel.locator("[data-vault-root]").innerText()).toBe(root);
    await panel.getByRole("button", { name: "Dateiordner öffnen" }).click();
    await expect
      .poll(async () => (await desktopCalls(page)).filter((call) => call.command === "open_file_path"))
      .toEqual([{ command: "open_file_path", args: { path: root } }]);
    await expect.poll(() => panel.getByRole("status").count()).toBe(0);
  });

  it("names a missing root and a failed open", async () => {
    const page = await openAccountPage(
      { ...signedInStorage(accountDocument()) },
      {
        failures: {
          open_file_path: "System-Oeffnen fehlgeschlagen: nope",
          "plugin:opener|open_path": "Pfad nicht erlaubt",
        },
      },
    );
    const panel = page.getByRole("region", { name: "Hauptordner der Betriebsablage" });
    await panel.getByRole("button", { name: "Dateiordner öffnen" }).click();
    await expect
      .poll(() => panel.getByRole("status").innerText())
      .toBe("Noch kein Hauptordner eingerichtet. Bitte auf dem Startbildschirm den ZANTOR-Dateiordner auswählen.");
    await page.evaluate(() => window.localStorage.setItem("zantor.desktopVaultRoot", "/Volumes/Weg/ZANTOR"));
    await panel.getByRole("button", { name: "Dateiordner öffnen" }).click();
    await expect
      .poll(() => panel.getByRole("status").innerText())
      .toBe("Dateiordner konnte nicht geöffnet werden: Pfad nicht erlaubt");
    expect(await panel.locator("[data-vault-root]").innerText()).toBe("/Volumes/Weg/ZANTOR");
  });
});
