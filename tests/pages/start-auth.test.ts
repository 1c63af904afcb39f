import { chromium, type Browser, type Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
// @ts-expect-error plain ES module without types
import { startServer } from "../../tools/serve.mjs";

// The start page in the built front end: sign-up with the first business, sign-in, the reset
// with its recovery code, and sign-out in front of the sign-in gate.

const pagesDir = process.env.ZANTOR_PAGES_DIR ?? "build/web";
const launchArgs = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

let browser: Browser;
let server: { close(): void; address(): { port: number } | string | null };
let origin: string;

beforeAll(async () => {
  server = await startServer(pagesDir, 0);
  const address = server.address();
  origin = `http://127.0.0.1:${typeof address === "object" && address ? address.port : 0}`;
  browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: launchArgs });
});

afterAll(async () => {
  await browser?.close();
  server?.close();
});

async function freshPage(): Promise<Page> {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(`${origin}/`);
  await page.getByRole("button", { name: "Einloggen und Dashboard öffnen" }).waitFor();
  return page;
}

const storageValue = (page: Page, key: string) => page.evaluate((name) => window.localStorage.getItem(name), key);
const message = (page: Page) => page.getByRole("status");

async function signUp(page: Page, company: string, email: string, password: string): Promise<string> {
  await page.getByRole("tab", { name: "Konto anlegen" }).click();
  await page.getByLabel("Firmenname").fill(company);
  await page.getByLabel("E-Mail", { exact: true }).fill(email);
  await page.getByLabel("Passwort", { exact: true }).fill(password);
  await page.getByRole("button", { name: "Konto anlegen und starten" }).click();
  const panel = page.getByTestId("recovery-code");
  await panel.waitFor();
  return (await panel.locator("p.font-mono").innerText()).trim();
}

