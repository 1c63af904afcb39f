import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { accountDataStorageKey } from "../../web/store/accounts";
import {
  signedInStorage,
  startPageHarness,
  storedDocument,
  storedJoined,
  testAccount,
  type PageHarness,
} from "./browser";
import {
  grossSale,
  hardwareStoreReceipt,
  openWorkspacePage,
  toursDismissed,
  workspaceDocument,
} from "./workspace-fixtures";

let harness: PageHarness;

beforeAll(async () => {
  harness = await startPageHarness(process.env.ZANTOR_PAGE_WEB_DIR);
});

afterAll(async () => {
  await harness?.close();
});

interface StoredBooking {
  id: string;
  status: string;
  amount: number;
  bookingText: string;
  partner?: string;
  importSource?: string;
  linkedInvoiceId?: string;
  incomeDocumentSource?: string;
  incomeDocumentFileName?: string;
  linkedInvoiceNumber?: string;
  reviewNote?: string;
  linkedSalesEntryId?: string;
}

interface Stored {
  receipts: {
    id: string;
    supplier: string;
    status: string;
    grossAmount: number;
    fileName?: string;
    bankAllocations?: { bankTransactionId: string; amount: number }[];
  }[];
  bankTransactions: StoredBooking[];
  salesEntries: { id: string; totalGross: number }[];
  auditLog: { action: string; reason?: string }[];
}

const invoicingKey = `${accountDataStorageKey(testAccount.userId)}:quorvel:business-default`;

function open(
  document: unknown,
  path: string,
  extra: Record<string, string> = {},
  notifications = false,
): Promise<Page> {
  return openWorkspacePage(harness, document, path, { storage: extra, notifications });
}

const stored = async (page: Page) => (await storedDocument(page)) as Stored;
const bookingOf = async (page: Page, id: string) => (await stored(page)).bankTransactions.find((b) => b.id === id);

function textFile(name: string, text: string, mimeType = "text/plain") {
  return { name, mimeType, buffer: Buffer.from(text, "utf8") };
}

