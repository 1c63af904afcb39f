import { chromium, type Browser } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { renderInvoiceCancellationHtml, renderInvoiceHtml } from "../../web/documents/print-views";
import { germanCustomer, germanSender, invoiceWith, item } from "../../web/documents/xrechnung-fixtures";
import { chromiumArgs } from "./browser";

// The HTML print views as the browser lays them out, on screen and in print.

let browser: Browser;
beforeAll(async () => {
  browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: chromiumArgs });
});
afterAll(async () => {
  await browser?.close();
});

const url = `https://www.example.com/${"verzeichnis/".repeat(12)}angebot-2026-0815.pdf?kunde=${"x".repeat(60)}`;
const word = "Donaudampfschifffahrtsgesellschaftskapitänsmützenabzeichenherstellungsbetrieb";

describe("print views in the browser", () => {
  it("keep long unbroken words and addresses within the sheet, on screen and in print", async () => {
    const invoice = invoiceWith(
      [item("a", `Unterlagen unter ${url}`, 1, 100, 19), item("b", word.repeat(2), 2, 10, 7)],
      { cancellationReason: `Siehe ${url}` },
    );
    const customer = { ...germanCustomer, companyName: word, street: `${word}straße 1` };
    const sender = { ...germanSender, email: `buchhaltung.${"abteilung".repeat(6)}@example.com`, iban: url };
    const page = await browser.newPage({ viewport: { width: 1000, height: 900 } });
    for (const html of [
      renderInvoiceHtml(invoice, customer, sender),
      renderInvoiceCancellationHtml(invoice, customer, sender),
    ]) {
      await page.setContent(html);
      for (const media of ["screen", "print"] as const) {
        await page.emulateMedia({ media });
        const outside = await page.evaluate(() => {
          const sheet = document.querySelector("main")!.getBoundingClientRect();
          return [...document.querySelectorAll("main *")]
            .filter((element) => {
              const box = element.getBoundingClientRect();
              return box.width > 0 && (box.right > sheet.right + 0.5 || box.left < sheet.left - 0.5);
            })
            .map((element) => `${element.tagName}.${element.className}: ${element.textContent?.slice(0, 40)}`);
        });
        expect(outside, media).toEqual([]);
        const text = await page.evaluate(() => document.querySelector("main")!.textContent ?? "");
        for (const typed of [url, word, customer.street, sender.email])
          expect(text.replace(/\s/g, "")).toContain(typed.replace(/\s/g, ""));
      }
    }
    await page.close();
  });
});
