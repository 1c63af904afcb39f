import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { repoRoot, startPageHarness, storedDocument, type PageHarness } from "./browser";
import { month, openWorkspacePage, workspaceDocument } from "./workspace-fixtures";

// Real bank exports uploaded on the bank statements view, read back from the stored month.

let harness: PageHarness;

beforeAll(async () => {
  harness = await startPageHarness(process.env.ZANTOR_PAGE_WEB_DIR);
});

afterAll(async () => {
  await harness?.close();
});

interface StoredBooking {
  date: string;
  amount: number;
  partner?: string;
  bookingText: string;
}

const fixture = (name: string) => ({
  name,
  mimeType: "text/csv",
  buffer: readFileSync(join(repoRoot, "web/extraction/fixtures/bank-exports", name)),
});

const bookings = async (page: Parameters<typeof storedDocument>[0]) =>
  ((await storedDocument(page)) as { bankTransactions: StoredBooking[] }).bankTransactions;

describe("bank exports on the bank statements view", () => {
  it("imports a Windows-1252 Volksbank export and a UTF-8 DKB export with their signs, partners and umlauts", async () => {
    const page = await openWorkspacePage(harness, workspaceDocument(), "/kontoauszuege");
    const upload = page.locator("[data-statement-upload]");
    const jobCard = page.locator("[data-statement-job-card]");

    await upload.setInputFiles(fixture("volksbank.csv"));
    await expect.poll(async () => (await bookings(page)).length).toBe(3);
    await expect.poll(() => jobCard.getAttribute("data-statement-job-card")).toBe("done");
    await upload.setInputFiles(fixture("dkb.csv"));
    await expect.poll(async () => (await bookings(page)).length).toBe(6);

    const rows = (await bookings(page)).map((b) => [b.date, b.amount, b.partner, b.bookingText]);
    expect(rows).toEqual([
      ["2026-03-30", -1249, "Büromöbel Weiß GmbH", "Rechnung 2026-118 Schreibtisch"],
      ["2026-03-20", 2975, "Özdemir Gastronomie", "RE-2026-006 Catering-Ausstattung"],
      ["2026-03-09", -96.12, "Kfz-Versicherung Süd", "Beitrag März Vertrag 8812"],
      ["2026-03-02", -900, "Hausverwaltung Krause", "Dauerauftrag Miete Werkstatt März"],
      ["2026-03-16", 1785, "Jörg Weißmann", "Überweisungsgutschrift RE-2026-008 Reparatur Heizung"],
      ["2026-03-24", -68.3, "Tankstelle Nordring", "Kartenzahlung girocard Tankstelle Nordring 24.03. 08:12"],
    ]);

    // The same file again adds nothing.
    await expect.poll(() => jobCard.getAttribute("data-statement-job-card")).toBe("done");
    await upload.setInputFiles(fixture("volksbank.csv"));
    await expect
      .poll(() => page.locator("[data-statement-status]").textContent())
      .toBe(
        "Keine neuen Buchungen importiert. 3 Buchung(en) waren bereits vorhanden. 2 Saldo- oder Kontostandszeile(n) sind keine Buchungen und wurden übergangen. Spalten „Auftraggeber/Zahlungsempfänger“, „BIC“ nicht übernommen. Gelesen: 5 Buchungszeile(n).",
      );
    expect(await bookings(page)).toHaveLength(6);
  });

  it("names the pending and balance rows of a comdirect export and shows the same split in the notice", async () => {
    const page = await openWorkspacePage(harness, workspaceDocument(), "/kontoauszuege");
    await page.locator("[data-statement-upload]").setInputFiles(fixture("comdirect.csv"));
    await expect.poll(async () => (await bookings(page)).length).toBe(3);
    await expect
      .poll(() => page.locator("[data-statement-status]").textContent())
      .toBe(
        "3 Buchung(en) wurden ausgewertet und automatisch in Haupt GmbH, März 2026 importiert. 1 vorgemerkte Buchung(en) sind von der Bank noch nicht gebucht und wurden nicht importiert. 1 Saldo- oder Kontostandszeile(n) sind keine Buchungen und wurden übergangen. Gelesen: 5 Buchungszeile(n).",
      );
    expect((await bookings(page)).map((b) => [b.date, b.amount, b.partner])).toEqual([
      ["2026-03-16", 476, "Fahrschule Brückner"],
      ["2026-03-09", -39.99, "Netzwerk Kiel AG"],
      ["2026-03-02", -58.12, undefined],
    ]);
  });

  it("books a card statement's charges as outgoing and reads a second account's table of one file", async () => {
    const page = await openWorkspacePage(harness, workspaceDocument(), "/kontoauszuege");
    const upload = page.locator("[data-statement-upload]");
    const jobCard = page.locator("[data-statement-job-card]");
    await upload.setInputFiles(fixture("amex.csv"));
    await expect.poll(async () => (await bookings(page)).length).toBe(4);
    await expect.poll(() => jobCard.getAttribute("data-statement-job-card")).toBe("done");
    await upload.setInputFiles(fixture("comdirect-zwei-konten.csv"));
    await expect.poll(async () => (await bookings(page)).length).toBe(9);
    expect((await bookings(page)).map((b) => [b.date, b.amount])).toEqual([
      ["2026-03-16", 2380],
      ["2026-03-03", -85],
      ["2026-03-20", -112],
      ["2026-03-11", -49.49],
      ["2026-03-31", 100],
      ["2026-03-03", -412.8],
      ["2026-03-09", -64.9],
      ["2026-03-15", 500],
      ["2026-03-20", 12.5],
    ]);
    await expect.poll(() => page.locator('[data-bank-direction="outgoing"]').textContent()).toBe("Ausgang 5");
    await expect.poll(() => page.locator('[data-bank-direction="incoming"]').textContent()).toBe("Eingang 4");
  });

  it("holds a booking the balances contradict until the user imports it as read", async () => {
    const page = await openWorkspacePage(harness, workspaceDocument(), "/kontoauszuege");
    await page.locator("[data-statement-upload]").setInputFiles(fixture("saldo-passt-nicht.csv"));
    const held = page.locator("[data-statement-held]");
    await expect.poll(() => held.count()).toBe(1);
    expect((await bookings(page)).map((b) => b.amount)).toEqual([-80, -45.9]);
    // The held row with its date and text, once: in the status line, not again in the job card.
    await expect
      .poll(() => page.locator("[data-statement-status]").textContent())
      .toContain(
        "Zeile 4 (07.03.2026, Rücklastschrift Kunde Nord GmbH RE-2026-001): gelesen +1.190,00 €, laut Saldo −1.190,00 €",
      );
    expect(await page.locator("[data-statement-job-card]").textContent()).not.toContain("Zeile 4");
    await held.getByRole("button", { name: "Wie gelesen importieren" }).click();
    await expect.poll(async () => (await bookings(page)).length).toBe(3);
    await expect.poll(() => held.count()).toBe(0);
  });

  it("holds a booking whose sign the file does not give until the user decides", async () => {
    const page = await openWorkspacePage(harness, workspaceDocument(), "/kontoauszuege");
    await page.locator("[data-statement-upload]").setInputFiles(fixture("betrag-ohne-vorzeichen.csv"));
    const held = page.locator("[data-statement-held]");
    await expect.poll(() => held.count()).toBe(1);
    expect(await held.textContent()).toContain("1 Buchung(en) stehen ohne erkennbares Vorzeichen in der Datei:");
    expect((await bookings(page)).map((b) => b.amount)).toEqual([-80, 300]);
    await expect
      .poll(() => page.locator("[data-statement-status]").textContent())
      .toContain("Betroffen: Zeile 4 (07.03.2026, Überweisung - RE-2026-221, Kunde Arndt, +150,00 €)");
    await page.screenshot({ path: "/tmp/scratch/unsigned-held.png" });
    await held.getByRole("button", { name: "Weglassen" }).click();
    await expect.poll(() => held.count()).toBe(0);
    await expect
      .poll(() => page.locator("[data-statement-status]").textContent())
      .toContain("1 Buchung(en), deren Vorzeichen die Datei nicht angibt, wurden weggelassen.");
    expect((await bookings(page)).map((b) => b.amount)).toEqual([-80, 300]);
  });

  it("refuses an upload into a locked month with the month's guard sentence", async () => {
    const locked = workspaceDocument({
      periods: [month(2026, 3, { status: "locked", lockedAt: "2026-04-02T10:00:00.000Z" })],
    });
    const page = await openWorkspacePage(harness, locked, "/kontoauszuege");
    await page.locator("[data-statement-upload]").setInputFiles(fixture("dkb.csv"));
    await expect
      .poll(() => page.locator("[data-receipt-batch-status]").textContent())
      .toBe(
        "Kontoauszug importieren ist nicht möglich, solange März 2026 abgeschlossen ist. Bitte im Monatsabschluss zuerst die Sperre lösen.",
      );
    expect(await bookings(page)).toEqual([]);
  });
});