describe("bank statements", () => {
  it("imports a CSV of thousands of rows read off the page, handed over in slices, every row once", async () => {
    const page = await open(workspaceDocument(), "/kontoauszuege");
    // Counts the slices the reading worker hands over.
    await page.evaluate(() => {
      const Original = window.Worker;
      const counted = window as unknown as { rowSlices: number };
      counted.rowSlices = 0;
      window.Worker = class extends Original {
        constructor(url: string | URL, options?: WorkerOptions) {
          super(url, options);
          this.addEventListener("message", (event) => {
            if ((event as MessageEvent<{ kind?: string }>).data?.kind === "rows") counted.rowSlices += 1;
          });
        }
      };
    });
    const rows = Array.from({ length: 2500 }, (_, n) => {
      const cents = 100 + ((n * 7919) % 90000);
      const amount = `${n % 4 === 0 ? "" : "-"}${Math.floor(cents / 100)},${String(cents % 100).padStart(2, "0")}`;
      return `${String(1 + (n % 28)).padStart(2, "0")}.03.2026;Lieferung Öhler Nr. ${n};${amount};Druckerei Öhler`;
    });
    const csv = ["Buchungsdatum;Verwendungszweck;Betrag;Auftraggeber", ...rows].join("\n");
    await page.locator("[data-statement-upload]").setInputFiles(textFile("maerz-gross.csv", csv, "text/csv"));
    await expect
      .poll(() => page.locator("[data-statement-job-card]").getAttribute("data-statement-job-card"), { timeout: 60000 })
      .toBe("done");
    expect(await page.evaluate(() => (window as unknown as { rowSlices: number }).rowSlices)).toBe(3);
    const bookings = (await stored(page)).bankTransactions.filter((b) => b.bookingText.includes("Lieferung Öhler"));
    expect(bookings).toHaveLength(2500);
    const numbers = new Set(bookings.map((b) => Number(/Nr\. (\d+)/.exec(b.bookingText)?.[1])));
    expect(numbers.size).toBe(2500);
    expect(new Set(bookings.map((b) => b.id)).size).toBe(2500);
    await page.close();
  });

  it("imports a CSV statement, lists its bookings for review and corrects one in the editor", async () => {
    const page = await open(workspaceDocument(), "/kontoauszuege", {}, true);
    const csv = [
      "Buchungsdatum;Verwendungszweck;Betrag;Auftraggeber",
      "05.03.2026;Miete Maerz Buero;-850,00;Hausverwaltung Lind",
      "11.03.2026;Rechnung RE-2026-014;1.190,00;Kunde Sonnig GmbH",
      "18.03.2026;Tankstelle;-61,40;Tank und Rast",
    ].join("\n");
    await page.locator("[data-statement-upload]").setInputFiles(textFile("maerz.csv", csv, "text/csv"));

    await expect.poll(async () => (await stored(page)).bankTransactions.length).toBe(3);
    // The finished import shows all bookings of the chosen direction.
    await expect.poll(() => page.locator('[data-bank-bucket="all"]').getAttribute("aria-pressed")).toBe("true");
    await expect.poll(() => page.locator("[data-bank-row]").count()).toBe(2);
    await expect.poll(() => page.locator('[data-bank-direction="incoming"]').textContent()).toBe("Eingang 1");
    await expect
      .poll(() => page.locator("[data-statement-job-card]").getAttribute("data-statement-job-card"))
      .toBe("done");
    expect(await page.locator("[data-statement-job-card]").textContent()).toContain("Browser-Meldung aktiv");

    const doc = await stored(page);
    const rent = doc.bankTransactions.find((b) => b.amount === -850)!;
    expect(rent).toMatchObject({ status: "receipt_missing", importSource: "statement_pdf" });
    expect(rent.bookingText).toContain("Miete Maerz Buero");
    expect(doc.bankTransactions.map((b) => b.amount).sort((a, b) => a - b)).toEqual([-850, -61.4, 1190]);
    const row = page.locator(`[data-bank-row="${rent.id}"]`);
    expect(await row.locator("p[title]").first().getAttribute("title")).toMatch(
      /^Original Kontoauszug: .*Miete Maerz Buero/,
    );

    await row.getByRole("button", { name: "Bearbeiten" }).click();
    const drawer = page.locator("#bankbuchung-bearbeiten");
    await expect.poll(() => drawer.getByLabel("Betrag").inputValue()).toBe("-850,00");
    await drawer.getByLabel("Buchungstext").fill("Miete März Büro");
    await drawer.getByLabel("Betrag").fill("-855,00");
    await drawer.getByRole("button", { name: "Änderungen speichern" }).click();
    await expect.poll(() => drawer.count()).toBe(0);
    const edited = await bookingOf(page, rent.id);
    expect(edited).toMatchObject({ bookingText: "Miete März Büro", amount: -855 });
    expect((await stored(page)).auditLog.map((entry) => entry.reason)).toContain("Bankbuchung manuell bearbeitet");

    // Cancelling keeps the booking as it was.
    await row.getByRole("button", { name: "Bearbeiten" }).click();
    await drawer.getByLabel("Betrag").fill("abc");
    await drawer.getByRole("button", { name: "Abbrechen" }).click();
    expect((await bookingOf(page, rent.id))?.amount).toBe(-855);
  });

  it("clears the job mirror when the statement picker comes back empty while an import runs", async () => {
    const storage = { ...signedInStorage(workspaceDocument()), ...toursDismissed(testAccount.userId) };
    const { page } = await harness.openPage({
      storage,
      desktop: {
        results: {
          load_desktop_storage_snapshot: { version: 1, installationId: "zantor-1-1", updatedAt: "1", values: storage },
          save_local_vault_file: {
            id: "statement-1",
            kind: "statement",
            file_name: "maerz.csv",
            mime_type: "text/csv",
            size: 60,
            created_at: "2026-03-31T10:00:00.000Z",
            rel_path: "kontoauszuege/statement-1-maerz.csv",
            absolute_path: "/Users/ida/ZANTOR/kontoauszuege/statement-1-maerz.csv",
            fingerprint: null,
          },
        },
        delays: { save_local_vault_file: 4000 },
      },
    });
    await page.goto(`${harness.baseUrl}/kontoauszuege`);
    await page.locator('[data-workspace-loaded="true"]').waitFor();
    const upload = page.locator("[data-statement-upload]");
    const csv = "Buchungsdatum;Verwendungszweck;Betrag\n05.03.2026;Miete;-850,00\n";
    await upload.setInputFiles(textFile("maerz.csv", csv, "text/csv"));
    await expect
      .poll(() => page.locator('[data-contextual-tour="statements-import"]').textContent())
      .toBe("Kontoauszug wird gelesen...");

    // An empty pick: no file name, no busy flag, no job card.
    await upload.setInputFiles([]);
    await expect
      .poll(() => page.locator('[data-contextual-tour="statements-import"]').textContent())
      .toBe("Kontoauszug importieren");
    await expect.poll(() => page.locator("[data-statement-import-panel]").count()).toBe(0);

    // The job itself runs on and stores its booking.
    await expect.poll(async () => (await stored(page)).bankTransactions.length).toBe(1);
  });

  it("books an incoming payment against a sent invoice and marks the invoice paid", async () => {
    const document = {
      ...workspaceDocument(),
      bankTransactions: [
        {
          id: "bank-in-1",
          periodId: "2026-03",
          date: "2026-03-14",
          bookingText: "Zahlung RE-2026-014",
          partner: "Sonnig GmbH",
          amount: 1190,
          category: "Umsatz",
          status: "new",
        },
      ],
    };
    const invoicing = {
      customers: [{ id: "qv-cust-1", companyName: "Sonnig GmbH", contactName: "Eva Sonnig", email: "eva@sonnig.test" }],
      invoices: [
        {
          id: "qv-inv-1",
          customerId: "qv-cust-1",
          invoiceNumber: "RE-2026-014",
          invoiceDate: "2026-03-02",
          serviceDate: "2026-03-02",
          status: "sent",
          paymentTermsDays: 14,
          items: [{ id: "item-1", description: "Beratung", quantity: 10, unitPrice: 100, vatRate: 19 }],
        },
      ],
      quotes: [],
      documents: [],
      creditNotes: [],
      auditLog: [],
    };
    const page = await open(document, "/kontoauszuege?direction=incoming&status=open", {
      [invoicingKey]: JSON.stringify(invoicing),
    });
    await page.locator('[data-bank-row="bank-in-1"]').getByRole("button", { name: "Manuell buchen" }).click();
    const panel = page.locator("#rechnung-zu-eingang");
    const candidate = panel.locator('[data-invoice-candidate="qv-inv-1"]');
    await expect.poll(() => candidate.textContent()).toContain("Vorschlag");
    expect(await candidate.textContent()).toContain("passt");
    await candidate.click();
    await expect.poll(() => panel.count()).toBe(0);

    expect(await bookingOf(page, "bank-in-1")).toMatchObject({
      status: "cleared",
      linkedInvoiceId: "qv-inv-1",
      incomeDocumentSource: "quorvel",
    });
    const doc = await stored(page);
    expect(doc.salesEntries.map((entry) => [entry.id, entry.totalGross])).toEqual([
      ["sale-bank-bank-in-1-invoice-qv-inv-1", 1190],
    ]);
    const invoicesAfter = (await storedJoined(page, invoicingKey)) as { invoices: { status: string }[] };
    expect(invoicesAfter.invoices[0].status).toBe("paid");
  });

  it("keeps the drawer's close button one line high beside a long booking text", async () => {
    const document = {
      ...workspaceDocument(),
      bankTransactions: [
        {
          id: "bank-in-long",
          periodId: "2026-03",
          date: "2026-03-16",
          bookingText:
            "GUTSCHR. UEBERW. - Malerarbeiten Bad und Flur Rechnung vom 06.03.2026 EREF: 2026-0316-HUBER-MALER MREF: ohne",
          partner: "Dr. Sabine Huber",
          amount: 347.63,
          category: "Umsatz",
          status: "new",
        },
      ],
    };
    const page = await open(document, "/kontoauszuege?direction=incoming&status=open");
    await page.locator('[data-bank-row="bank-in-long"]').getByRole("button", { name: "Manuell buchen" }).click();
    const close = page.locator("#rechnung-zu-eingang").getByRole("button", { name: "Schließen", exact: true });
    const box = await close.boundingBox();
    const head = await page.locator("#rechnung-zu-eingang h2").boundingBox();
    // The head holds three lines here; the button keeps its own height and its pill shape.
    expect(box && head ? [box.height <= head.height * 1.5, box.width > box.height] : null).toEqual([true, true]);
  });

  it("shows each invoice candidate's gross, its mixed rates and, while searching, the search score", async () => {
    const document = {
      ...workspaceDocument(),
      bankTransactions: [
        {
          id: "bank-in-3",
          periodId: "2026-03",
          date: "2026-03-14",
          bookingText: "Zahlung",
          amount: 226,
          category: "Umsatz",
          status: "new",
        },
      ],
    };
    const invoicing = {
      customers: [{ id: "qv-cust-2", companyName: "Laden Ost", contactName: "Uwe Ost", email: "uwe@ost.test" }],
      invoices: [
        {
          id: "qv-inv-2",
          customerId: "qv-cust-2",
          invoiceNumber: "RE-2026-020",
          invoiceDate: "2026-03-02",
          serviceDate: "2026-03-02",
          status: "sent",
          paymentTermsDays: 14,
          items: [
            { id: "item-1", description: "Beratung", quantity: 1, unitPrice: 100, vatRate: 19 },
            { id: "item-2", description: "Buch", quantity: 1, unitPrice: 100, vatRate: 7 },
          ],
        },
        {
          id: "qv-inv-3",
          customerId: "qv-cust-2",
          invoiceNumber: "RE-2026-021",
          invoiceDate: "2026-03-03",
          serviceDate: "2026-03-03",
          status: "sent",
          paymentTermsDays: 14,
          items: [{ id: "item-3", description: "Beratung", quantity: 1, unitPrice: 50, vatRate: 19 }],
        },
      ],
      quotes: [],
      documents: [],
      creditNotes: [],
      auditLog: [],
    };
    const page = await open(document, "/kontoauszuege?direction=incoming&status=open", {
      [invoicingKey]: JSON.stringify(invoicing),
    });
    await page.locator('[data-bank-row="bank-in-3"]').getByRole("button", { name: "Manuell buchen" }).click();
    const panel = page.locator("#rechnung-zu-eingang");
    const mixed = panel.locator('[data-invoice-candidate="qv-inv-2"]');
    const single = panel.locator('[data-invoice-candidate="qv-inv-3"]');
    await expect.poll(() => mixed.textContent()).toContain("gemischte USt");
    expect(await mixed.textContent()).toMatch(/226,00\s€ · passt/);
    expect(await single.textContent()).not.toContain("gemischte USt");
    await expect.poll(() => panel.locator("[data-invoice-search-score]").count()).toBe(0);

    await panel.getByPlaceholder("Rechnungsnummer, Kunde, Betrag...").fill("RE-2026-020");
    await expect
      .poll(() => mixed.locator("[data-invoice-search-score]").textContent())
      .toMatch(/^Suche \d+ %( · .+)?$/);
  });

  it("reads an uploaded external invoice for an incoming payment, and keeps the panel open with the reason when it cannot be booked", async () => {
    const document = {
      ...workspaceDocument(),
      bankTransactions: [
        {
          id: "bank-in-2",
          periodId: "2026-03",
          date: "2026-03-20",
          bookingText: "Studio Hell Zahlung",
          amount: 238,
          category: "Umsatz",
          status: "new",
        },
      ],
    };
    const page = await open(document, "/kontoauszuege?direction=incoming&status=open");
    await page.locator('[data-bank-row="bank-in-2"]').getByRole("button", { name: "Manuell buchen" }).click();
    const panel = page.locator("#rechnung-zu-eingang");

    let chooser = page.waitForEvent("filechooser");
    await panel.getByRole("button", { name: "Rechnung hochladen" }).click();
    await (await chooser).setFiles(textFile("leer.txt", "Keine Beträge hier"));
    await expect.poll(() => panel.locator("[data-payment-message]").textContent()).toMatch(/nicht|unplausibel/);
    expect(await bookingOf(page, "bank-in-2")).toMatchObject({ status: "new" });

    chooser = page.waitForEvent("filechooser");
    await panel.getByRole("button", { name: "Rechnung hochladen" }).click();
    await (
      await chooser
    ).setFiles(
      textFile(
        "studio-hell.txt",
        "Studio Hell GmbH\nRechnung Nr. RE-77\nRechnungsdatum: 02.03.2026\nNetto 200,00 EUR\nUSt 19 % 38,00 EUR\nGesamtbetrag 238,00 EUR\n",
      ),
    );
    await expect.poll(() => panel.count()).toBe(0);
    expect(await bookingOf(page, "bank-in-2")).toMatchObject({
      status: "cleared",
      incomeDocumentSource: "upload",
      incomeDocumentFileName: "studio-hell.txt",
      linkedInvoiceNumber: "RE-77",
    });
    expect((await stored(page)).salesEntries.map((entry) => entry.id)).toEqual(["sale-bank-bank-in-2-document"]);
  });

  it("reads an uploaded receipt in the assignment dialog, saves it at once and lists it as linked", async () => {
    const document = {
      ...workspaceDocument(),
      bankTransactions: [
        {
          id: "bank-out-1",
          periodId: "2026-03",
          date: "2026-03-10",
          bookingText: "Baumarkt Nord",
          amount: -119,
          category: "Sonstiges",
          status: "receipt_missing",
        },
      ],
    };
    const page = await open(document, "/kontoauszuege");
    const row = page.locator('[data-bank-row="bank-out-1"]');
    await row.getByRole("button", { name: "Manuell buchen" }).click();
    const dialog = page.locator('[data-assignment-dialog="bank-out-1"]');
    await dialog
      .locator("[data-assignment-upload]")
      .setInputFiles(
        textFile(
          "baumarkt.txt",
          "Baumarkt Nord GmbH\nHauptstraße 5, 20095 Hamburg\nRechnung Nr. RE-2026-31\nRechnungsdatum: 09.03.2026\nNetto 100,00 EUR\nMwSt 19 % 19,00 EUR\nGesamtbetrag 119,00 EUR\n",
        ),
      );
    await expect.poll(() => dialog.count()).toBe(0);
    const doc = await stored(page);
    expect(doc.receipts[0]).toMatchObject({
      supplier: "Baumarkt Nord GmbH",
      status: "checked",
      fileName: "baumarkt.txt",
      bankAllocations: [{ bankTransactionId: "bank-out-1", amount: 119 }],
    });
    expect(doc.bankTransactions[0].status).toBe("cleared");

    // The editor lists the linked receipt and releases it.
    await page.locator('[data-bank-bucket="done"]').click();
    await row.getByRole("button", { name: "Bearbeiten" }).click();
    const editor = page.locator("#bankbuchung-bearbeiten");
    await editor
      .locator(`[data-linked-receipt="${doc.receipts[0].id}"]`)
      .getByRole("button", { name: "Zuordnung lösen" })
      .click();
    await expect.poll(async () => (await stored(page)).receipts[0].bankAllocations ?? []).toEqual([]);
    expect((await bookingOf(page, "bank-out-1"))?.reviewNote).toContain("Belegzuordnung wurde gelöst.");
    expect((await stored(page)).auditLog.map((entry) => entry.action)).toContain("unassigned");
  });

  it("attaches a proof without reading and saves it as the booking's receipt", async () => {
    const document = {
      ...workspaceDocument(),
      bankTransactions: [
        {
          id: "bank-out-2",
          periodId: "2026-03",
          date: "2026-03-12",
          bookingText: "Parkhaus",
          amount: -12,
          category: "Sonstiges",
          status: "receipt_missing",
        },
      ],
    };
    const page = await open(document, "/kontoauszuege");
    await page.locator('[data-bank-row="bank-out-2"]').getByRole("button", { name: "Manuell buchen" }).click();
    const dialog = page.locator('[data-assignment-dialog="bank-out-2"]');
    await expect.poll(() => dialog.getByRole("button", { name: "Ohne Beleg buchen" }).count()).toBe(1);
    await dialog.locator("[data-assignment-proof]").setInputFiles(textFile("parkschein.txt", "Parkschein"));
    await expect
      .poll(() => dialog.locator("[data-assignment-status]").textContent())
      .toBe('Nachweis "parkschein.txt" wurde gespeichert. Werte bitte manuell prüfen und zuordnen.');
    expect(await dialog.textContent()).toContain("Datei für Druckmappe: parkschein.txt");
    await dialog.getByRole("button", { name: "Beleg zuordnen" }).click();
    await expect.poll(() => dialog.count()).toBe(0);
    expect((await stored(page)).receipts[0]).toMatchObject({
      fileName: "parkschein.txt",
      grossAmount: 12,
      bankAllocations: [{ bankTransactionId: "bank-out-2", amount: 12 }],
    });
  });

  it("refuses the automatic save after reading in a locked month and keeps the dialog open", async () => {
    const base = workspaceDocument();
    const document = {
      ...base,
      periods: [{ ...(base.periods[0] as object), status: "submitted", lockedAt: "2026-04-01T00:00:00.000Z" }],
      bankTransactions: [
        {
          id: "bank-out-3",
          periodId: "2026-03",
          date: "2026-03-10",
          bookingText: "Baumarkt Nord",
          amount: -119,
          category: "Sonstiges",
          status: "receipt_missing",
        },
      ],
    };
    const page = await open(document, "/kontoauszuege");
    await page.locator('[data-bank-row="bank-out-3"]').getByRole("button", { name: "Manuell buchen" }).click();
    const dialog = page.locator('[data-assignment-dialog="bank-out-3"]');
    await dialog
      .locator("[data-assignment-upload]")
      .setInputFiles(
        textFile(
          "baumarkt.txt",
          "Baumarkt Nord GmbH\nRechnung Nr. RE-2026-31\nRechnungsdatum: 09.03.2026\nNetto 100,00 EUR\nMwSt 19 % 19,00 EUR\nGesamtbetrag 119,00 EUR\n",
        ),
      );
    await expect
      .poll(() => dialog.locator("[data-assignment-status]").textContent())
      .toBe(
        "Beleg zu Bankbuchung speichern ist nicht möglich, solange März 2026 abgeschlossen ist. Bitte im Monatsabschluss zuerst die Sperre lösen.",
      );
    expect(await dialog.locator("[data-assignment-file]").textContent()).toContain("baumarkt.txt");
    expect((await stored(page)).receipts).toEqual([]);
  });

  it("previews a linked receipt from the receipt cell and hands it to the receipts view for editing", async () => {
    const document = {
      ...workspaceDocument(),
      bankTransactions: [
        {
          id: "bank-out-4",
          periodId: "2026-03",
          date: "2026-03-10",
          bookingText: "Baumarkt Nord",
          amount: -119,
          category: "Sonstiges",
          status: "cleared",
        },
      ],
      receipts: [
        {
          ...hardwareStoreReceipt("receipt-4"),
          note: "",
          bankAllocations: [
            { id: "alloc-4", bankTransactionId: "bank-out-4", amount: 119, createdAt: "2026-03-10T00:00:00.000Z" },
          ],
        },
      ],
    };
    const page = await open(document, "/kontoauszuege?direction=outgoing&status=done");
    await page.locator('[data-bank-row="bank-out-4"]').getByRole("button", { name: "Baumarkt Nord GmbH" }).click();
    const preview = page.locator("[data-receipt-preview]");
    await expect.poll(() => preview.textContent()).toContain("Keine Originaldatei in diesem Browser gespeichert.");
    await preview.getByRole("button", { name: "Bearbeiten" }).click();
    await expect.poll(() => page.url()).toBe(`${harness.baseUrl}/belege`);
    await expect
      .poll(() => page.locator("#beleg-formular").getByLabel("Lieferant").inputValue())
      .toBe("Baumarkt Nord GmbH");
  });
});

