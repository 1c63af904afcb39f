import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { fileHarness, nbsp } from "./browser";
import {
  buyer,
  invoiceRecord,
  invoicingStore,
  notice,
  openInvoicing,
  storedInvoicing,
} from "./invoicing-invoice-fixtures";

const harness = fileHarness();

function dialog(page: Page) {
  return page.getByRole("dialog");
}

function creditRow(page: Page, id: string) {
  return page.locator(`[data-credit-note-row="${id}"]`);
}

const issued = invoiceRecord("qv-inv-001", { status: "sent", invoiceNumber: "RE-2026-001", paymentTermsDays: 5000 });

describe("e-credit notes", () => {
  it("creates, mails, re-saves and cancels a credit note, and prints its cancellation", async () => {
    const page = await openInvoicing(harness(), "/quorvel/rechnungen", invoicingStore({ invoices: [issued] }));
    await expect.poll(() => page.getByText("Noch keine E-Gutschrift angelegt.", { exact: false }).count()).toBe(1);
    await page.getByRole("button", { name: "Neue E-Gutschrift" }).click();
    await dialog(page).getByText("Neue E-Gutschrift erstellen").waitFor();
    await expect(dialog(page).getByLabel("Gutschriftsbetrag brutto").inputValue()).resolves.toBe("1190,00");
    await expect(dialog(page).getByText("GS-RE-2026-001", { exact: true }).count()).resolves.toBe(1);
    await dialog(page).getByLabel("Gutschriftsbetrag brutto").fill("119,00");
    await dialog(page).getByLabel("Grund / Beschreibung").fill("Nachlass wegen Verzug");
    await dialog(page).getByRole("button", { name: "E-Gutschrift speichern" }).click();
    await expect.poll(() => notice(page).textContent()).toBe("E-Gutschrift GS-RE-2026-001 gespeichert.");

    let stored = await storedInvoicing(page);
    const id = stored.creditNotes[0].id;
    await expect.poll(() => creditRow(page, id).textContent()).toContain(`119,00${nbsp}€`);
    await expect.poll(() => creditRow(page, id).textContent()).toContain("Entwurf");

    // The mail of a draft leaves it sent with one entry, without a separate finalisation.
    const pdf = page.waitForEvent("download");
    await creditRow(page, id).getByRole("button", { name: "E-Mail", exact: true }).click();
    expect((await pdf).suggestedFilename()).toBe("e-gutschrift-gs-re-2026-001.pdf");
    await expect
      .poll(() => notice(page).textContent())
      .toBe("E-Gutschrift GS-RE-2026-001 wurde als versendet markiert. PDF bitte an die E-Mail anhängen.");
    stored = await storedInvoicing(page);
    expect(stored.creditNotes[0]).toMatchObject({ status: "sent", sent: true });
    expect(stored.auditLog.filter((entry) => entry.entityId === id).map((entry) => entry.action)).toEqual([
      "credit_note_sent",
      "credit_note_created",
    ]);
    await expect(creditRow(page, id).getByRole("button", { name: "Versendet" }).isDisabled()).resolves.toBe(true);
    await expect(creditRow(page, id).getByRole("button", { name: "Nach Ausgabe gesperrt" }).isDisabled()).resolves.toBe(
      true,
    );

    const xml = page.waitForEvent("download");
    await creditRow(page, id).getByRole("button", { name: "XML", exact: true }).click();
    expect((await xml).suggestedFilename()).toBe("xgutschrift-gs-re-2026-001.xml");
    expect((await storedInvoicing(page)).auditLog.filter((entry) => entry.entityId === id)).toHaveLength(2);

    await creditRow(page, id).getByRole("button", { name: "E-Gutschrift stornieren" }).click();
    await dialog(page).getByText("GS-RE-2026-001 wirklich stornieren?").waitFor();
    await expect(dialog(page).getByLabel("Stornodatum").inputValue()).resolves.toBe("2026-05-31");
    await dialog(page).getByLabel("Stornogrund").fill("Irrtümlich ausgestellt");
    await dialog(page).getByRole("button", { name: "E-Gutschrift stornieren" }).click();
    await expect.poll(() => notice(page).textContent()).toBe("E-Gutschrift wurde mit ST-GS-RE-2026-001 storniert.");
    await expect(creditRow(page, id).count()).resolves.toBe(0);
    const cancelledRow = page.locator(`[data-cancelled-credit-note="${id}"]`);
    await expect.poll(() => cancelledRow.textContent()).toContain(`-119,00${nbsp}€`);

    const storno = page.waitForEvent("download");
    await cancelledRow.getByRole("button", { name: "PDF", exact: true }).click();
    const stornoName = (await storno).suggestedFilename();
    expect(stornoName).toBe("e-storno-gutschrift-st-gs-re-2026-001.pdf");
    // The notice names the file as it lies in Downloads.
    await expect.poll(() => notice(page).textContent()).toBe(`E-Storno ${stornoName} wurde gespeichert.`);

    // A second credit note of the same invoice takes the next suffix.
    await page.getByRole("button", { name: "Neue E-Gutschrift" }).click();
    await expect(dialog(page).getByText("GS-RE-2026-001-2", { exact: true }).count()).resolves.toBe(1);
  });

  it("issues nothing for a draft invoice and deletes a draft credit note", async () => {
    const draftInvoice = invoiceRecord("qv-inv-002");
    const creditNote = {
      id: "qv-credit-1",
      invoiceId: draftInvoice.id,
      creditNoteNumber: "GS-ENT-2026-002",
      issueDate: "2026-05-20",
      draft: { gross: "abc", vatRate: "19", reason: "Korrektur" },
      sent: false,
      status: "draft",
    };
    const page = await openInvoicing(
      harness(),
      "/quorvel/rechnungen",
      invoicingStore({ invoices: [draftInvoice], creditNotes: [creditNote] }),
    );
    // Unreadable amounts are listed as 0,00 €.
    await expect.poll(() => creditRow(page, creditNote.id).textContent()).toContain(`0,00${nbsp}€`);
    await creditRow(page, creditNote.id).getByRole("button", { name: "PDF", exact: true }).click();
    await expect
      .poll(() => notice(page).textContent())
      .toBe(
        "Rechnung ENT-2026-002 ist noch ein Entwurf. Bitte zuerst die Rechnung ausgeben; danach kann die E-Gutschrift ausgestellt werden.",
      );
    await creditRow(page, creditNote.id).getByRole("button", { name: "Versendet", exact: true }).click();
    await expect.poll(() => notice(page).textContent()).toMatch(/^Rechnung ENT-2026-002 ist noch ein Entwurf\./);
    expect((await storedInvoicing(page)).creditNotes[0].status).toBe("draft");

    await creditRow(page, creditNote.id).getByRole("button", { name: "E-Gutschrift-Entwurf löschen" }).click();
    await dialog(page).getByText("Entwurf GS-ENT-2026-002 wirklich löschen?").waitFor();
    await dialog(page).getByRole("button", { name: "Löschen" }).click();
    await expect.poll(() => notice(page).textContent()).toBe("E-Gutschrift GS-ENT-2026-002 wurde gelöscht.");
    const stored = await storedInvoicing(page);
    expect(stored.creditNotes).toEqual([]);
    expect(stored.auditLog[0]).toMatchObject({ action: "credit_note_deleted", entityId: creditNote.id });
  });
});

