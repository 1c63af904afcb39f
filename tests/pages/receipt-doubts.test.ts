import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { textPdf } from "../../web/extraction/test-pdfs";
import { startPageHarness, storedDocument, type PageHarness } from "./browser";
import { hardwareStoreReceipt, openWorkspacePage, workspaceDocument } from "./workspace-fixtures";

// Every doubt a reading leaves stays on the receipt, in the list and in the booking and
// assignment dialogs, and booking or saving the figures as read asks first, naming it.

let harness: PageHarness;
let creditPdf: Uint8Array;

beforeAll(async () => {
  harness = await startPageHarness(process.env.ZANTOR_PAGE_WEB_DIR);
  creditPdf = await textPdf([
    [
      "Bürobedarf Lindner GmbH",
      "Gutschrift / Rechnungskorrektur Nr. 55",
      "Datum 12.03.2026",
      "Nettobetrag 55,88 EUR  USt 19 % 10,62 EUR",
      "Gesamtbetrag 66,50 EUR",
    ],
  ]);
});

afterAll(async () => {
  await harness?.close();
});

interface StoredReceipt {
  id: string;
  status: string;
  grossAmount: number;
  vatAmount: number;
  note: string;
  doubts?: string[];
}

const receipts = async (page: Page) => ((await storedDocument(page)) as { receipts: StoredReceipt[] }).receipts;

/** Answers every question as `answer()` says at the time, and keeps the questions. */
function questions(page: Page, answer: () => boolean): string[] {
  const asked: string[] = [];
  page.on("dialog", (dialog) => {
    asked.push(dialog.message());
    void (answer() ? dialog.accept() : dialog.dismiss());
  });
  return asked;
}

const rateNotRead = "Steuersatz wurde nicht erkannt, ohne USt erfasst; bitte prüfen.";
const contradicted = "Der Text des Belegs nennt USt 3,87 €, die Auslesung 0,00 €. Bitte USt und Steuersatz prüfen.";
const creditRead = "Als Gutschrift gelesen („Rechnungsstorno“): Beträge negativ übernommen; bitte Vorzeichen prüfen.";
const foreignHeld =
  "Werte konnten nicht sicher gelesen werden. Grund: Belegauslesung unplausibel: ausländische Umsatzsteuer ist nicht als Vorsteuer abziehbar (IVA).";