describe("start page", () => {
  it("creates an account with its first business, shows the recovery code and opens the dashboard", async () => {
    const page = await freshPage();
    await page.getByRole("tab", { name: "Konto anlegen" }).click();
    await page.getByLabel("Firmenname").fill("   ");
    await page.getByRole("button", { name: "Konto anlegen und starten" }).click();
    await expect.poll(() => message(page).innerText()).toBe("Bitte mindestens den Firmennamen eintragen.");
    expect(await storageValue(page, "melkar-local-accounts-v1")).toBeNull();

    const code = await signUp(page, "  Café Süd  ", " Test@Example.org ", "geheim1");
    expect(code).toMatch(/^[A-HJ-NP-Z2-9]{4}(-[A-HJ-NP-Z2-9]{4}){3}$/);
    await expect.poll(() => page.getByTestId("recovery-code").innerText()).toContain("Passwort");

    const accounts = JSON.parse((await storageValue(page, "melkar-local-accounts-v1")) as string);
    expect(accounts).toHaveLength(1);
    expect(accounts[0]).toMatchObject({ email: "test@example.org", displayName: "Café Süd" });
    expect(JSON.stringify(accounts)).not.toContain(code);
    const data = JSON.parse((await storageValue(page, `melkar-local-account-data-v1:${accounts[0].id}`)) as string);
    const now = new Date();
    const month = `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, "0")}`;
    expect(data.businesses.map((business: { id: string; name: string }) => [business.id, business.name])).toEqual([
      ["business-default", "Café Süd"],
    ]);
    expect(data.periods).toEqual([expect.objectContaining({ id: month, status: "open", businessName: "Café Süd" })]);
    expect(data.activePeriodId).toBe(month);

    await page.getByRole("button", { name: "Code notiert, weiter zum Dashboard" }).click();
    await page.waitForURL(`${origin}/dashboard`);
    await page.context().close();
  });

  it("takes the first business by keyboard: one Tab stop per chip group, the IBAN checked, the code focused", async () => {
    const page = await freshPage();
    await page.getByRole("tab", { name: "Konto anlegen" }).click();
    await page.getByLabel("Firmenname").fill("Elektro Kurz");
    await page.getByLabel("E-Mail", { exact: true }).fill("kurz@example.org");
    await page.getByLabel("Passwort", { exact: true }).fill("geheim1");
    const sector = page.getByRole("radiogroup", { name: "Branche" });
    const checked = () =>
      sector.getByRole("radio").evaluateAll((radios) => radios.findIndex((radio) => radio.ariaChecked === "true"));
    const focused = () =>
      page.evaluate(() => [document.activeElement?.getAttribute("role"), document.activeElement?.textContent]);
    const iban = page.getByLabel("IBAN für E-Rechnung");
    await iban.fill("DE03 1203 0000 0000 2020 51");
    await expect
      .poll(() => page.getByText("Die Prüfziffern der IBAN passen nicht zur Nummer.", { exact: false }).count())
      .toBe(1);
    expect(await iban.getAttribute("aria-invalid")).toBe("true");
    // A space typed in the field stays in the field.
    await iban.press("Space");
    const before = await checked();
    // From the IBAN one Tab into the sector group, on its chosen chip; the arrows choose, the next Tab leaves.
    await iban.press("Tab");
    await expect.poll(async () => (await focused())[0]).toBe("radio");
    expect(await checked()).toBe(before);
    await page.keyboard.press("ArrowRight");
    const count = await sector.getByRole("radio").count();
    // The arrow goes round: after the last chip the first.
    await expect.poll(checked).toBe((Math.max(0, before) + 1) % count);
    await page.keyboard.press("Tab");
    const country = page.getByRole("radiogroup", { name: "Land / Steuerprofil" });
    await expect.poll(() => country.evaluate((group) => group.contains(document.activeElement))).toBe(true);

    await page.getByRole("button", { name: "Konto anlegen und starten" }).click();
    await expect.poll(() => message(page).innerText()).toMatch(/^IBAN prüfen: Die Prüfziffern der IBAN passen nicht/);
    expect(await storageValue(page, "melkar-local-accounts-v1")).toBeNull();
    await iban.fill("DE02 1203 0000 0000 2020 51");
    await expect.poll(() => iban.getAttribute("aria-invalid")).not.toBe("true");
    await page.getByRole("button", { name: "Konto anlegen und starten" }).click();
    const panel = page.getByTestId("recovery-code");
    await panel.waitFor();
    await expect.poll(() => panel.evaluate((node) => node === document.activeElement)).toBe(true);
    await page.context().close();
  });

  it("brings a result message below the form on screen in a low window", async () => {
    const page = await freshPage();
    await page.setViewportSize({ width: 900, height: 420 });
    await page.getByRole("tab", { name: "Konto anlegen" }).click();
    await page.getByRole("button", { name: "Konto anlegen und starten" }).click();
    const line = message(page);
    await expect.poll(() => line.innerText()).toBe("Bitte mindestens den Firmennamen eintragen.");
    await expect
      .poll(() =>
        line.evaluate((node) => {
          const box = node.getBoundingClientRect();
          return box.top >= 0 && box.bottom <= window.innerHeight;
        }),
      )
      .toBe(true);
    await page.context().close();
  });

  it("signs in with any case, refuses a wrong password, and signs out in front of the gate", async () => {
    const page = await freshPage();
    await signUp(page, "Café Süd", "test@example.org", "geheim1");
    await page.goto(`${origin}/`);
    await expect.poll(() => page.getByTestId("signed-in").innerText()).toContain("Café Süd · test@example.org");
    await page.getByRole("button", { name: "Abmelden" }).click();
    await expect
      .poll(() => message(page).innerText())
      .toBe("Du bist abgemeldet. Bitte einloggen, bevor du die Buchhaltung öffnest.");

    await page.goto(`${origin}/dashboard`);
    await page.waitForURL(`${origin}/`);
    await page.getByRole("button", { name: "Café Süd" }).click();
    expect(await page.getByLabel("E-Mail", { exact: true }).inputValue()).toBe("test@example.org");
    await expect.poll(() => message(page).innerText()).toBe("Passwort eingeben und einloggen.");

    await page.getByLabel("E-Mail", { exact: true }).fill("TEST@example.org ");
    await page.getByLabel("Passwort", { exact: true }).fill("falsch1");
    await page.getByRole("button", { name: "Einloggen und Dashboard öffnen" }).click();
    await expect.poll(() => message(page).innerText()).toBe("E-Mail oder Passwort stimmt nicht.");
    // Enter in the password field signs in as the button does.
    await page.getByLabel("Passwort", { exact: true }).fill("geheim1");
    await page.getByLabel("Passwort", { exact: true }).press("Enter");
    await page.waitForURL(`${origin}/dashboard`);
    await page.context().close();
  });

  it("resets the password only with e-mail, recovery code and a valid new password", async () => {
    const page = await freshPage();
    const code = await signUp(page, "Café Süd", "test@example.org", "geheim1");
    await page.goto(`${origin}/`);
    await page.getByRole("button", { name: "Abmelden" }).click();
    await message(page).waitFor();
    const before = await storageValue(page, "melkar-local-accounts-v1");

    await page.getByRole("tab", { name: "Passwort neu" }).click();
    const attempts: [string, string, string, string][] = [
      ["test@example.org", code, "12345", "Das lokale Passwort muss mindestens 6 Zeichen haben."],
      ["fremd@example.org", code, "neues-pw", "Lokales Konto wurde nicht gefunden."],
      ["test@example.org", "AAAA-BBBB-CCCC-DDDD", "neues-pw", "Der Wiederherstellungscode stimmt nicht."],
    ];
    for (const [email, recovery, password, expected] of attempts) {
      await page.getByLabel("E-Mail", { exact: true }).fill(email);
      await page.getByLabel("Wiederherstellungscode").fill(recovery);
      await page.getByLabel("Neues Passwort").fill(password);
      await page.getByRole("button", { name: "Passwort speichern und einloggen" }).click();
      await expect.poll(() => message(page).innerText()).toBe(expected);
      expect(await storageValue(page, "melkar-local-accounts-v1")).toBe(before);
      expect(await storageValue(page, "melkar-local-session-v1")).toBeNull();
    }

    await page.getByLabel("E-Mail", { exact: true }).fill("test@example.org");
    await page.getByLabel("Wiederherstellungscode").fill(code.toLowerCase());
    await page.getByLabel("Neues Passwort").fill("neues-pw");
    await page.getByRole("button", { name: "Passwort speichern und einloggen" }).click();
    const panel = page.getByTestId("recovery-code");
    await panel.waitFor();
    expect(await panel.innerText()).toContain("Dein neuer Wiederherstellungscode");
    expect((await panel.locator("p.font-mono").innerText()).trim()).not.toBe(code);
    await page.getByRole("button", { name: "Code notiert, weiter zum Dashboard" }).click();
    await page.waitForURL(`${origin}/dashboard`);
    await page.context().close();
  });
});
