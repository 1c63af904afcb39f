import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { desktopCalls, startPageHarness, type PageHarness } from "./browser";
import { customer, invoicingStore, notice, openInvoicing, storedInvoicing } from "./invoicing-b-fixtures";

let harness: PageHarness;

beforeAll(async () => {
  harness = await startPageHarness(process.env.ZANTOR_PAGE_WEB_DIR);
});

afterAll(async () => {
  await harness?.close();
});

describe("customers view", () => {
  it("creates a customer with the postal lookup and stores it in the business's invoicing store", async () => {
    const page = await openInvoicing(harness, "/quorvel/kunden");
    await page.getByText("Kein Kunde passt zu dieser Suche.").waitFor();
    await page.getByRole("button", { name: "Neuer Kunde" }).click();
    const dialog = page.getByRole("dialog");
    await dialog.getByLabel("Firma", { exact: true }).fill("Müller GmbH");
    await dialog.getByLabel("Vorname Kontaktperson").fill("Anna");
    await dialog.getByLabel("Nachname Kontaktperson").fill("Beispiel");
    await dialog.getByLabel("PLZ").fill("D-10115");
    expect(await dialog.getByLabel("Ort").inputValue()).toBe("Berlin");
    await dialog.getByText("Ort erkannt: Berlin").waitFor();
    await dialog.getByLabel("Ort").fill("Potsdam");
    await dialog.getByLabel("PLZ").fill("80331");
    expect(await dialog.getByLabel("Ort").inputValue()).toBe("Potsdam");
    await dialog.getByText("Ort erkannt: München").waitFor();
    await dialog.getByRole("button", { name: "Kunden speichern" }).click();
    await expect
      .poll(() => notice(page).textContent())
      .toBe("Kunde gespeichert. Er ist sofort in Rechnungen auswählbar.");
    const stored = await storedInvoicing(page);
    expect(stored.customers).toEqual([
      expect.objectContaining({
        companyName: "Müller GmbH",
        contactName: "Anna Beispiel",
        postalCode: "80331",
        city: "Potsdam",
        paymentTermsDays: 14,
      }),
    ]);

    await page.getByLabel("Kunden suchen").fill("mueller");
    await page.getByText("1 von 1 Kunden gefunden.").waitFor();
    await page.getByLabel("Kunden suchen").fill("muller");
    await page.getByText("Kein Kunde passt zu dieser Suche.").waitFor();
  });

  it("warns about linked documents and keeps them when the customer is deleted", async () => {
    const store = invoicingStore({
      customers: [customer("qv-cust-1", "Muster GmbH")],
      quotes: [
        {
          id: "qv-quote-1",
          quoteNumber: "2026-001",
          customerId: "qv-cust-1",
          quoteDate: "2026-03-02",
          validUntil: "2026-04-01",
          note: "",
          items: [],
        },
      ],
    });
    const page = await openInvoicing(harness, "/quorvel/kunden", store);
    await page.getByRole("button", { name: "Muster GmbH löschen" }).click();
    await page
      .getByText("Dieser Kunde ist noch mit 0 Rechnung(en) und 1 Angebot(en) verknüpft.", { exact: false })
      .waitFor();
    await page.getByRole("dialog").getByRole("button", { name: "Löschen" }).click();
    await expect.poll(() => notice(page).textContent()).toBe("Kunde gelöscht.");
    const stored = await storedInvoicing(page);
    expect(stored.customers).toEqual([]);
    expect(stored.quotes.map((quote) => quote.customerId)).toEqual(["qv-cust-1"]);

    // The module's views share one mounted root and its store; a notice stays with its view.
    await page.evaluate(() => Object.assign(document.querySelector("[data-quorvel-header]")!, { keptMark: true }));
    await page.getByRole("link", { name: "Angebote", exact: true }).first().click();
    await page.locator("h1").filter({ hasText: "Angebote" }).waitFor();
    await page.getByText("2026-001").first().waitFor();
    expect(
      await page.evaluate(
        () => (document.querySelector("[data-quorvel-header]") as { keptMark?: boolean } | null)?.keptMark === true,
      ),
    ).toBe(true);
    expect(await notice(page).count()).toBe(0);
  });
});

describe("quotes view", () => {
  it("writes a quote at the month's end, saves its PDF through the desktop and converts it", async () => {
    const store = invoicingStore({
      customers: [customer("qv-cust-1", "Muster GmbH", { email: "einkauf@muster.test" })],
    });
    const page = await openInvoicing(harness, "/quorvel/angebote", store, {
      results: {
        write_download_binary_file: "/Users/test/Downloads/angebot-2026-001.pdf",
        reveal_file_in_folder: true,
      },
    });
    await page.getByText("Keine Angebote in März 2026.").waitFor();
    await page.getByRole("button", { name: "Neues Angebot" }).click();
    const dialog = page.getByRole("dialog");
    expect(await dialog.getByLabel("Angebotsnummer").inputValue()).toBe("2026-001");
    expect(await dialog.getByLabel("Angebotsdatum").inputValue()).toBe("2026-03-31");
    expect(await dialog.getByLabel("Gültig bis").inputValue()).toBe("2026-04-30");
    await dialog.getByRole("button", { name: "Brutto" }).click();
    await dialog.getByLabel("Einzelpreis brutto").fill("119,00");
    await dialog.locator("[data-quote-totals]").getByText("100,00\u00a0€").waitFor();
    await dialog.getByRole("button", { name: "Angebot speichern" }).click();
    await expect.poll(() => notice(page).textContent()).toBe("Angebot wurde gespeichert.");
    const card = page.locator("[data-quote-card]");
    await card.getByText("Muster GmbH · gültig bis 30.04.2026").waitFor();

    await card.getByRole("button", { name: "PDF" }).click();
    await expect.poll(() => notice(page).textContent()).toBe("PDF angebot-2026-001.pdf wurde gespeichert.");
    const write = (await desktopCalls(page)).find((call) => call.command === "write_download_binary_file")!;
    expect(write.args.fileName).toBe("angebot-2026-001.pdf");
    const bytes = write.args.bytes as number[];
    expect(String.fromCharCode(...bytes.slice(0, 5))).toBe("%PDF-");

    await card.getByRole("button", { name: "Vorschau" }).click();
    await page.frameLocator("iframe[title='Angebot 2026-001']").getByText("Muster GmbH").first().waitFor();
    await page.getByRole("button", { name: "Vorschau schließen" }).click();

    // By keyboard: the focus stays on the button, which now says what became of the quote.
    await card.getByRole("button", { name: "In Rechnung umwandeln" }).focus();
    await page.keyboard.press("Enter");
    await expect
      .poll(() => notice(page).textContent())
      .toBe("Angebot 2026-001 wurde als Rechnung ENT-2026-001 angelegt.");
    await card.getByText("Rechnung erstellt").waitFor();
    await expect
      .poll(() => page.evaluate(() => document.activeElement?.textContent?.trim()))
      .toBe("Rechnung wurde erstellt");
    const stored = await storedInvoicing(page);
    expect(stored.invoices).toEqual([
      expect.objectContaining({
        invoiceNumber: "ENT-2026-001",
        invoiceDate: "2026-03-31",
        status: "draft",
        customerId: "qv-cust-1",
      }),
    ]);
    const item = (stored.quotes[0].items as { unitPrice: number }[])[0];
    expect(item.unitPrice).toBeCloseTo(100, 10);
  });
});