describe("doubts of a reading", () => {
  it.each<[string, Record<string, unknown> & { doubts?: string[] }, string]>([
    [
      "a rate nobody read",
      { grossAmount: 23.5, netAmount: 23.5, vatAmount: 0, vatRate: 0, doubts: [rateNotRead] },
      rateNotRead,
    ],
    [
      "a provider the text contradicts",
      { grossAmount: 23.5, netAmount: 23.5, vatAmount: 0, vatRate: 0, doubts: [contradicted] },
      contradicted,
    ],
    [
      "credit wording",
      { grossAmount: -66.5, netAmount: -55.88, vatAmount: -10.62, vatRate: 19, doubts: [creditRead] },
      creditRead,
    ],
    [
      "foreign VAT, held back",
      { supplier: "Nicht ausgelesen", grossAmount: 0, netAmount: 0, vatAmount: 0, vatRate: 0, note: foreignHeld },
      "ausländische Umsatzsteuer ist nicht als Vorsteuer abziehbar (IVA)",
    ],
    [
      "figures held back",
      {
        grossAmount: 450,
        netAmount: 431,
        vatAmount: 19,
        vatRate: 0,
        note: "Zählt nicht zur Vorsteuer, bis die Werte stimmen: 0-%-Beleg enthält USt 19,00 €.",
      },
      "0-%-Beleg enthält USt 19,00",
    ],
  ])("shows %s in the list and the booking dialog, and asks before booking", async (_name, fields, named) => {
    const receipt = { ...hardwareStoreReceipt("r-1"), status: "new", note: "", ...fields };
    const page = await openWorkspacePage(harness, { ...workspaceDocument(), receipts: [receipt] }, "/belege");
    let answer = false;
    const asked = questions(page, () => answer);
    const row = page.locator('[data-receipt-row="r-1"]');
    await expect.poll(() => row.textContent()).toContain(named);
    // Each doubt, and a held reading's reason, stands once in the row.
    expect((await row.textContent())?.split(named.slice(0, 30)).length).toBe(2);
    // A rate nobody read is never a plain 0 %.
    if (fields.doubts?.includes(rateNotRead)) expect(await row.textContent()).toContain("Satz fehlt");

    await row.getByRole("button", { name: "als Eingangsrechnung buchen" }).click();
    const dialog = page.getByRole("dialog", { name: "Eingangsrechnung buchen" });
    await expect.poll(() => dialog.textContent()).toContain(named);
    if (fields.doubts?.includes(rateNotRead))
      expect(await dialog.textContent()).toContain("USt: Steuersatz nicht erkannt");
    await dialog.getByRole("button", { name: "Buchen", exact: true }).click();
    await expect.poll(() => asked.length).toBe(1);
    expect(asked[0]).toContain(named);
    if (fields.doubts) expect(asked[0]).toContain("Trotz Hinweis buchen?");
    expect((await receipts(page))[0].status).toBe("new");

    answer = true;
    await dialog.getByRole("button", { name: "Buchen", exact: true }).click();
    await expect.poll(async () => (await receipts(page))[0].status).toBe("checked");
    // Confirmed, the doubt is settled.
    expect((await receipts(page))[0].doubts).toBeUndefined();
  });

  it.each([
    [
      "a purchase",
      { grossAmount: 23.5, netAmount: 23.5, vatAmount: 0, vatRate: 0, doubts: [rateNotRead] },
      "Nach dem Speichern zählt seine USt zur Vorsteuer (Kz 66).",
    ],
    [
      "a credit",
      { grossAmount: -66.5, netAmount: -55.88, vatAmount: -10.62, vatRate: 19, doubts: [creditRead] },
      "Nach dem Speichern senkt die Gutschrift die Vorsteuer (Kz 66).",
    ],
  ])(
    "asks before the editor saves %s its reading doubts, truly, and not once confirmed",
    async (_name, fields, effect) => {
      const receipt = { ...hardwareStoreReceipt("r-1"), status: "new", note: "", ...fields };
      const page = await openWorkspacePage(harness, { ...workspaceDocument(), receipts: [receipt] }, "/belege");
      let answer = false;
      const asked = questions(page, () => answer);
      const row = page.locator('[data-receipt-row="r-1"]');
      await row.getByRole("button", { name: "bearbeiten" }).click();
      const editor = page.locator("#beleg-formular");
      await expect.poll(() => editor.locator("[data-receipt-doubts]").textContent()).toContain(fields.doubts[0]);
      await editor.getByRole("button", { name: "Änderungen speichern" }).click();
      await expect.poll(() => asked.length).toBe(1);
      expect(asked[0]).toContain(`${effect} Trotz Hinweis speichern?`);
      expect((await receipts(page))[0]).toMatchObject({ status: "new", doubts: fields.doubts });
      answer = true;
      await editor.getByRole("button", { name: "Änderungen speichern" }).click();
      await expect.poll(async () => (await receipts(page))[0].status).toBe("checked");
      expect((await receipts(page))[0].doubts).toBeUndefined();
    },
  );

  it("reads an uploaded credit correction negative when the provider answers its printed amounts, and asks before booking it", async () => {
    const page = await openWorkspacePage(harness, workspaceDocument(), "/belege");
    let answer = false;
    const asked = questions(page, () => answer);
    await page.route("**/api/receipts/extract", (route) =>
      route.fulfill({
        status: 200,
        contentType: "application/json",
        body: JSON.stringify({
          ok: true,
          provider: "openai",
          extraction: {
            supplier: "Bürobedarf Lindner GmbH",
            grossAmount: 66.5,
            netAmount: 55.88,
            vatAmount: 10.62,
            vatRate: 19,
          },
        }),
      }),
    );
    answer = true;
    await page
      .locator("[data-receipt-upload]")
      .setInputFiles([{ name: "gutschrift.pdf", mimeType: "application/pdf", buffer: Buffer.from(creditPdf) }]);
    await expect.poll(async () => (await receipts(page)).length, { timeout: 60000 }).toBe(1);
    const [read] = await receipts(page);
    expect(read).toMatchObject({ grossAmount: -66.5, vatAmount: -10.62, status: "new" });
    expect(read.doubts?.[0]).toContain("Als Gutschrift gelesen");

    answer = false;
    const row = page.locator(`[data-receipt-row="${read.id}"]`);
    await expect.poll(() => row.textContent()).toContain("Als Gutschrift gelesen");
    await row.getByRole("button", { name: "als Eingangsrechnung buchen" }).click();
    const dialog = page.getByRole("dialog", { name: "Eingangsrechnung buchen" });
    await dialog.getByRole("button", { name: "Buchen", exact: true }).click();
    await expect.poll(() => asked.at(-1) ?? "").toContain("Trotz Hinweis buchen?");
    expect((await receipts(page))[0].status).toBe("new");
  });

  it("asks in the assignment dialog before saving a reading it doubts as read", async () => {
    const document = {
      ...workspaceDocument(),
      bankTransactions: [
        {
          id: "bank-out-1",
          periodId: "2026-03",
          date: "2026-03-10",
          bookingText: "Copyshop Mitte",
          amount: -23.5,
          category: "Sonstiges",
          status: "receipt_missing",
        },
      ],
    };
    const page = await openWorkspacePage(harness, document, "/kontoauszuege");
    let answer = false;
    const asked = questions(page, () => answer);
    await page.locator('[data-bank-row="bank-out-1"]').getByRole("button", { name: "Manuell buchen" }).click();
    const dialog = page.locator('[data-assignment-dialog="bank-out-1"]');
    // A receipt that prints no rate: read, the dialog keeps it for review.
    await dialog.locator("[data-assignment-upload]").setInputFiles({
      name: "copyshop.txt",
      mimeType: "text/plain",
      buffer: Buffer.from("Copyshop Mitte\nDatum 10.03.2026\nKopien 23,50\nSumme 23,50\n", "utf8"),
    });
    await expect
      .poll(() => dialog.locator("[data-receipt-doubts]").textContent())
      .toContain("Steuersatz wurde nicht erkannt");
    await dialog.getByRole("button", { name: "Beleg zuordnen" }).click();
    await expect.poll(() => asked.length).toBe(1);
    expect(asked[0]).toContain("Steuersatz wurde nicht erkannt");
    expect(asked[0]).toContain("Trotz Hinweis buchen?");
    expect(await receipts(page)).toEqual([]);
    answer = true;
    await dialog.getByRole("button", { name: "Beleg zuordnen" }).click();
    await expect.poll(async () => (await receipts(page)).length).toBe(1);
  });
});
