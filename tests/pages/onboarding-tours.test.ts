import type { Locator, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { answeredTourEntries, signedInStorage, startPageHarness, testAccount, type PageHarness } from "./browser";
import { mainCompany, month, workspaceDocument } from "./workspace-fixtures";

// The setup tour (invitation once per account, the nine steps, stored outcomes) and the
// contextual tours of the workspace areas.

let harness: PageHarness;

beforeAll(async () => {
  harness = await startPageHarness(process.env.ZANTOR_PAGES_DIR || undefined);
});

afterAll(async () => {
  await harness?.close();
});

const setupKey = `zantor-setup-tour-v1:${testAccount.userId}`;
const areaKey = (area: string) => `zantor-contextual-tour-v1:${testAccount.userId}:${area}`;
const answered = JSON.stringify({ status: "dismissed", updatedAt: "2026-01-01T00:00:00.000Z" });

function tourDocument() {
  return workspaceDocument({ company: { ...mainCompany, city: "Köln" }, periods: [month(2026, 1)] });
}

/** A signed-in account that has answered no tour yet, plus the given entries. */
async function open(path: string, extra: Record<string, string> = {}, viewport?: { width: number; height: number }) {
  const storage = signedInStorage(tourDocument());
  for (const key of Object.keys(answeredTourEntries(testAccount.userId))) delete storage[key];
  const { page } = await harness.openPage({ storage: { ...storage, ...extra }, viewport });
  // A fake clock that runs on its own, so a test can also move it past the tours' delays.
  await page.clock.install();
  await page.goto(`${harness.baseUrl}${path}`);
  await page.locator('[data-setup-tour="period"]').first().waitFor({ state: "attached" });
  return page;
}

/**
 * Moves the page clock past the invitation delays and the highlight's measuring delay, then
 * lets React commit what those timers scheduled (its work runs in message-channel tasks).
 */
async function pastTourDelays(page: Page) {
  await page.clock.runFor(1500);
  await page.evaluate(async () => {
    for (let round = 0; round < 3; round += 1) {
      await new Promise<void>((done) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => done();
        channel.port2.postMessage(null);
      });
    }
  });
}

const stored = (page: Page, key: string) => page.evaluate((name) => window.localStorage.getItem(name), key);
const setupInvitation = (page: Page) => page.getByRole("dialog", { name: "ZANTOR kurz kennenlernen" });
const setupDialog = (page: Page) => page.getByRole("dialog", { name: "ZANTOR Einführung" });

/**
 * Presses a step button until the dialog shows the wanted step. The dialog moves beside its new
 * target a moment after each step, so on a slow machine a click can reach the place it just left.
 */
async function stepTo(dialog: Locator, button: "Weiter" | "Zurück", wanted: string) {
  await expect
    .poll(async () => {
      const text = await dialog.innerText();
      if (!text.includes(wanted))
        await dialog
          .getByRole("button", { name: button })
          .click({ timeout: 5000 })
          .catch(() => {});
      return dialog.innerText();
    })
    .toContain(wanted);
}

/** Presses a button that ends the tour until its dialog is gone (the dialog may just have moved). */
async function endWith(dialog: Locator, button: "Fertig" | "Einführung beenden") {
  await expect
    .poll(async () => {
      if ((await dialog.count()) > 0)
        await dialog
          .getByRole("button", { name: button })
          .click({ timeout: 5000 })
          .catch(() => {});
      return dialog.count();
    })
    .toBe(0);
}

