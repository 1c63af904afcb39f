import { execFileSync } from "node:child_process";
import { mkdtempSync, readdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { defaultInvoiceMailTemplate, invoiceMailTemplateStorageKey } from "../../web/documents/mail-drafts";
import { desktopCalls, downloadedBytes, signedInStorage, fileHarness, nbsp, testAccount } from "./browser";
import {
  buyer,
  invoiceRecord,
  invoicingDocument,
  invoicingKey,
  invoicingStore,
  issuingCompany,
  notice,
  openInvoicing,
  startClock,
  storedInvoicing,
} from "./invoicing-invoice-fixtures";
import { toursDismissed } from "./workspace-fixtures";

const harness = fileHarness();

function row(page: Page, id: string) {
  return page.locator(`[data-invoice-row="${id}"]`);
}

function rowButton(page: Page, id: string, name: string) {
  return row(page, id).getByRole("button", { name, exact: true });
}

function dialog(page: Page) {
  return page.getByRole("dialog");
}

/** Chooses the store's customer in a new invoice: a new invoice starts without one. */
async function chooseCustomer(page: Page, id = "qv-cust-1") {
  await dialog(page).locator(`[data-customer-card="${id}"]`).click();
}

describe("invoice editor", () => {
  it("creates a draft for the month's last day, with a gross price kept when the rate changes", async () => {
    const page = await openInvoicing(harness(), "/quorvel/rechnungen", invoicingStore());
    await page.getByRole("button", { name: "Neue Rechnung" }).click();
    await dialog(page).getByText("Neue Rechnung erstellen").waitFor();
    await expect(dialog(page).getByLabel("Rechnungsdatum").inputValue()).resolves.toBe("2026-05-31");
    await expect(dialog(page).getByLabel("Leistungsdatum").inputValue()).resolves.toBe("2026-05-31");
    await expect(dialog(page).locator("[data-customer-box]").textContent()).resolves.toContain(
      "Noch kein Kunde gewählt",
    );
    await chooseCustomer(page);
    await expect.poll(() => dialog(page).locator("[data-customer-box]").textContent()).toContain("Berg & Söhne KG");
    await expect(dialog(page).getByLabel("Einzelpreis netto").inputValue()).resolves.toBe("450,00");

    await dialog(page).getByRole("button", { name: "Brutto", exact: true }).click();
    await expect(dialog(page).getByLabel("Einzelpreis brutto").inputValue()).resolves.toBe("535,50");
    await dialog(page).getByLabel("Einzelpreis brutto").fill("119");
    await dialog(page).getByLabel("USt").fill("7");
    await expect(dialog(page).getByLabel("Einzelpreis brutto").inputValue()).resolves.toBe("119");
    // The line is 119 / 1.07 = 111.21 net once rounded, its VAT 7.78: no net amount in cents gives 119,00 at 7 %.
    await expect.poll(() => dialog(page).locator("[data-editor-totals]").textContent()).toContain(`118,99${nbsp}€`);
    await dialog(page).getByRole("button", { name: "Netto", exact: true }).click();
    await expect(dialog(page).getByLabel("Einzelpreis netto").inputValue()).resolves.toBe("111,21");

    await dialog(page).getByRole("button", { name: "Rechnung speichern" }).click();
    await expect.poll(() => notice(page).textContent()).toBe("Rechnung gespeichert.");
    const stored = await storedInvoicing(page);
    expect(stored.invoices).toHaveLength(1);
    expect(stored.invoices[0]).toMatchObject({ status: "draft", invoiceDate: "2026-05-31", customerId: "qv-cust-1" });
    expect((stored.invoices[0].items as Array<{ unitPrice: number; vatRate: number }>)[0]).toMatchObject({
      unitPrice: 119 / 1.07,
      vatRate: 7,
    });
    await expect.poll(() => row(page, stored.invoices[0].id).textContent()).toContain("Entwurf");
    // The next new invoice starts as the first did, with no customer taken over from the last.
    await page.getByRole("button", { name: "Neue Rechnung" }).click();
    await expect
      .poll(() => dialog(page).locator("[data-customer-box]").textContent())
      .toContain("Noch kein Kunde gewählt");
  });

  it("takes a quantity typed key by key with a decimal comma, and a cleared field stays empty", async () => {
    const page = await openInvoicing(harness(), "/quorvel/rechnungen", invoicingStore());
    await page.getByRole("button", { name: "Neue Rechnung" }).click();
    await chooseCustomer(page);
    const quantity = dialog(page).getByLabel("Menge");
    await quantity.fill("");
    await expect(quantity.inputValue()).resolves.toBe("");
    // 2,125 m³ at 47,10 €: the comma is kept at every key, the line is 100,0875 → 100,09 € net.
    await quantity.pressSequentially("2,125");
    await expect(quantity.inputValue()).resolves.toBe("2,125");
    await dialog(page).getByLabel("Einzelpreis netto").fill("47,10");
    await expect.poll(() => dialog(page).locator("[data-editor-totals]").textContent()).toContain(`100,09${nbsp}€`);
    await dialog(page).getByRole("button", { name: "Rechnung speichern" }).click();
    await expect.poll(() => notice(page).textContent()).toBe("Rechnung gespeichert.");
    const stored = await storedInvoicing(page);
    expect((stored.invoices[0].items as Array<{ quantity: number }>)[0].quantity).toBe(2.125);
  });

  it("blocks saving with the failing required fields and keeps the entries", async () => {
    const page = await openInvoicing(harness(), "/quorvel/rechnungen", invoicingStore({ customers: [] }));
    await page.getByRole("button", { name: "Neue Rechnung" }).click();
    await dialog(page).getByLabel("Leistungsdatum").fill("");
    await dialog(page).getByLabel("Beschreibung").fill("Beratung vor Ort");
    await dialog(page).getByRole("button", { name: "Rechnung speichern" }).click();
    await expect
      .poll(() => dialog(page).locator("[data-editor-message]").textContent())
      .toBe("Bitte Pflichtfelder prüfen: Leistungsdatum, Kunde.");
    await expect(dialog(page).getByLabel("Beschreibung").inputValue()).resolves.toBe("Beratung vor Ort");

    // A customer made in the same step is stored first and gives the invoice its term.
    await dialog(page).getByRole("button", { name: "+ Kunde direkt erstellen" }).click();
    await dialog(page).getByLabel("Firma / Name").fill("Alpenglühen KG");
    await dialog(page).getByLabel("PLZ").fill("80331");
    await expect(dialog(page).getByLabel("Ort").inputValue()).resolves.toBe("München");
    await dialog(page).getByLabel("Zahlungsziel Kunde").fill("30");
    await dialog(page).getByLabel("Leistungsdatum").fill("2026-05-20");
    await dialog(page).getByRole("button", { name: "Kunde und Rechnung speichern" }).click();
    await expect.poll(() => notice(page).textContent()).toBe("Kunde und Rechnung gespeichert.");
    const stored = await storedInvoicing(page);
    expect(stored.customers.map((customer) => customer.companyName)).toEqual(["Alpenglühen KG"]);
    expect(stored.invoices[0]).toMatchObject({ customerId: stored.customers[0].id, paymentTermsDays: 30 });
  });
  it("brings a refusal into view when saving from the foot of a long invoice", async () => {
    const page = await openInvoicing(harness(), "/quorvel/rechnungen", invoicingStore());
    await page.getByRole("button", { name: "Neue Rechnung" }).click();
    await dialog(page).getByText("Neue Rechnung erstellen").waitFor();
    for (let added = 0; added < 3; added += 1)
      await dialog(page).getByRole("button", { name: "Position hinzufügen" }).click();
    await dialog(page).getByLabel("Einzelpreis netto").last().fill("-20,00");
    await dialog(page).getByRole("button", { name: "Rechnung speichern" }).click();
    const message = dialog(page).locator("[data-editor-message]");
    await expect.poll(() => message.textContent()).toContain("Bitte Pflichtfelder prüfen");
    // Seen, not only written: the point in the middle of the message shows the message.
    const seen = () =>
      message.evaluate((element) => {
        const box = element.getBoundingClientRect();
        const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
        return hit !== null && element.contains(hit);
      });
    await expect.poll(seen).toBe(true);
  });
  it("refuses amounts no invoice can hold and saves once they are put right", async () => {
    const page = await openInvoicing(harness(), "/quorvel/rechnungen", invoicingStore());
    await page.getByRole("button", { name: "Neue Rechnung" }).click();
    await chooseCustomer(page);
    await dialog(page).getByLabel("Menge").fill("1000000000000");
    await dialog(page).getByLabel("Einzelpreis netto").fill("1000000000000");
    await dialog(page).getByRole("button", { name: "Rechnung speichern" }).click();
    await expect
      .poll(() => dialog(page).locator("[data-editor-message]").textContent())
      .toBe(
        "Bitte Beträge prüfen: Position 1: Die Menge ist keine gültige Zahl oder hat mehr als 12 Stellen vor dem Komma. Position 1: Der Einzelpreis ist keine gültige Zahl oder hat mehr als 12 Stellen vor dem Komma.",
      );
    expect((await storedInvoicing(page)).invoices).toHaveLength(0);
    // A price that does not read is named at the field and refused, not saved as the old price.
    await dialog(page).getByLabel("Menge").fill("1");
    await dialog(page).getByLabel("Einzelpreis netto").fill("12,3,4");
    await expect.poll(() => dialog(page).getByLabel("Einzelpreis netto").getAttribute("aria-invalid")).toBe("true");
    await dialog(page).getByRole("button", { name: "Rechnung speichern" }).click();
    await expect
      .poll(() => dialog(page).locator("[data-editor-message]").textContent())
      .toBe("Bitte Beträge prüfen: Position 1: Der Einzelpreis „12,3,4“ ist kein gültiger Betrag.");
    expect((await storedInvoicing(page)).invoices).toHaveLength(0);
    await dialog(page).getByLabel("Menge").fill("0.001");
    await dialog(page).getByLabel("Einzelpreis netto").fill("13,3912");
    await dialog(page).getByRole("button", { name: "Rechnung speichern" }).click();
    await expect.poll(() => notice(page).textContent()).toBe("Rechnung gespeichert.");
    const stored = await storedInvoicing(page);
    expect((stored.invoices[0].items as Array<{ quantity: number; unitPrice: number }>)[0]).toMatchObject({
      quantity: 0.001,
      unitPrice: 13.3912,
    });
  });
});

describe("an Austrian business's invoice", () => {
  it("starts each line at 20 %, refuses a German rate and issues no draft that carries one", async () => {
    const austrian = { ...issuingCompany, country: "AT", city: "Graz", postalCode: "8010", vatId: "ATU99999999" };
    const draft = invoiceRecord("qv-inv-007");
    const page = await openInvoicing(harness(), "/quorvel/rechnungen", invoicingStore({ invoices: [draft] }), {
      document: invoicingDocument(austrian),
    });
    await page.getByRole("button", { name: "Neue Rechnung" }).click();
    await chooseCustomer(page);
    await dialog(page).getByRole("button", { name: "Position hinzufügen" }).click();
    await expect(
      dialog(page)
        .getByLabel("USt")
        .evaluateAll((inputs) => inputs.map((input) => (input as HTMLInputElement).value)),
    ).resolves.toEqual(["20", "20"]);
    await dialog(page).getByLabel("USt").first().fill("19");
    await dialog(page).getByRole("button", { name: "Rechnung speichern" }).click();
    await expect
      .poll(() => dialog(page).locator("[data-editor-message]").textContent())
      .toBe(
        "Bitte Beträge prüfen: Position 1: 19 % ist kein Umsatzsteuersatz in Österreich. Bitte 20 %, 13 %, 10 % oder 0 % wählen.",
      );
    await dialog(page).getByRole("button", { name: "Abbrechen" }).click();
    // A draft stored at 19 % before is not issued.
    await rowButton(page, draft.id, "PDF").click();
    await expect
      .poll(() => notice(page).textContent())
      .toBe(
        "Rechnung kann nicht ausgestellt werden: Position 1: 19 % ist kein Umsatzsteuersatz in Österreich. Bitte 20 %, 13 %, 10 % oder 0 % wählen.",
      );
    const stored = await storedInvoicing(page);
    expect(stored.invoices.map((invoice) => [invoice.invoiceNumber, invoice.status])).toEqual([
      ["ENT-2026-007", "draft"],
    ]);
  });
});

describe("outputs and finalisation", () => {
  it("finalises a draft on its first PDF and saves the file under the final number", async () => {
    const draft = invoiceRecord("qv-inv-001");
    const page = await openInvoicing(harness(), "/quorvel/rechnungen", invoicingStore({ invoices: [draft] }));
    await rowButton(page, draft.id, "PDF").click();
    await dialog(page).getByText("ENT-2026-001 endgültig ausgeben?").waitFor();
    const download = page.waitForEvent("download");
    await dialog(page).getByRole("button", { name: "PDF erzeugen" }).click();
    const file = await download;
    expect(file.suggestedFilename()).toBe("e-rechnung-re-2026-001.pdf");
    const bytes = await downloadedBytes(file);
    expect(bytes.subarray(0, 5).toString("latin1")).toBe("%PDF-");
    expect(bytes.includes(Buffer.from("factur-x.xml"))).toBe(true);
    await expect
      .poll(() => notice(page).textContent())
      .toBe("Rechnung RE-2026-001 wurde finalisiert, gespeichert und gesperrt.");
    await expect(dialog(page).count()).resolves.toBe(0);

    const stored = await storedInvoicing(page);
    expect(stored.invoices[0]).toMatchObject({
      invoiceNumber: "RE-2026-001",
      draftNumber: "ENT-2026-001",
      status: "finalized",
    });
    expect(stored.auditLog.map((entry) => entry.action)).toEqual(["finalized"]);
    await expect.poll(() => row(page, draft.id).textContent()).toContain("Ausgestellt");
    await expect(row(page, draft.id).getByTitle("Nach der endgültigen Ausgabe gesperrt").count()).resolves.toBe(1);

    // A second PDF saves again without a dialog or a new number.
    const again = page.waitForEvent("download");
    await rowButton(page, draft.id, "PDF").click();
    const savedName = (await again).suggestedFilename();
    expect(savedName).toBe("e-rechnung-re-2026-001.pdf");
    // The notice names the file as the download folder holds it.
    await expect.poll(() => notice(page).textContent()).toBe(`E-Rechnung-PDF ${savedName} wurde gespeichert.`);
    await expect(dialog(page).count()).resolves.toBe(0);
    expect((await storedInvoicing(page)).invoices[0].invoiceNumber).toBe("RE-2026-001");
  });

  it("invoices a private customer without e-mail as PDF and says why no XRechnung was made", async () => {
    const privateCustomer = {
      ...buyer,
      id: "qv-cust-2",
      companyName: "Ayşe Wiśniewska",
      contactName: "",
      email: "",
      buyerReference: "",
      vatId: "",
    };
    const draft = invoiceRecord("qv-inv-009", { customerId: privateCustomer.id });
    const page = await openInvoicing(
      harness(),
      "/quorvel/rechnungen",
      invoicingStore({ customers: [privateCustomer], invoices: [draft] }),
    );
    await rowButton(page, draft.id, "PDF").click();
    const download = page.waitForEvent("download");
    await dialog(page).getByRole("button", { name: "PDF erzeugen" }).click();
    const file = await download;
    // The file as the download folder holds it, under the name the browser gave it.
    const folder = mkdtempSync(join(tmpdir(), "zantor-downloads-"));
    await file.saveAs(join(folder, file.suggestedFilename()));
    const [saved] = readdirSync(folder);
    expect(saved).toBe("e-rechnung-re-2026-001.pdf");
    const text = execFileSync("pdftotext", ["-layout", join(folder, saved), "-"], { encoding: "utf8" });
    expect(text).toContain("Ayşe Wiśniewska");
    expect(text).toContain("RE-2026-001");
    expect((await storedInvoicing(page)).invoices[0]).toMatchObject({
      invoiceNumber: "RE-2026-001",
      status: "finalized",
    });

    // The issued invoice's next PDF names the saved file and why no XRechnung was made; its XML is refused.
    const again = page.waitForEvent("download");
    await rowButton(page, draft.id, "PDF").click();
    await again;
    await expect
      .poll(() => notice(page).textContent())
      .toBe(
        `E-Rechnung-PDF ${saved} wurde gespeichert. Eine XRechnung-Datei wurde nicht erstellt: E-Mail des Kunden fehlt.`,
      );
    await rowButton(page, draft.id, "XML").click();
    await expect
      .poll(() => notice(page).textContent())
      .toMatch(/^E-Rechnung noch nicht bereit: E-Mail des Kunden fehlt\./);
  });

  it("gives two drafts finalised in two tabs two numbers and keeps both finalised", async () => {
    const first = invoiceRecord("qv-inv-011");
    const second = invoiceRecord("qv-inv-012");
    const page = await openInvoicing(harness(), "/quorvel/rechnungen", invoicingStore({ invoices: [second, first] }));
    // A second tab of the same browser, opened before either draft is finalised.
    const other = await page.context().newPage();
    await startClock(other);
    await other.goto(`${harness().baseUrl}/quorvel/rechnungen`);
    await other.locator("[data-quorvel-header]").waitFor();
    await row(other, second.id).waitFor();

    await rowButton(page, first.id, "XML").click();
    await dialog(page).getByRole("button", { name: "XML erzeugen" }).click();
    await expect
      .poll(() => notice(page).textContent(), { timeout: 30_000 })
      .toBe("Rechnung RE-2026-001 wurde finalisiert und als XML gespeichert.");

    // The other tab still shows the first invoice as a draft; its finalisation takes the next number.
    await rowButton(other, second.id, "XML").click();
    await dialog(other).getByRole("button", { name: "XML erzeugen" }).click();
    await expect
      .poll(() => notice(other).textContent(), { timeout: 30_000 })
      .toBe("Rechnung RE-2026-002 wurde finalisiert und als XML gespeichert.");

    const stored = await storedInvoicing(other);
    const byId = new Map(stored.invoices.map((entry) => [entry.id, entry]));
    expect(byId.get(first.id)).toMatchObject({ status: "finalized", invoiceNumber: "RE-2026-001" });
    expect(byId.get(second.id)).toMatchObject({ status: "finalized", invoiceNumber: "RE-2026-002" });
    expect(stored.auditLog.map((entry) => [entry.action, entry.documentNumber]).sort()).toEqual([
      ["finalized", "RE-2026-001"],
      ["finalized", "RE-2026-002"],
    ]);
    await expect.poll(() => row(other, first.id).textContent()).toContain("Ausgestellt");
  });

  it("keeps a draft whose e-invoice checks fail, and uses no number", async () => {
    const { iban: _iban, ...withoutIban } = issuingCompany;
    const draft = invoiceRecord("qv-inv-002");
    const page = await openInvoicing(harness(), "/quorvel/rechnungen", invoicingStore({ invoices: [draft] }), {
      document: invoicingDocument(withoutIban),
    });
    await rowButton(page, draft.id, "XML").click();
    await dialog(page).getByRole("button", { name: "XML erzeugen" }).click();
    await expect.poll(() => notice(page).textContent()).toMatch(/^E-Rechnung noch nicht bereit: .*IBAN/);
    // The reason stands in the dialog that stays open, not only in the line behind it.
    await expect.poll(() => dialog(page).getByRole("alert").textContent()).toBe(await notice(page).textContent());
    await expect(dialog(page).getByRole("button", { name: "XML erzeugen" }).isEnabled()).resolves.toBe(true);
    await dialog(page).getByRole("button", { name: "Abbrechen" }).click();
    await rowButton(page, draft.id, "PDF").click();
    await dialog(page).getByRole("button", { name: "PDF erzeugen" }).click();
    await expect.poll(() => notice(page).textContent()).toMatch(/^E-Rechnung noch nicht bereit: .*IBAN/);
    const stored = await storedInvoicing(page);
    expect(stored.invoices[0]).toMatchObject({ invoiceNumber: "ENT-2026-002", status: "draft" });
    expect(stored.auditLog).toEqual([]);
  });

  it("mails an issued invoice 450 ms after its PDF in the desktop and saves the XML", async () => {
    const issued = invoiceRecord("qv-inv-003", {
      status: "finalized",
      invoiceNumber: "RE-2026-003",
      finalizedAt: "2026-05-12T08:00:00.000Z",
    });
    const storage = seededStorage(invoicingStore({ invoices: [issued] }));
    const { page: desktop } = await harness().openPage({
      desktop: {
        results: {
          load_desktop_storage_snapshot: { version: 1, installationId: "zantor-1-1", updatedAt: "1", values: storage },
          // A file of that name was there: the command saved the new one beside it.
          write_download_binary_file: "/Users/anna/Downloads/e-rechnung-re-2026-003 (2).pdf",
          write_download_text_file: "/Users/anna/Downloads/xrechnung-re-2026-003.xml",
          reveal_file_in_folder: true,
          open_external_target: true,
        },
      },
      storage,
    });
    await startClock(desktop);
    await desktop.goto(`${harness().baseUrl}/quorvel/rechnungen`);
    await desktop.locator("[data-quorvel-header]").waitFor();
    await rowButton(desktop, issued.id, "E-Mail").click();
    await expect
      .poll(() => notice(desktop).textContent())
      .toBe(
        "E-Rechnung-PDF e-rechnung-re-2026-003 (2).pdf wurde gespeichert. E-Mail wird geöffnet, Datei bitte anhängen.",
      );
    await desktop.waitForFunction(() =>
      ((window as unknown as { __ZANTOR_CALLS__: { command: string }[] }).__ZANTOR_CALLS__ ?? []).some(
        (call) => call.command === "open_external_target",
      ),
    );
    const calls = await desktopCalls(desktop);
    const write = calls.find((call) => call.command === "write_download_binary_file");
    expect(write?.args.fileName).toBe("e-rechnung-re-2026-003.pdf");
    const mail = calls.find((call) => call.command === "open_external_target");
    const target = String(mail?.args.target);
    expect(target.startsWith("mailto:einkauf%40berg.example?subject=E-Rechnung%20RE-2026-003&body=")).toBe(true);
    expect(decodeURIComponent(target.split("&body=")[1])).toContain(
      "Die E-Rechnung-PDF wurde gerade heruntergeladen: e-rechnung-re-2026-003 (2).pdf",
    );
    expect((await storedInvoicing(desktop)).invoices[0].status).toBe("finalized");

    await rowButton(desktop, issued.id, "XML").click();
    await expect.poll(() => notice(desktop).textContent()).toBe("XML xrechnung-re-2026-003.xml wurde gespeichert.");
    const xml = (await desktopCalls(desktop)).find((call) => call.command === "write_download_text_file");
    expect(String(xml?.args.contents)).toContain("<cbc:ID>RE-2026-003</cbc:ID>");
  });
});

function seededStorage(store: unknown): Record<string, string> {
  return {
    ...signedInStorage(invoicingDocument()),
    ...toursDismissed(testAccount.userId),
    [invoicingKey()]: JSON.stringify(store),
  };
}

describe("marks, cancellation and list", () => {
  it("marks sent and paid one step at a time, then cancels the paid invoice into the cancellations", async () => {
    const issued = invoiceRecord("qv-inv-004", { status: "finalized", invoiceNumber: "RE-2026-004" });
    const page = await openInvoicing(harness(), "/quorvel/rechnungen", invoicingStore({ invoices: [issued] }));
    await expect(rowButton(page, issued.id, "Bezahlt").isDisabled()).resolves.toBe(true);
    await rowButton(page, issued.id, "Versendet").click();
    // Due on 26.05.2026; the page's clock stands in June.
    await expect.poll(() => row(page, issued.id).locator("[data-status]").textContent()).toBe("Überfällig");
    await expect(rowButton(page, issued.id, "Versendet").isDisabled()).resolves.toBe(true);
    await expect(rowButton(page, issued.id, "Versendet").getAttribute("aria-pressed")).resolves.toBe("true");
    await rowButton(page, issued.id, "Bezahlt").click();
    await expect.poll(() => row(page, issued.id).locator("[data-status]").textContent()).toBe("Bezahlt");

    await row(page, issued.id).getByRole("button", { name: "Stornoanfrage" }).click();
    await dialog(page).getByText("RE-2026-004 wirklich stornieren?").waitFor();
    await expect(dialog(page).getByLabel("Stornodatum").inputValue()).resolves.toBe("2026-05-31");
    const confirm = dialog(page).getByRole("button", { name: "Rechnung stornieren" });
    await expect(confirm.isDisabled()).resolves.toBe(true);
    await dialog(page).getByLabel("Stornogrund").fill("   ");
    await expect(confirm.isDisabled()).resolves.toBe(true);
    await dialog(page).getByLabel("Stornogrund").fill("Auftrag wurde aufgehoben.");
    await confirm.click();
    await expect.poll(() => notice(page).textContent()).toBe("Rechnung RE-2026-004 wurde mit ST-2026-004 storniert.");
    await expect
      .poll(() => page.locator("[data-invoice-table]").textContent())
      .toContain("Keine Rechnungen in Mai 2026.");
    await expect
      .poll(() => page.locator('[data-cancelled-invoice="qv-inv-004"]').textContent())
      .toContain(`-1.190,00${nbsp}€`);
    const stored = await storedInvoicing(page);
    expect(stored.invoices[0]).toMatchObject({
      status: "cancelled",
      cancellationNumber: "ST-2026-004",
      cancellationReason: "Auftrag wurde aufgehoben.",
    });
    // The issued invoice had no entry yet, so the store gave it its baseline first.
    expect(stored.auditLog.map((entry) => entry.action)).toEqual(["cancelled", "paid", "sent", "baseline"]);

    const download = page.waitForEvent("download");
    await page
      .locator('[data-cancelled-invoice="qv-inv-004"]')
      .getByRole("button", { name: "PDF", exact: true })
      .click();
    const saved = (await download).suggestedFilename();
    expect(saved).toBe("e-stornorechnung-st-2026-004.pdf");
    await expect.poll(() => notice(page).textContent()).toBe(`E-Stornorechnung ${saved} wurde gespeichert.`);
  });

  it("searches amounts and customers, deletes drafts and stores the default mail text for an empty one", async () => {
    const invoices = [
      invoiceRecord("qv-inv-005", { status: "sent", invoiceNumber: "RE-2026-005", paymentTermsDays: 5000 }),
      invoiceRecord("qv-inv-006", {
        customerId: "",
        items: [{ id: "x", description: "Klein", quantity: 1, unitPrice: 10, vatRate: 19 }],
      }),
    ];
    const page = await openInvoicing(harness(), "/quorvel/rechnungen", invoicingStore({ invoices }));
    const search = page.getByPlaceholder("Rechnungsnummer, Kunde, Betrag oder Datum suchen...");
    for (const text of ["1.190,00", "1190,00", "1190", "hamburg"]) {
      await search.fill(text);
      await expect
        .poll(() => page.locator("[data-search-count]").textContent())
        .toBe("1 von 2 Rechnungen in Mai 2026 gefunden.");
    }
    await search.fill("gibt es nicht");
    await expect
      .poll(() => page.locator("[data-invoice-table]").textContent())
      .toContain("Keine Rechnung passt zu dieser Suche.");
    await search.fill("");

    await expect.poll(() => row(page, "qv-inv-006").textContent()).toContain("Unbekannt");
    await expect(
      row(page, "qv-inv-005")
        .getByRole("button", { name: /^Rechnung .* löschen$/ })
        .count(),
    ).resolves.toBe(0);
    await row(page, "qv-inv-006")
      .getByRole("button", { name: /^Rechnung .* löschen$/ })
      .click();
    await dialog(page).getByRole("button", { name: "Löschen" }).click();
    await expect.poll(() => notice(page).textContent()).toBe("Rechnung ENT-2026-006 wurde gelöscht.");
    expect((await storedInvoicing(page)).invoices.map((invoice) => invoice.id)).toEqual(["qv-inv-005"]);

    await page.getByRole("button", { name: "E-Mail-Text" }).click();
    await dialog(page).getByLabel("Mailtext").fill("   ");
    await dialog(page).getByRole("button", { name: "Text speichern" }).click();
    await expect.poll(() => notice(page).textContent()).toBe("E-Mail-Text für Rechnungen gespeichert.");
    await expect(page.evaluate((key) => window.localStorage.getItem(key), invoiceMailTemplateStorageKey)).resolves.toBe(
      defaultInvoiceMailTemplate,
    );
  });
});