describe("a payment never books a second sale silently", () => {
  // A day entry of 595,00 (net 500,00 at 19 %) is recorded; the bank then shows 595,00 two days later.
  const daySale = {
    ...grossSale("2026-03", 595, 19, {
      id: "catering",
      entryType: "day",
      date: "2026-03-12",
      description: "Catering Firma Nord",
    }),
  };
  const payment = {
    id: "bank-in-9",
    periodId: "2026-03",
    date: "2026-03-14",
    bookingText: "Gutschrift Firma Nord",
    amount: 595,
    category: "Umsatz",
    status: "new",
  };

  it("asks before booking the payment as a sale and links it to the recorded sale instead", async () => {
    const page = await open(
      { ...workspaceDocument({ salesEntries: [daySale] }), bankTransactions: [payment] },
      "/kontoauszuege?direction=incoming&status=open",
    );
    await page.locator('[data-bank-row="bank-in-9"]').getByRole("button", { name: "Manuell buchen" }).click();
    const panel = page.locator("#rechnung-zu-eingang");
    await panel.getByRole("button", { name: "Zahlungseingang buchen" }).click();
    const question = panel.getByRole("alertdialog", { name: "Umsatz schon erfasst?" });
    await expect.poll(() => question.textContent()).toContain("„Catering Firma Nord“");
    // Nothing is booked while the question is open.
    expect((await stored(page)).salesEntries.map((entry) => entry.id)).toEqual(["catering"]);
    await question.getByRole("button", { name: "Mit diesem Umsatz verknüpfen" }).click();
    await expect.poll(() => panel.count()).toBe(0);
    expect(await bookingOf(page, "bank-in-9")).toMatchObject({ status: "cleared", linkedSalesEntryId: "catering" });
    await page.getByRole("button", { name: /^Gebucht/ }).click();
    await expect
      .poll(() => page.locator('[data-bank-row="bank-in-9"]').textContent())
      .toContain("Mit Umsatz verknüpft");
    expect((await stored(page)).salesEntries.map((entry) => entry.id)).toEqual(["catering"]);
  });

  it("blocks Bereit markieren while a payment booked as a sale repeats a recorded sale", async () => {
    const bankSale = grossSale("2026-03", 595, 19, {
      id: "sale-bank-bank-in-9-19",
      entryType: "day",
      date: "2026-03-14",
      description: "Umsatz aus Bankeingang: Gutschrift Firma Nord",
      note: "Manuell aus Bankeingang mit 19 % übernommen.",
    });
    const document = {
      ...workspaceDocument({ salesEntries: [daySale, bankSale] }),
      bankTransactions: [{ ...payment, status: "cleared" }],
    };
    const page = await open(document, "/ustva");
    const row = page.locator("[data-readiness-row]").filter({ hasText: "Doppelte Umsätze vermeiden" });
    await expect.poll(() => row.getAttribute("data-readiness-row")).toBe("error");
    expect(await row.textContent()).toContain("Zahlungseingang vom 14.03.2026");
    expect(await page.getByRole("button", { name: "Bereit markieren" }).isDisabled()).toBe(true);
  });
});