describe("setup tour", () => {
  it("invites a new account once; after Später the account page still starts it", async () => {
    const page = await open("/dashboard");
    await pastTourDelays(page);
    expect(await setupInvitation(page).count()).toBe(1);
    expect(await setupInvitation(page).textContent()).toContain("Erste Schritte");
    const statuses: unknown[] = [];
    await page.exposeFunction("recordTourStatus", (detail: unknown) => statuses.push(detail));
    await page.evaluate(() =>
      window.addEventListener("zantor:setup-tour-status", (event) =>
        (window as unknown as { recordTourStatus: (detail: unknown) => void }).recordTourStatus(
          (event as CustomEvent).detail,
        ),
      ),
    );
    await setupInvitation(page).getByRole("button", { name: "Später" }).click();
    await expect.poll(() => setupInvitation(page).count()).toBe(0);
    const state = JSON.parse((await stored(page, setupKey)) as string);
    expect(Object.keys(state)).toEqual(["status", "updatedAt"]);
    expect(state.status).toBe("dismissed");
    await expect.poll(() => statuses).toEqual([{ status: "dismissed" }]);

    await page.goto(`${harness.baseUrl}/konto`);
    await page.getByRole("button", { name: "Einführung starten", exact: true }).waitFor();
    await pastTourDelays(page);
    await expect.poll(() => setupInvitation(page).count()).toBe(0);
    await page.getByRole("button", { name: "Einführung starten", exact: true }).click();
    await expect.poll(() => setupDialog(page).innerText()).toContain("Schritt 1 von 9");
    expect(await setupDialog(page).innerText()).toContain("Betrieb auswählen");
  });

  it("walks the nine steps with the highlight on each target and stores completed", async () => {
    const page = await open("/dashboard", {}, { width: 1280, height: 900 });
    await setupInvitation(page).getByRole("button", { name: "Einführung starten" }).click();
    const dialog = setupDialog(page);
    await expect.poll(() => dialog.innerText()).toContain("Schritt 1 von 9");
    expect(await dialog.getByRole("button", { name: "Zurück" }).isDisabled()).toBe(true);

    // The highlight surrounds the business picker by 6 pixels.
    const picker = await page.locator('[data-setup-tour="business"]').first().boundingBox();
    await expect
      .poll(async () => {
        const frame = await page.locator("[data-tour-highlight]").boundingBox();
        return frame && picker
          ? Math.round(frame.x - (picker.x - 6)) + Math.round(frame.width - (picker.width + 12))
          : null;
      })
      .toBe(0);

    const titles: string[] = [];
    for (let step = 1; step <= 8; step += 1) {
      titles.push(await dialog.locator("h2").innerText());
      await stepTo(dialog, "Weiter", `Schritt ${step + 1} von 9`);
    }
    titles.push(await dialog.locator("h2").innerText());
    expect(titles).toEqual([
      "Betrieb auswählen",
      "Bearbeitungsmonat wählen",
      "Office-Dashboard",
      "Rechnungen verwalten",
      "Kontoauszüge importieren",
      "Belege verarbeiten",
      "UStVA vorbereiten",
      "Monat abschließen",
      "Druckmappe und Export",
    ]);
    await expect.poll(() => dialog.getByRole("button", { name: "Weiter" }).count()).toBe(0);
    // Step 9 points at the export entry of the side navigation (the compact bar is hidden).
    const exportEntry = await page.locator('[data-frame-sidebar] [data-setup-tour="nav-export"]').boundingBox();
    await expect
      .poll(async () =>
        Math.round(((await page.locator("[data-tour-highlight]").boundingBox())?.y ?? 0) - ((exportEntry?.y ?? 0) - 6)),
      )
      .toBe(0);
    await stepTo(dialog, "Zurück", "Schritt 8 von 9");
    await stepTo(dialog, "Weiter", "Schritt 9 von 9");
    await endWith(dialog, "Fertig");
    expect(JSON.parse((await stored(page, setupKey)) as string).status).toBe("completed");
  });

  it("goes through all nine steps by Enter from the focused Weiter and completes on Fertig", async () => {
    const page = await open("/dashboard", {}, { width: 1280, height: 900 });
    await setupInvitation(page).getByRole("button", { name: "Einführung starten" }).click();
    const dialog = setupDialog(page);
    await expect.poll(() => dialog.innerText()).toContain("Schritt 1 von 9");
    const focused = () => page.evaluate(() => document.activeElement?.textContent?.trim() ?? "");
    await expect.poll(focused).toBe("Weiter");
    for (let step = 2; step <= 9; step += 1) {
      await page.keyboard.press("Enter");
      await expect.poll(() => dialog.innerText()).toContain(`Schritt ${step} von 9`);
    }
    await expect.poll(focused).toBe("Fertig");
    expect(await stored(page, setupKey)).toBeNull();
    await page.keyboard.press("Enter");
    await expect.poll(() => dialog.count()).toBe(0);
    expect(JSON.parse((await stored(page, setupKey)) as string).status).toBe("completed");
  });

  it("closing on step 3 is no completion and Hilfe starts it again; a stored value suppresses the invitation", async () => {
    const page = await open("/dashboard");
    await setupInvitation(page).getByRole("button", { name: "Einführung starten" }).click();
    const dialog = setupDialog(page);
    await stepTo(dialog, "Weiter", "Schritt 2 von 9");
    await stepTo(dialog, "Weiter", "Schritt 3 von 9");
    await endWith(dialog, "Einführung beenden");
    expect(JSON.parse((await stored(page, setupKey)) as string).status).toBe("dismissed");
    await page.locator("[data-frame-help]:visible").click();
    await expect.poll(() => setupDialog(page).innerText()).toContain("Schritt 1 von 9");
    await page.keyboard.press("Escape");
    await expect.poll(() => setupDialog(page).count()).toBe(0);
    expect(JSON.parse((await stored(page, setupKey)) as string).status).toBe("dismissed");

    const other = await open("/dashboard", { [setupKey]: "kein json" });
    await pastTourDelays(other);
    await expect.poll(() => setupInvitation(other).count()).toBe(0);
  });

  it("on a narrow window the dialog is 288 wide at left 16; a start during the pending invitation replaces it", async () => {
    const page = await open("/dashboard", {}, { width: 320, height: 700 });
    await page.evaluate(() => window.dispatchEvent(new Event("zantor:start-setup-tour")));
    const dialog = setupDialog(page);
    await dialog.waitFor();
    await pastTourDelays(page);
    await expect.poll(() => setupInvitation(page).count()).toBe(0);
    await expect.poll(async () => (await dialog.boundingBox())?.width).toBe(288);
    expect((await dialog.boundingBox())?.x).toBe(16);
  });
});

