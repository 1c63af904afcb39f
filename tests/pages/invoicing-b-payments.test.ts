import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { desktopCalls, startPageHarness, type PageHarness } from "./browser";
import {
  customer,
  invoicingStore,
  notice,
  openInvoicing,
  sentInvoice,
  storedInvoicing,
  storeKey,
} from "./invoicing-b-fixtures";

let harness: PageHarness;

beforeAll(async () => {
  harness = await startPageHarness(process.env.ZANTOR_PAGE_WEB_DIR);
});

afterAll(async () => {
  await harness?.close();
});

const store = invoicingStore({
  customers: [
    customer("qv-cust-1", "Muster GmbH", { contactName: "Anna Beispiel", email: "anna@muster.test" }),
    customer("qv-cust-2", "Beispiel AG"),
  ],
  invoices: [
    sentInvoice("qv-inv-1", "RE-2026-001", "qv-cust-1", 1000),
    sentInvoice("qv-inv-2", "RE-2026-002", "qv-cust-2", 200),
    sentInvoice("qv-inv-3", "RE-2026-003", "qv-cust-2", 50, { status: "draft", invoiceNumber: "ENT-2026-000003" }),
  ],
});

describe("payments view", () => {
  it("writes the test statement, matches it back in the background and marks the sure payment paid", async () => {
    const page = await openInvoicing(harness, "/quorvel/zahlungen", store, {
      results: {
        write_download_text_file: "/Users/test/Downloads/zantor-zahlungseingaenge-test.txt",
        reveal_file_in_folder: true,
      },
    });
    await page.locator("[data-kpi-card='Nicht bezahlt'] [data-kpi-value]").getByText("2", { exact: true }).waitFor();
    await page.locator("[data-kpi-card='Offener Betrag']").getByText("1.428,00\u00a0€").waitFor();

    await page.getByRole("button", { name: "Testdatei erzeugen" }).click();
    await expect.poll(() => notice(page).textContent()).toContain("Test-Kontoauszug wurde erzeugt.");
    await expect
      .poll(async () => (await desktopCalls(page)).some((call) => call.command === "write_download_text_file"))
      .toBe(true);
    const write = (await desktopCalls(page)).find((call) => call.command === "write_download_text_file")!;
    expect(write.args.fileName).toBe("zantor-zahlungseingaenge-test.txt");
    const statement = write.args.contents as string;
    expect(statement).toContain("2026-05-17 GUTSCHRIFT Muster GmbH Rechnung RE-2026-001 +1.190,00 EUR");

    await page.locator("input[type=file][accept*='.csv']").setInputFiles({
      name: "zantor-zahlungseingaenge-test.txt",
      mimeType: "text/plain",
      buffer: Buffer.from(statement, "utf8"),
    });
    await page.locator("[data-match-row]").nth(1).waitFor();
    await page.locator("[data-job-banner]").getByText("2 mögliche Zahlungseingänge gefunden.").waitFor();
    const rows = page.locator("[data-match-row]");
    await rows.first().getByText("Rechnungsnummer + Betrag").waitFor();
    await rows.nth(1).getByText("Kunde + Betrag").waitFor();
    const stored = await page.evaluate(
      (key) => JSON.parse(window.localStorage.getItem(`${key}:payment-matches`) ?? "[]"),
      storeKey,
    );
    expect(stored.map((match: { statementPosition: number }) => match.statementPosition)).toEqual([3, 4]);

    await page.getByRole("button", { name: "sichere Treffer als bezahlt markieren" }).click();
    await expect.poll(() => notice(page).textContent()).toBe("1 sichere Zahlungseingänge wurden als bezahlt markiert.");
    const invoices = (await storedInvoicing(page)).invoices;
    expect(invoices.map((invoice) => invoice.status)).toEqual(["paid", "sent", "draft"]);
    await page.getByRole("tab", { name: /Bezahlt/ }).click();
    await page.locator("[data-invoice-row='qv-inv-1']").waitFor();
  });

  it("leaves an invoice open when a Volksbank CSV holds its amount as a debit, and matches the issued one paid in", async () => {
    const issued = invoicingStore({
      customers: [customer("qv-cust-1", "Muster GmbH"), customer("qv-cust-2", "Bäckerei Krümel OHG")],
      invoices: [
        sentInvoice("qv-inv-1", "RE-2026-001", "qv-cust-1", 1000),
        // Issued, never marked as sent: still owed.
        sentInvoice("qv-inv-2", "RE-2026-002", "qv-cust-2", 200, { status: "finalized" }),
      ],
    });
    const page = await openInvoicing(harness, "/quorvel/zahlungen", issued);
    await page.getByRole("tab", { name: "Offene Rechnungen 2" }).waitFor();
    // A Windows-1252 export: the debit names the invoice and its amount, marked "S" in the next cell.
    const csv = [
      '"Buchungstag";"Valuta";"Empfänger/Zahlungspflichtiger";"Vorgang/Verwendungszweck";"Währung";"Umsatz";" "',
      '"12.03.2026";"12.03.2026";"Muster GmbH";"Lastschrift',
      'RE-2026-001 Rückbelastung";"EUR";"1.190,00";"S"',
      '"14.03.2026";"14.03.2026";"Bäckerei Krümel OHG";"Überweisung RE-2026-002";"EUR";"238,00";"H"',
    ].join("\r\n");
    await page.locator("input[type=file][accept*='.csv']").setInputFiles({
      name: "umsaetze.csv",
      mimeType: "text/csv",
      buffer: Buffer.from(csv, "latin1"),
    });
    await page.locator("[data-job-banner]").getByText("1 mögliche Zahlungseingänge gefunden.").waitFor();
    const rows = page.locator("[data-match-row]");
    expect(await rows.count()).toBe(1);
    expect(await rows.first().locator("[data-match-booking]").textContent()).toBe(
      "14.03.2026 · Bäckerei Krümel OHG · Überweisung RE-2026-002",
    );
    await page.getByRole("button", { name: "sichere Treffer als bezahlt markieren" }).click();
    await expect.poll(() => notice(page).textContent()).toBe("1 sichere Zahlungseingänge wurden als bezahlt markiert.");
    expect((await storedInvoicing(page)).invoices.map((invoice) => invoice.status)).toEqual(["sent", "paid"]);
  });

  it("shows each suggestion's action whole at the window's usual width, however long the booking", async () => {
    const long = invoicingStore({
      customers: [customer("qv-cust-1", "Hausverwaltung Özdemir GmbH")],
      invoices: [sentInvoice("qv-inv-1", "RE-2026-002", "qv-cust-1", 253.05)],
    });
    const page = await openInvoicing(harness, "/quorvel/zahlungen", long);
    await page.getByRole("tab", { name: "Offene Rechnungen 1" }).waitFor();
    const statement = [
      "Bu-Tag  Wert   Vorgang                                                   Betrag EUR",
      "03.03.  03.03. Gutschrift Hausverwaltung Özdemir GmbH RE-2026-002 Elektroinstallation Treppenhaus – vielen Dank   +301,13",
    ].join("\n");
    await page.locator("input[type=file][accept*='.csv']").setInputFiles({
      name: "kontoauszug.txt",
      mimeType: "text/plain",
      buffer: Buffer.from(statement, "utf8"),
    });
    await page.getByRole("tab", { name: "Gefundene Treffer 1" }).click();
    await page.locator("[data-match-row]").first().waitFor();
    const clipped = await page.getByRole("region", { name: "Zahlungsabgleich" }).evaluate((region) => {
      const edge = region.getBoundingClientRect().right;
      return [...region.querySelectorAll("[data-match-row] button")]
        .filter((button) => button.getBoundingClientRect().right > edge + 0.5)
        .map((button) => button.textContent);
    });
    expect(clipped).toEqual([]);
  });

  it("opens a reminder draft with the edited text", async () => {
    const page = await openInvoicing(harness, "/quorvel/zahlungen", store, { results: { open_external_target: true } });
    const preview = page.getByLabel(/^Textvorschau/);
    await expect.poll(() => preview.inputValue()).toContain("Hallo Anna Beispiel,");
    await page.getByRole("button", { name: "Letzte Mahnung" }).click();
    await expect
      .poll(() => preview.inputValue())
      .toContain("leider konnten wir für Rechnung RE-2026-001 über 1.190,00\u00a0€");
    await preview.fill("Bitte RE-2026-001 bis Freitag zahlen.");
    await page.locator("[data-reminder-row='qv-inv-1']").getByRole("button", { name: "E-Mail" }).click();
    await expect.poll(() => notice(page).textContent()).toBe("E-Mail für RE-2026-001 wurde vorbereitet.");
    const open = (await desktopCalls(page)).find((call) => call.command === "open_external_target")!;
    expect(open.args.target).toBe(
      `mailto:anna%40muster.test?subject=${encodeURIComponent("Zahlungserinnerung RE-2026-001")}&body=${encodeURIComponent("Bitte RE-2026-001 bis Freitag zahlen.")}`,
    );
  });

  it("asks for and matches what is owed after issued credit notes, and leaves an invoice credited in full out", async () => {
    const creditNote = (id: string, invoiceId: string, gross: string, status: string) => ({
      id,
      invoiceId,
      creditNoteNumber: `GS-${id}`,
      issueDate: "2026-03-12",
      draft: { gross, vatRate: "19", reason: "Nachlass" },
      sent: status === "sent",
      status,
    });
    const credited = invoicingStore({
      customers: [
        customer("qv-cust-1", "Muster GmbH", { contactName: "Anna Beispiel" }),
        customer("qv-cust-2", "Beispiel AG"),
      ],
      invoices: [
        sentInvoice("qv-inv-1", "RE-2026-001", "qv-cust-1", 1000),
        sentInvoice("qv-inv-2", "RE-2026-002", "qv-cust-2", 200),
      ],
      creditNotes: [
        creditNote("1", "qv-inv-1", "190,00", "sent"),
        creditNote("2", "qv-inv-1", "119,00", "cancelled"),
        creditNote("3", "qv-inv-2", "238,00", "finalized"),
      ],
    });
    const page = await openInvoicing(harness, "/quorvel/zahlungen", credited);
    await page.getByRole("tab", { name: "Offene Rechnungen 1" }).waitFor();
    await page.locator("[data-kpi-card='Offener Betrag']").getByText("1.000,00\u00a0€").waitFor();
    const preview = page.getByLabel(/^Textvorschau/);
    await expect.poll(() => preview.inputValue()).toContain("Rechnung RE-2026-001 über 1.000,00\u00a0€");

    const statement = [
      "2026-03-17 GUTSCHRIFT Muster GmbH Rechnung RE-2026-001 +1.000,00 EUR",
      "2026-03-18 GUTSCHRIFT Beispiel AG Rechnung RE-2026-002 +238,00 EUR",
    ].join("\n");
    await page.locator("input[type=file][accept*='.csv']").setInputFiles({
      name: "maerz.txt",
      mimeType: "text/plain",
      buffer: Buffer.from(statement, "utf8"),
    });
    await page.locator("[data-job-banner]").getByText("1 mögliche Zahlungseingänge gefunden.").waitFor();
    const rows = page.locator("[data-match-row]");
    await rows.first().getByText("Rechnungsnummer + Betrag").waitFor();
    expect(await rows.count()).toBe(1);
  });
});
