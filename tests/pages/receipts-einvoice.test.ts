import { readFileSync } from "node:fs";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startPageHarness, storedDocument, type PageHarness } from "./browser";
import { openWorkspacePage, workspaceDocument } from "./workspace-fixtures";

// "E-Rechnung hochladen" with e-invoices written for these tests (each passes the XRechnung validator).

let harness: PageHarness;

beforeAll(async () => {
  harness = await startPageHarness(process.env.ZANTOR_PAGE_WEB_DIR);
});

afterAll(async () => {
  await harness?.close();
});

const sample = (name: string) => readFileSync(new URL(`../../web/reading/einvoice-samples/${name}`, import.meta.url));

interface StoredReceipt {
  supplier: string;
  grossAmount: number;
  vatAmount: number;
  status: string;
  note: string;
}

describe("e-invoice upload in the receipts view", () => {
  it("says why a receipt stays open, in the notice and on the receipt", async () => {
    const page = await openWorkspacePage(harness, workspaceDocument(), "/belege");
    const upload = page.locator("[data-einvoice-upload]");
    const notice = page.locator("[data-receipt-batch-status]");

    await upload.setInputFiles({
      name: "rechnung-reverse-charge.xml",
      mimeType: "application/xml",
      buffer: sample("rechnung-reverse-charge.xml"),
    });
    await expect
      .poll(() => notice.textContent())
      .toContain(
        'E-Rechnung "rechnung-reverse-charge.xml" wurde als Beleg angelegt. Bleibt zur Prüfung offen: Reverse Charge',
      );
    await expect
      .poll(async () => ((await storedDocument(page)) as { receipts: StoredReceipt[] }).receipts.length)
      .toBe(1);
    const [reverseCharge] = ((await storedDocument(page)) as { receipts: StoredReceipt[] }).receipts;
    expect(reverseCharge).toMatchObject({
      supplier: "Nordlicht Hosting ApS",
      grossAmount: 1250,
      vatAmount: 0,
      status: "new",
    });
    expect(await page.locator("[data-receipt-row]").first().textContent()).toContain(
      "Die Steuerschuld geht auf den Leistungsempfänger über.",
    );

    const cii =
      '<?xml version="1.0" encoding="UTF-8"?>\n<rsm:CrossIndustryInvoice xmlns:rsm="urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100"></rsm:CrossIndustryInvoice>\n';
    await upload.setInputFiles({ name: "rechnung-cii.xml", mimeType: "application/xml", buffer: Buffer.from(cii) });
    await expect
      .poll(() => notice.textContent())
      .toContain(
        "Datei wurde als offener Beleg gespeichert. Grund: Keine UBL-XRechnung oder UBL-Gutschrift erkannt. Die Datei ist eine CII-E-Rechnung",
      );
    const unread = page.locator("[data-receipt-row]").filter({ hasText: "rechnung-cii.xml" });
    expect(await unread.textContent()).toContain("Nicht ausgelesen");
    // The reason once, as the receipt's doubt.
    expect((await unread.textContent())?.split("Keine UBL-XRechnung oder UBL-Gutschrift erkannt.").length).toBe(2);
  });

  it("files a supplier's credit note with negative amounts, so the input VAT goes down", async () => {
    const page = await openWorkspacePage(harness, workspaceDocument(), "/belege");
    await page
      .locator("[data-einvoice-upload]")
      .setInputFiles({ name: "gutschrift.xml", mimeType: "application/xml", buffer: sample("gutschrift.xml") });
    await expect
      .poll(async () => ((await storedDocument(page)) as { receipts: StoredReceipt[] }).receipts[0]?.status)
      .toBe("checked");
    expect(((await storedDocument(page)) as { receipts: StoredReceipt[] }).receipts[0]).toMatchObject({
      grossAmount: -138.02,
      vatAmount: -22.04,
    });
    await page.goto(`${harness.baseUrl}/ustva`);
    await page.locator('[data-workspace-loaded="true"]').waitFor();
    await expect.poll(() => page.getByRole("row", { name: /Kz 66/ }).textContent()).toContain("-22,04\u00a0€");
  });

  it("reads an e-invoice written in Latin-1 and counts its input VAT", async () => {
    const page = await openWorkspacePage(harness, workspaceDocument(), "/belege");
    const xml = sample("rechnung-rabatt-steuerfrei.xml").toString("utf8");
    const latin1 = Buffer.from(xml.replace('encoding="UTF-8"', 'encoding="ISO-8859-1"'), "latin1");
    await page
      .locator("[data-einvoice-upload]")
      .setInputFiles({ name: "rabatt.xml", mimeType: "application/xml", buffer: latin1 });
    await expect
      .poll(async () => ((await storedDocument(page)) as { receipts: StoredReceipt[] }).receipts[0]?.status)
      .toBe("checked");
    expect(((await storedDocument(page)) as { receipts: StoredReceipt[] }).receipts[0]).toMatchObject({
      supplier: "Wärme & Söhne",
      grossAmount: 859.3,
      vatAmount: 89.3,
    });
    await page.goto(`${harness.baseUrl}/ustva`);
    await page.locator('[data-workspace-loaded="true"]').waitFor();
    await expect.poll(() => page.getByRole("row", { name: /Kz 66/ }).textContent()).toContain("89,30\u00a0€");
  });

  it("reads an invoice inside an access point's envelope, and holds one declaring entities", async () => {
    const page = await openWorkspacePage(harness, workspaceDocument(), "/belege");
    const upload = page.locator("[data-einvoice-upload]");
    const stored = async () => ((await storedDocument(page)) as { receipts: StoredReceipt[] }).receipts;
    const xml = sample("rechnung-handelsname.xml")
      .toString("utf8")
      .replace(/^<\?xml[^>]*\?>\s*/, "");
    const envelope =
      '<?xml version="1.0" encoding="UTF-8"?>\n<sh:StandardBusinessDocument xmlns:sh="http://www.unece.org/cefact/namespaces/StandardBusinessDocumentHeader">' +
      "<sh:StandardBusinessDocumentHeader><sh:HeaderVersion>1.0</sh:HeaderVersion><sh:DocumentIdentification>" +
      "<sh:InstanceIdentifier>a7c1</sh:InstanceIdentifier><sh:Type>Invoice</sh:Type></sh:DocumentIdentification>" +
      `</sh:StandardBusinessDocumentHeader>${xml}</sh:StandardBusinessDocument>`;
    await upload.setInputFiles({ name: "peppol.xml", mimeType: "application/xml", buffer: Buffer.from(envelope) });
    await expect.poll(async () => (await stored())[0]?.status).toBe("checked");
    expect((await stored())[0]).toMatchObject({ supplier: "Wärme & Söhne", grossAmount: 499.8, vatAmount: 79.8 });

    const declared = sample("rechnung-rundung.xml")
      .toString("utf8")
      .replace(
        /^<\?xml[^>]*\?>/,
        '<?xml version="1.0"?><!DOCTYPE Invoice [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;">]>',
      );
    await upload.setInputFiles({ name: "entitaeten.xml", mimeType: "application/xml", buffer: Buffer.from(declared) });
    await expect.poll(async () => (await stored()).length).toBe(2);
    const [held] = await stored();
    expect(held.status).toBe("new");
    expect(held.note).toContain("DOCTYPE-Deklaration; deren Entitäten werden nicht aufgelöst");
    await page.goto(`${harness.baseUrl}/ustva`);
    await page.locator('[data-workspace-loaded="true"]').waitFor();
    await expect.poll(() => page.getByRole("row", { name: /Kz 66/ }).textContent()).toContain("79,80\u00a0€");
  });
});