describe("contextual tours", () => {
  it("invite on the sales view once the setup tour is answered, and walk its five steps", async () => {
    const page = await open("/umsaetze", { [setupKey]: answered });
    const invitation = page.getByRole("dialog", { name: "Umsätze kurz kennenlernen" });
    await invitation.waitFor();
    expect(await invitation.innerText()).toContain("Sie legt keinen Umsatz an");
    await invitation.getByRole("button", { name: "Tour starten" }).click();
    const dialog = page.getByRole("dialog", { name: "Umsätze Tour" });
    await expect.poll(() => dialog.innerText()).toContain("Schritt 1 von 5");
    await expect.poll(() => page.locator("[data-tour-highlight]").count()).toBe(1);
    for (let step = 2; step <= 5; step += 1) {
      await stepTo(dialog, "Weiter", `Schritt ${step} von 5`);
    }
    expect(await dialog.innerText()).toContain("Gespeicherte Umsätze verwalten");
    await endWith(dialog, "Fertig");
    expect(JSON.parse((await stored(page, areaKey("sales"))) as string).status).toBe("completed");
    expect(await stored(page, areaKey("receipts"))).toBeNull();
  });

  it("without a setup outcome only the setup tour invites; the Hilfe button still starts the area's tour", async () => {
    const page = await open("/umsaetze");
    await setupInvitation(page).waitFor();
    await expect.poll(() => page.getByRole("dialog", { name: "Umsätze kurz kennenlernen" }).count()).toBe(0);
    await setupInvitation(page).getByRole("button", { name: "Einführung schließen" }).click();
    // Answering the setup tour lets the area invite 550 ms later.
    await page.getByRole("dialog", { name: "Umsätze kurz kennenlernen" }).waitFor();
    await page
      .getByRole("dialog", { name: "Umsätze kurz kennenlernen" })
      .getByRole("button", { name: "Bereichsführung schließen" })
      .click();
    expect(JSON.parse((await stored(page, areaKey("sales"))) as string).status).toBe("dismissed");

    const fresh = await open("/umsaetze", { [setupKey]: answered, [areaKey("sales")]: answered });
    await fresh.getByTitle("Umsatz-Tour starten").click();
    await expect
      .poll(() => fresh.getByRole("dialog", { name: "Umsätze Tour" }).innerText())
      .toContain("Schritt 1 von 5");
  });

  it("ignores a start event for another area and shows a step without target in the lower left corner", async () => {
    const page = await open("/belege", { [setupKey]: answered, [areaKey("receipts")]: answered });
    await page.evaluate(() =>
      window.dispatchEvent(new CustomEvent("zantor:start-contextual-tour", { detail: { area: "statements" } })),
    );
    await pastTourDelays(page);
    await expect.poll(() => page.locator("[data-tour-dialog]").count()).toBe(0);

    // Make every target of the view absent to see the fallback.
    await page.evaluate(() => {
      for (const element of document.querySelectorAll("[data-contextual-tour]"))
        element.removeAttribute("data-contextual-tour");
      window.dispatchEvent(new CustomEvent("zantor:start-contextual-tour", { detail: { area: "receipts" } }));
    });
    const dialog = page.getByRole("dialog", { name: "Belege Tour" });
    await expect.poll(() => dialog.innerText()).toContain("Schritt 1 von 6");
    await pastTourDelays(page);
    await expect.poll(() => page.locator("[data-tour-highlight]").count()).toBe(0);
    expect(await page.locator('[data-tour-shade="full"]').count()).toBe(1);
    const box = await dialog.boundingBox();
    const viewport = page.viewportSize();
    expect(box?.x).toBe(16);
    expect(Math.round((box?.y ?? 0) + (box?.height ?? 0))).toBe((viewport?.height ?? 0) - 16);
    await dialog.getByRole("button", { name: "Tour beenden" }).click();
    // Left on its first step: not completed.
    expect(JSON.parse((await stored(page, areaKey("receipts"))) as string).status).toBe("dismissed");
  });
});