describe("document reading in the invoice editor", () => {
  it("switches to a new customer from the reply and fills the city from the postal code", async () => {
    const page = await openInvoicing(harness(), "/quorvel/rechnungen", invoicingStore());
    await page.route("**/api/quorvel/invoices/extract", (route) =>
      route.fulfill({
        status: 200,
        contentType: "application/json",
        body: JSON.stringify({
          ok: true,
          extraction: {
            customerName: "Alpenglühen KG",
            customerPostalCode: "80331",
            customerEmail: "post@alpen.example",
            invoiceDate: "2026-05-07",
            items: [{ id: "r1", description: "Fotoproduktion", quantity: 2, unitPrice: 300, vatRate: 19 }],
          },
        }),
      }),
    );
    await page.getByRole("button", { name: "Neue Rechnung" }).click();
    await page
      .locator("[data-invoice-reading-input]")
      .setInputFiles({ name: "auftrag.pdf", mimeType: "application/pdf", buffer: Buffer.from("%PDF-1.4\n") });
    await dialog(page).locator('[data-editor-message][data-tone="error"]').waitFor();
    await expect
      .poll(() => dialog(page).locator("[data-editor-message]").textContent())
      .toBe("Rechnung vorbefüllt. Bitte Kunde, Positionen und Steuer kurz prüfen.");
    await expect(dialog(page).getByLabel("Firma / Name").inputValue()).resolves.toBe("Alpenglühen KG");
    await expect(dialog(page).getByLabel("Ort").inputValue()).resolves.toBe("München");
    await expect(dialog(page).getByLabel("Rechnungsdatum").inputValue()).resolves.toBe("2026-05-07");
    await expect(dialog(page).getByLabel("Beschreibung").inputValue()).resolves.toBe("Fotoproduktion");
    await dialog(page).getByRole("button", { name: "Kunde und Rechnung speichern" }).click();
    const stored = await storedInvoicing(page);
    expect(stored.customers.map((customer) => customer.companyName)).toEqual(["Alpenglühen KG", buyer.companyName]);
    expect(stored.invoices[0]).toMatchObject({ customerId: stored.customers[0].id, serviceDate: "2026-05-07" });
  });
});
