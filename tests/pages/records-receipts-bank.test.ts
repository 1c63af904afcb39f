import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startPageHarness, storedDocument, type PageHarness } from "./browser";
import { hardwareStoreReceipt, openWorkspacePage, workspaceDocument } from "./workspace-fixtures";

let harness: PageHarness;

beforeAll(async () => {
  harness = await startPageHarness(process.env.ZANTOR_PAGE_WEB_DIR);
});

afterAll(async () => {
  await harness?.close();
});

interface Stored {
  receipts: {
    id: string;
    supplier: string;
    status: string;
    grossAmount: number;
    bankAllocations?: { amount: number }[];
  }[];
  bankTransactions: { id: string; status: string; amount: number }[];
  auditLog: { action: string }[];
}

function open(document: unknown, path: string): Promise<Page> {
  return openWorkspacePage(harness, document, path);
}

describe("receipts and bank records", () => {
  it("names a missing required value at its field after a refused save", async () => {
    const page = await open(workspaceDocument(), "/belege");
    await page.getByRole("button", { name: "+ Manuell erfassen" }).click();
    const drawer = page.locator("#beleg-formular");
    await drawer.getByLabel("Lieferant").fill("Bäckerei Korn");
    await drawer.getByRole("button", { name: "Beleg speichern" }).click();
    const date = drawer.getByLabel("Rechnungsdatum");
    await expect.poll(() => date.getAttribute("aria-invalid")).toBe("true");
    const described = await date.getAttribute("aria-describedby");
    expect(await page.locator(`[id="${described}"]`).textContent()).toBe("Bitte das Rechnungsdatum eintragen.");
    expect(await drawer.getByLabel("Lieferant").getAttribute("aria-invalid")).toBeNull();
    expect(await drawer.getByLabel("Betrag brutto").getAttribute("aria-invalid")).toBe("true");
  });

  it("cuts a long note after whole lines, no line shown in half", async () => {
    const note =
      "Werte konnten nicht sicher gelesen werden. Grund: KI-Belegauslesung ist in der Desktop-App nicht erreichbar. Original...";
    const page = await open(
      { ...workspaceDocument(), receipts: [{ ...hardwareStoreReceipt("receipt-note"), note }] },
      "/belege",
    );
    const cell = page.locator('[data-receipt-row="receipt-note"] td', { hasText: "Werte konnten" });
    // Lines of the note that begin inside the visible box of the clipping element but end below it.
    const halfLines = await cell.evaluate((td) => {
      const clip = [td, ...td.querySelectorAll("*")].find((e) => getComputedStyle(e).overflowY === "hidden");
      if (!clip) return -1;
      const bottom = clip.getBoundingClientRect().bottom;
      const range = document.createRange();
      range.selectNodeContents(clip);
      return [...range.getClientRects()].filter((line) => line.top < bottom - 0.5 && line.bottom > bottom + 0.5).length;
    });
    expect(halfLines).toBe(0);
  });

  it("enters a receipt by hand, then assigns it to a booking from the bank list's picker", async () => {
    const booking = {
      id: "bank-1",
      periodId: "2026-03",
      date: "2026-03-10",
      bookingText: "Baumarkt Nord",
      amount: -119,
      category: "Sonstiges",
      status: "receipt_missing",
    };
    const page = await open({ ...workspaceDocument(), bankTransactions: [booking] }, "/belege");
    await page.getByRole("button", { name: "+ Manuell erfassen" }).click();
    const drawer = page.locator("#beleg-formular");
    await drawer.getByLabel("Lieferant").fill("Baumarkt Nord GmbH");
    await drawer.getByLabel("Rechnungsdatum").fill("2026-03-09");
    await drawer.getByLabel("Betrag brutto").fill("119,00");
    await expect.poll(() => drawer.locator("[data-receipt-check-card]").textContent()).toContain("manuell bestätigt");
    await drawer.getByRole("button", { name: "Beleg speichern" }).click();
    await page.locator("[data-receipt-row]").first().waitFor();
    let stored = (await storedDocument(page)) as Stored;
    expect(stored.receipts[0]).toMatchObject({ supplier: "Baumarkt Nord GmbH", status: "checked", grossAmount: 119 });

    await page.goto(`${harness.baseUrl}/kontoauszuege`);
    await page.locator('[data-workspace-loaded="true"]').waitFor();
    await page.locator('[data-bank-row="bank-1"]').getByRole("button", { name: "Beleg fehlt" }).click();
    await page.locator("[data-picker-candidate]").first().click();
    await expect.poll(async () => ((await storedDocument(page)) as Stored).bankTransactions[0].status).toBe("cleared");
    stored = (await storedDocument(page)) as Stored;
    expect(stored.receipts[0].bankAllocations?.[0].amount).toBe(119);
    expect(stored.auditLog.map((entry) => entry.action)).toContain("assigned");
  });

  it("removes the file reference of a stored receipt in the editor and saves it without a file", async () => {
    const receipt = {
      id: "receipt-file-1",
      periodId: "2026-03",
      source: "extracted",
      fileName: "beleg.pdf",
      attachmentId: "att-1",
      attachmentFingerprint: "fp-1",
      supplier: "Papier Nord",
      invoiceDate: "2026-03-04",
      grossAmount: 119,
      netAmount: 100,
      vatAmount: 19,
      vatRate: 19,
      category: "Bürobedarf",
      status: "checked",
    };
    const page = await open({ ...workspaceDocument(), receipts: [receipt] }, "/belege");
    await page.locator('[data-receipt-row="receipt-file-1"]').getByRole("button", { name: "Bearbeiten" }).click();
    const drawer = page.locator("#beleg-formular");
    await drawer.getByRole("button", { name: "Datei entfernen" }).click();
    await expect
      .poll(() => drawer.locator("[data-receipt-editor-status]").textContent())
      .toBe("Datei entfernt. Neue Datei hochladen oder speichern.");
    expect(await drawer.textContent()).toContain("Keine Datei hinterlegt");
    await drawer.getByRole("button", { name: "Änderungen speichern" }).click();
    await expect.poll(() => drawer.count()).toBe(0);
    const saved = ((await storedDocument(page)) as { receipts: Record<string, unknown>[] }).receipts[0];
    expect(saved).toMatchObject({ id: "receipt-file-1", source: "manual" });
    expect(saved).not.toHaveProperty("fileName");
    expect(saved).not.toHaveProperty("attachmentId");
  });

  it("cuts the bank allocation of a receipt whose gross is lowered and says so in the receipts view", async () => {
    const receipt = {
      id: "receipt-paid-1",
      periodId: "2026-03",
      source: "manual",
      supplier: "Papier Nord",
      invoiceDate: "2026-03-04",
      grossAmount: 119,
      netAmount: 100,
      vatAmount: 19,
      vatRate: 19,
      category: "Bürobedarf",
      status: "checked",
      bankAllocations: [
        {
          id: "receipt-bank-allocation-bank-out-1-1",
          bankTransactionId: "bank-out-1",
          amount: 119,
          createdAt: "2026-03-05T10:00:00.000Z",
        },
      ],
    };
    const bank = {
      id: "bank-out-1",
      periodId: "2026-03",
      date: "2026-03-05",
      bookingText: "Lastschrift Papier Nord",
      amount: -119,
      category: "Bürobedarf",
      status: "cleared",
      receiptId: "receipt-paid-1",
    };
    const page = await open({ ...workspaceDocument(), receipts: [receipt], bankTransactions: [bank] }, "/belege");
    await page.locator('[data-receipt-row="receipt-paid-1"]').getByRole("button", { name: "Bearbeiten" }).click();
    const drawer = page.locator("#beleg-formular");
    await drawer.getByLabel("Betrag brutto").fill("100,00");
    await drawer.getByRole("button", { name: "Änderungen speichern" }).click();
    await expect.poll(() => drawer.count()).toBe(0);
    await expect
      .poll(() => page.locator("[data-receipt-batch-status]").textContent())
      .toBe(
        "Bankzuordnung an den neuen Bruttobetrag angepasst: 100,00\u00a0€ statt 119,00\u00a0€ zugeordnet. Bitte den offenen Rest der Bankbuchung prüfen.",
      );
    const saved = (await storedDocument(page)) as Stored;
    expect(saved.receipts[0]).toMatchObject({ grossAmount: 100, bankAllocations: [{ amount: 100 }] });
    expect(saved.bankTransactions[0]).toMatchObject({ id: "bank-out-1", status: "receipt_missing" });
  });

  it("marks a receipt private from its row and back, leaving the other rows as they are", async () => {
    const receipt = (id: string, supplier: string) => ({
      id,
      periodId: "2026-03",
      source: "manual",
      supplier,
      invoiceNumber: `RE-${id}`,
      invoiceDate: "2026-03-04",
      grossAmount: 119,
      netAmount: 100,
      vatAmount: 19,
      vatRate: 19,
      category: "Bürobedarf",
      status: "checked",
    });
    const page = await open(
      { ...workspaceDocument(), receipts: [receipt("r-1", "Papier Nord"), receipt("r-2", "Café Süd")] },
      "/belege",
    );
    const statuses = async () =>
      ((await storedDocument(page)) as Stored).receipts.map((entry) => [entry.id, entry.status]);
    await page.getByRole("button", { name: "Beleg RE-r-2 privat markieren" }).click();
    await expect.poll(statuses).toEqual([
      ["r-1", "checked"],
      ["r-2", "not_deductible"],
    ]);
    await page.getByRole("button", { name: "Beleg RE-r-2 wieder geschäftlich markieren" }).click();
    await expect.poll(async () => (await statuses())[1][1]).not.toBe("not_deductible");
    expect((await statuses())[0]).toEqual(["r-1", "checked"]);
    await expect.poll(() => page.getByRole("button", { name: "Beleg RE-r-2 privat markieren" }).count()).toBe(1);
  });

  it("offers the automatic assignment only while an open receipt is left", async () => {
    const booking = {
      id: "bank-2",
      periodId: "2026-03",
      date: "2026-03-10",
      bookingText: "Baumarkt Nord",
      amount: -119,
      category: "Sonstiges",
      status: "cleared",
    };
    const receipt = {
      ...hardwareStoreReceipt("receipt-2"),
      bankAllocations: [
        { id: "alloc-2", bankTransactionId: "bank-2", amount: 119, createdAt: "2026-03-10T00:00:00.000Z" },
      ],
    };
    const page = await open(
      { ...workspaceDocument(), bankTransactions: [booking], receipts: [receipt] },
      "/kontoauszuege",
    );
    const button = page.locator('[data-contextual-tour="statements-match"]');
    await expect.poll(() => button.isDisabled()).toBe(true);

    const open2 = await open(
      { ...workspaceDocument(), bankTransactions: [booking], receipts: [{ ...receipt, bankAllocations: [] }] },
      "/kontoauszuege",
    );
    await expect.poll(() => open2.locator('[data-contextual-tour="statements-match"]').isDisabled()).toBe(false);
  });

  it("shows each change made from the bank list at once in the rows it changes", async () => {
    const booking = (id: string, bookingText: string, amount: number) => ({
      id,
      periodId: "2026-03",
      date: "2026-03-10",
      bookingText,
      amount,
      category: "Sonstiges",
      status: "receipt_missing",
    });
    const receipt = hardwareStoreReceipt("receipt-3");
    const bookings = [booking("bank-a", "Baumarkt Nord", -119), booking("bank-b", "Tankstelle Süd", -61.4)];
    const page = await open(
      { ...workspaceDocument(), bankTransactions: bookings, receipts: [receipt] },
      "/kontoauszuege",
    );
    await page.locator('[data-bank-bucket="all"]').click();
    const rowA = page.locator('[data-bank-row="bank-a"]');
    const rowB = page.locator('[data-bank-row="bank-b"]');

    // Searched and linked from the picker, then booked back.
    await rowA.getByRole("button", { name: "Beleg fehlt" }).click();
    const pickerSearch = page.getByPlaceholder("Beleg suchen...");
    await pickerSearch.fill("Xylophon");
    await expect
      .poll(() => page.locator("[data-receipt-picker]").textContent())
      .toContain("Kein offener Beleg gefunden.");
    await pickerSearch.fill("Baumarkt");
    await page.locator('[data-picker-candidate="receipt-3"]').click();
    await expect
      .poll(() => rowA.locator('[data-receipt-picker-root="true"]').textContent())
      .toContain("Baumarkt Nord GmbH");
    await rowA.getByRole("button", { name: "Rückgängig" }).click();
    await expect.poll(() => rowA.locator('[data-receipt-picker-root="true"]').textContent()).toBe("Beleg fehlt");

    // Edited in the drawer, then set private.
    await rowB.getByRole("button", { name: "Bearbeiten" }).click();
    const drawer = page.locator("#bankbuchung-bearbeiten");
    await drawer.getByLabel("Buchungstext").fill("Tankstelle Süd Diesel");
    await drawer.getByRole("button", { name: "Änderungen speichern" }).click();
    await expect.poll(() => rowB.locator("p[title]").first().textContent()).toBe("Tankstelle Süd Diesel");
    await rowB.getByTitle("Privat ausblenden").click();
    await expect.poll(() => rowB.getByTitle("Wieder geschäftlich anzeigen").textContent()).toBe("Privat");
    expect(await rowB.locator('[data-receipt-picker-root="true"]').textContent()).toBe("privat");

    // Keys typed into the manual booking leave the list as it is; the saved booking joins it.
    await page.getByRole("button", { name: "Manuelle Buchung" }).click();
    const panel = page.locator("[data-manual-booking]");
    await panel.getByLabel("Datum").fill("2026-03-12");
    await panel.getByLabel("Buchungstext").fill("Bürobedarf Müller");
    await panel.getByLabel("Betrag").fill("-23,80");
    expect(await page.locator("[data-bank-row]").count()).toBe(2);
    await panel.getByRole("button", { name: "Buchung speichern" }).click();
    await expect.poll(() => page.locator("[data-bank-row]").count()).toBe(3);

    await rowA.getByRole("button", { name: "Löschen" }).click();
    await expect.poll(() => rowA.count()).toBe(0);
    expect(await page.locator("[data-bank-row]").count()).toBe(2);
  });

  it("records a booking by hand and refuses it in a locked month with the guard's sentence", async () => {
    const document = workspaceDocument();
    const page = await open(document, "/kontoauszuege");
    await page.getByRole("button", { name: "Manuelle Buchung" }).click();
    const panel = page.locator("[data-manual-booking]");
    await panel.getByLabel("Datum").fill("2026-03-12");
    await panel.getByLabel("Buchungstext").fill("Bürobedarf");
    await panel.getByLabel("Betrag").fill("-23,80");
    await panel.getByRole("button", { name: "Buchung speichern" }).click();
    await expect
      .poll(async () => ((await storedDocument(page)) as Stored).bankTransactions.map((b) => b.amount))
      .toEqual([-23.8]);

    const locked = workspaceDocument({
      periods: [{ ...(document.periods[0] as object), status: "submitted", lockedAt: "2026-04-01T00:00:00.000Z" }],
    });
    const lockedPage = await open(locked, "/kontoauszuege");
    await lockedPage.getByRole("button", { name: "Manuelle Buchung" }).click();
    await lockedPage.locator("[data-manual-booking]").getByRole("button", { name: "Buchung speichern" }).click();
    await expect
      .poll(() => lockedPage.locator("[data-receipt-batch-status]").textContent())
      .toBe(
        "Manuelle Bankbuchung speichern ist nicht möglich, solange März 2026 abgeschlossen ist. Bitte im Monatsabschluss zuerst die Sperre lösen.",
      );
    expect(((await storedDocument(lockedPage)) as Stored).bankTransactions).toEqual([]);
  });
});
