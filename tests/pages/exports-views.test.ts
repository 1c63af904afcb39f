import { execFileSync } from "node:child_process";
import type { Page } from "playwright-core";
import { PDFDocument, StandardFonts } from "pdf-lib";
import { describe, expect, it } from "vitest";
import {
  desktopCalls,
  downloadedBytes,
  signedInStorage,
  fileHarness,
  nbsp,
  storedDocument,
  testAccount,
} from "./browser";
import {
  grossSale,
  mainCompany,
  month,
  openWorkspacePage,
  toursDismissed,
  workspaceDocument,
} from "./workspace-fixtures";
import { workbookBytes, type Cell } from "../../web/extraction/workbook-test-support";

const harness = fileHarness();

const company = {
  ...mainCompany,
  contactFirstName: "Ida",
  contactLastName: "Kamp",
  taxAdvisorEmail: "kanzlei@example.test",
  taxAdvisorSalutation: "female",
  taxAdvisorContactName: "Dr. Maria Vogel",
};

function exportDocument(extra: Record<string, unknown> = {}) {
  return {
    ...workspaceDocument({
      company,
      businesses: [{ ...company, id: "business-default" }],
      salesEntries: [grossSale("2026-03", 1190)],
    }),
    bankTransactions: [
      {
        id: "bank-a",
        periodId: "2026-03",
        date: "2026-03-05",
        bookingText: "Metro; Einkauf",
        amount: -119,
        category: "Wareneinkauf",
        status: "receipt_missing",
        statementAttachmentId: "statement-1",
        statementFileName: "auszug-maerz.pdf",
      },
      {
        id: "bank-b",
        periodId: "2026-03",
        date: "2026-03-06",
        bookingText: "Kundenzahlung",
        amount: 500,
        category: "Umsatz",
        status: "new",
      },
    ],
    receipts: [
      {
        id: "receipt-a",
        periodId: "2026-03",
        source: "manual",
        supplier: "Metro",
        invoiceDate: "2026-03-05",
        invoiceNumber: "RE-77",
        grossAmount: 119,
        netAmount: 100,
        vatAmount: 19,
        vatRate: 19,
        category: "Wareneinkauf",
        status: "checked",
        note: "",
        bankAllocations: [
          { id: "alloc-1", bankTransactionId: "bank-a", amount: 100, createdAt: "2026-03-05T10:00:00.000Z" },
        ],
      },
    ],
    ...extra,
  };
}

function openExport(document: unknown, path = "/export"): Promise<Page> {
  return openWorkspacePage(harness(), document, path);
}

async function download(page: Page, button: string): Promise<{ name: string; bytes: Buffer }> {
  const pending = page.waitForEvent("download");
  await page.getByRole("button", { name: button, exact: true }).click();
  const file = await pending;
  return { name: file.suggestedFilename(), bytes: await downloadedBytes(file) };
}

async function statementPdf(): Promise<string> {
  const doc = await PDFDocument.create();
  const font = await doc.embedFont(StandardFonts.Helvetica);
  doc.addPage([595, 842]).drawText("05.03.2026 Metro Einkauf -119,00", { x: 40, y: 700, size: 12, font });
  return Buffer.from(await doc.save()).toString("base64");
}

describe("export view", () => {
  it("hands out the CSV files and the JSON copy as browser downloads without changing the document", async () => {
    const document = exportDocument();
    const page = await openExport(document);
    await expect
      .poll(() => page.locator("[data-export-open-notice]").textContent())
      .toContain("Es gibt noch 0 offene Beleg(e) und 1 offene Bankbuchung(en).");
    await expect.poll(() => page.locator('[data-summary-row="Kz 81"]').textContent()).toBe(`Kz 81${"1.000"}${nbsp}€`);
    expect(await page.getByRole("row", { name: /Metro; Einkauf/ }).textContent()).toContain("teilweise / Differenz");

    const bank = await download(page, "Bankbuchungen CSV");
    expect(bank.name).toBe("bankbuchungen-haupt-gmbh-maerz-2026.csv");
    expect(bank.bytes.toString("utf8").split("\n")[1]).toContain('"Metro; Einkauf"');

    const reconciliation = await download(page, "Abstimmung CSV");
    expect(reconciliation.name).toBe("bank-beleg-abstimmung-haupt-gmbh-maerz-2026.csv");
    // The form a German spreadsheet opens as it stands: byte-order mark, ";", decimal comma.
    expect([...reconciliation.bytes.subarray(0, 3)]).toEqual([0xef, 0xbb, 0xbf]);
    expect(reconciliation.bytes.toString("utf8").split("\n")).toEqual([
      "\uFEFFdatum;buchungstext;zahlungspartner;notiz;bankbetrag;beleganzahl;belegsumme;vorsteuerAusBelegen;manuelleBankVorsteuer;restOderDifferenz;status;belegnummern;lieferanten",
      '2026-03-05;"Metro; Einkauf";;;119;1;100;15,97;0;19;teilweise / Differenz;RE-77;Metro',
    ]);

    const json = await download(page, "Monatsdaten JSON");
    expect(json.name).toBe("monatsdaten-haupt-gmbh-maerz-2026.json");
    const copy = JSON.parse(json.bytes.toString("utf8"));
    expect(copy).toMatchObject({ format: "zantor-kontokopie", version: 1 });
    expect(copy.document.bankTransactions).toHaveLength(2);
    expect(copy.document.company.name).toBe("Haupt GmbH");

    const sales = await download(page, "Umsätze CSV");
    expect(sales.name).toBe("umsaetze-haupt-gmbh-maerz-2026.csv");
    await expect.poll(() => page.locator("[data-export-status]").count()).toBe(0);
    expect(((await storedDocument(page)) as { bankTransactions: unknown[] }).bankTransactions).toEqual(
      document.bankTransactions,
    );
  });

  it("refuses both print-folder buttons for a month without statement files", async () => {
    const page = await openExport(exportDocument({ bankTransactions: [] }));
    await page.getByRole("button", { name: "Druckmappe PDF" }).click();
    await expect
      .poll(() => page.locator("[data-export-status]").textContent())
      .toBe(
        "Keine hochgeladenen Kontoauszugsseiten in der Druckmappe vorhanden. Bitte zuerst einen Kontoauszug hochladen und importieren.",
      );
    await page.getByRole("button", { name: "An Steuerberater senden" }).click();
    await expect
      .poll(() => page.locator("[data-export-status]").textContent())
      .toBe("Steuerberater-E-Mail nicht vorbereitet: Bitte zuerst mindestens einen Kontoauszug importieren.");
  });

  it("builds the print folder from the stored statement in a locked month and offers it as download", async () => {
    const page = await openExport(
      exportDocument({ periods: [month(2026, 3, { status: "submitted", lockedAt: "2026-04-02T08:00:00.000Z" })] }),
    );
    const base64 = await statementPdf();
    await page.evaluate(async (data) => {
      await new Promise<void>((resolve, reject) => {
        const request = indexedDB.open("melkar-files", 1);
        request.onupgradeneeded = () => request.result.createObjectStore("attachments", { keyPath: "id" });
        request.onerror = () => reject(request.error);
        request.onsuccess = () => {
          const transaction = request.result.transaction("attachments", "readwrite");
          transaction.objectStore("attachments").put({
            id: "statement-1",
            kind: "statement",
            fileName: "auszug-maerz.pdf",
            mimeType: "application/pdf",
            size: 100,
            fingerprint: null,
            createdAt: "2026-03-31T10:00:00.000Z",
            dataUrl: `data:application/pdf;base64,${data}`,
          });
          transaction.oncomplete = () => {
            request.result.close();
            resolve();
          };
        };
      });
    }, base64);
    await page.reload();
    await page.locator('[data-workspace-loaded="true"]').waitFor();
    const folder = await download(page, "Druckmappe PDF");
    expect(folder.name).toBe("druckmappe-haupt-gmbh-maerz-2026.pdf");
    await expect
      .poll(() => page.locator("[data-export-status]").textContent())
      .toBe(
        "PDF-Druckmappe wurde erstellt: druckmappe-haupt-gmbh-maerz-2026.pdf. Falls kein Speicherdialog erscheint, bitte im Downloads-Ordner prüfen.",
      );
    const path = `/tmp/zantor-export-test-${process.pid}.pdf`;
    await import("node:fs/promises").then((fs) => fs.writeFile(path, folder.bytes));
    expect(execFileSync("qpdf", ["--check", path], { encoding: "utf8" })).toContain(
      "No syntax or stream encoding errors found",
    );
    const pages = execFileSync("pdftotext", [path, "-"], { encoding: "utf8" }).split("\f");
    expect(pages[0]).toContain("UStVA-Zusammenfassung");
    expect(pages[0]).toContain("Stand: Zwischenstand - 1 offener Punkt.");
    const checkList = pages[1].replace(/\s+/g, " ");
    expect(checkList).toContain("Prüfliste");
    expect(checkList).toContain("Monatsstatus: Abgeschlossen und gesperrt am 02.04.2026");
    expect(checkList).toContain("Bankbuchungen ohne vollständigen Beleg (1)");
    expect(checkList).toContain("05.03.2026 Metro; Einkauf");
    expect(checkList).toContain("119,00 € 19,00 €");
    expect(checkList).toContain("teilweise / Differenz");
    expect(pages[2]).toContain("05.03.2026 Metro Einkauf -119,00");
    // The allocated receipt has no stored file: no page after the statement.
    expect(pages.length - 1).toBe(3);
  });

  it("saves the folder in the desktop, shows it in Finder, opens the mail to the tax advisor and says when opening failed", async () => {
    const document = exportDocument();
    const storage = { ...signedInStorage(document), ...toursDismissed(testAccount.userId) };
    const { page } = await harness().openPage({
      storage,
      desktop: {
        results: {
          load_desktop_storage_snapshot: { version: 1, installationId: "zantor-1-1", updatedAt: "1", values: storage },
          list_local_vault_files: [
            {
              id: "statement-1",
              kind: "statement",
              file_name: "auszug-maerz.pdf",
              mime_type: "application/pdf",
              size: 100,
              created_at: "2026-03-31T10:00:00.000Z",
              rel_path: "kontoauszuege/statement-1-auszug-maerz.pdf",
              absolute_path: "/Users/ida/ZANTOR/kontoauszuege/statement-1-auszug-maerz.pdf",
              fingerprint: null,
            },
          ],
          write_download_binary_file: "/Users/ida/Downloads/druckmappe-haupt-gmbh-maerz-2026.pdf",
          reveal_file_in_folder: true,
          open_external_target: true,
        },
      },
    });
    await page.goto(`${harness().baseUrl}/export`);
    await page.locator('[data-workspace-loaded="true"]').waitFor();
    await page.getByRole("button", { name: "An Steuerberater senden" }).click();
    await expect
      .poll(() => page.locator("[data-export-status]").textContent())
      .toBe(
        "Druckmappe für den Steuerberater gespeichert und im Ordner angezeigt: /Users/ida/Downloads/druckmappe-haupt-gmbh-maerz-2026.pdf. Bitte diese PDF an die geöffnete E-Mail anhängen.",
      );
    const calls = await desktopCalls(page);
    const write = calls.find((call) => call.command === "write_download_binary_file");
    expect(write?.args.fileName).toBe("druckmappe-haupt-gmbh-maerz-2026.pdf");
    expect(
      Buffer.from(write?.args.bytes as number[])
        .subarray(0, 5)
        .toString("latin1"),
    ).toBe("%PDF-");
    expect(calls.some((call) => call.command === "reveal_file_in_folder")).toBe(true);
    expect(calls.some((call) => call.command === "open_file_path")).toBe(false);
    const target = String(calls.find((call) => call.command === "open_external_target")?.args.target);
    expect(
      target.startsWith(
        "mailto:kanzlei%40example.test?subject=ZANTOR%20Unterlagen%20Haupt%20GmbH%20M%C3%A4rz%202026&body=",
      ),
    ).toBe(true);
    expect(decodeURIComponent(target.split("&body=")[1]).split("\n")[0]).toBe("Sehr geehrte Frau Vogel,");

    // The desktop cannot open the file (no open command answers): it is only revealed, and the line says so.
    await page.getByRole("button", { name: "Druckmappe PDF" }).click();
    await expect
      .poll(() => page.locator("[data-export-status]").textContent())
      .toBe(
        "PDF-Druckmappe gespeichert und im Ordner angezeigt (Öffnen nicht möglich): /Users/ida/Downloads/druckmappe-haupt-gmbh-maerz-2026.pdf",
      );
    expect((await desktopCalls(page)).some((call) => call.command === "open_file_path")).toBe(true);
  });
});

describe("print folder contents and advisor mail", () => {
  const statementFile = {
    id: "statement-1",
    kind: "statement",
    file_name: "auszug-maerz.pdf",
    mime_type: "application/pdf",
    size: 100,
    created_at: "2026-03-31T10:00:00.000Z",
    rel_path: "kontoauszuege/statement-1-auszug-maerz.pdf",
    absolute_path: "/Users/ida/ZANTOR/kontoauszuege/statement-1-auszug-maerz.pdf",
    fingerprint: null,
  };

  async function desktopExport(
    document: unknown,
    results: Record<string, unknown>,
    failures: Record<string, string> = {},
  ) {
    const storage = { ...signedInStorage(document), ...toursDismissed(testAccount.userId) };
    const { page } = await harness().openPage({
      storage,
      desktop: {
        results: {
          load_desktop_storage_snapshot: { version: 1, installationId: "zantor-1-1", updatedAt: "1", values: storage },
          list_local_vault_files: [statementFile],
          write_download_binary_file: "/Users/ida/Downloads/druckmappe-haupt-gmbh-maerz-2026.pdf",
          reveal_file_in_folder: true,
          ...results,
        },
        failures,
      },
    });
    await page.goto(`${harness().baseUrl}/export`);
    await page.locator('[data-workspace-loaded="true"]').waitFor();
    return page;
  }

  it("names every month export that a full Downloads folder refused, with its cause, and saves no empty file", async () => {
    const full =
      "Datei konnte nicht im Download-Ordner gespeichert werden: Kein Speicherplatz mehr frei. Bitte schaffen Sie auf dem Laufwerk Platz (Dateien löschen oder verschieben).";
    const page = await desktopExport(exportDocument({ salesEntries: [] }), {}, { write_download_text_file: full });
    let engineDownloads = 0;
    page.on("download", () => (engineDownloads += 1));
    for (const button of ["Bankbuchungen CSV", "Abstimmung CSV", "Monatsdaten JSON", "Umsätze CSV"])
      await page.getByRole("button", { name: button, exact: true }).click();
    await expect
      .poll(() => page.locator("[data-export-unsaved]").textContent())
      .toBe(
        `Nicht gespeichert: bankbuchungen-haupt-gmbh-maerz-2026.csv, bank-beleg-abstimmung-haupt-gmbh-maerz-2026.csv, monatsdaten-haupt-gmbh-maerz-2026.json. ${full} ` +
          "Nicht gespeichert: umsaetze-haupt-gmbh-maerz-2026.csv. Keine Umsätze in diesem Zeitraum, daher keine leere Datei.",
      );
    const writes = (await desktopCalls(page)).filter((call) => call.command === "write_download_text_file");
    expect(writes.map((call) => call.args.fileName)).toEqual([
      "bankbuchungen-haupt-gmbh-maerz-2026.csv",
      "bank-beleg-abstimmung-haupt-gmbh-maerz-2026.csv",
      "monatsdaten-haupt-gmbh-maerz-2026.json",
    ]);
    expect(engineDownloads).toBe(0);
  });

  it("says no mail program could be opened when the mail draft fails, and where the PDF was saved", async () => {
    const page = await desktopExport(
      exportDocument(),
      { open_external_target: false },
      { "plugin:opener|open_url": "kein Mailprogramm" },
    );
    await page.getByRole("button", { name: "An Steuerberater senden" }).click();
    await expect
      .poll(() => page.locator("[data-export-status]").textContent())
      .toBe(
        "Druckmappe für den Steuerberater gespeichert und im Ordner angezeigt: /Users/ida/Downloads/druckmappe-haupt-gmbh-maerz-2026.pdf. Es konnte kein Mailprogramm geöffnet werden. Bitte die PDF selbst an eine E-Mail an den Steuerberater anhängen.",
      );
    expect(await page.locator("[data-export-status]").textContent()).not.toContain("geöffnete E-Mail");
  });

  it("prints the whole-euro Kennzahlen with the form's amount and lists a credit note without bank booking", async () => {
    // Sales 1.190,00 gross (net 1.000,00, VAT 190,00); receipts: 119,00 with 19,00 VAT on the statement booking
    // (15,97 of it allocated), and a supplier credit note of -59,50 with -9,50 VAT paid by no booking: Kz 66 9,50.
    const creditNote = {
      id: "credit-1",
      periodId: "2026-03",
      source: "manual",
      supplier: "Großhandel Ost",
      invoiceDate: "2026-03-20",
      invoiceNumber: "GS-17",
      grossAmount: -59.5,
      netAmount: -50,
      vatAmount: -9.5,
      vatRate: 19,
      category: "Wareneinkauf",
      status: "checked",
      note: "",
    };
    const base = exportDocument();
    const page = await desktopExport(
      { ...base, receipts: [...base.receipts, creditNote] },
      { open_external_target: true },
    );
    await expect.poll(() => page.locator('[data-summary-row="Kz 81"]').textContent()).toBe(`Kz 81${"1.000"}${nbsp}€`);
    expect(await page.locator('[data-summary-row="Kz 66"]').textContent()).toBe(`Kz 66${"9,50"}${nbsp}€`);
    expect(await page.locator("[data-form-figure-note]").first().textContent()).toContain("Kz 81/86 in vollen Euro");
    await page.getByRole("button", { name: "Druckmappe PDF" }).click();
    await expect.poll(() => page.locator("[data-export-status]").textContent()).toContain("PDF-Druckmappe gespeichert");
    const write = (await desktopCalls(page)).find((call) => call.command === "write_download_binary_file");
    const path = `/tmp/zantor-export-credit-${process.pid}.pdf`;
    await import("node:fs/promises").then((fs) => fs.writeFile(path, Buffer.from(write?.args.bytes as number[])));
    const pages = execFileSync("pdftotext", [path, "-"], { encoding: "utf8" })
      .split("\f")
      .map((text) => text.replace(/\s+/g, " "));
    expect(pages[0]).toContain("Kz 81 1.000 €");
    expect(pages[0]).toContain("Kz 66 9,50 €");
    expect(pages[0]).toContain("Zahllast laut Formular 180,50 €");
    expect(pages[1]).toContain("Belege ohne Bankbuchung (1)");
    expect(pages[1]).toContain("20.03.2026 Großhandel Ost · GS-17");
    expect(pages.some((text) => text.includes("1. Beleg ohne Bankbuchung -59,50 €: GS-17"))).toBe(true);
  });
});

describe("dashboard", () => {
  it("shows the month's figures, the profile card and the year overview", async () => {
    const page = await openExport(exportDocument(), "/dashboard");
    await expect.poll(() => page.locator("[data-profile-title]").textContent()).toBe("Profil 22% vollständig");
    await expect
      .poll(() => page.locator('[data-figure-card="Bruttoumsatz gesamt"] [data-figure-value]').textContent())
      .toBe(`1.190,00${nbsp}€`);
    await expect
      .poll(() => page.locator('[data-figure-card="Bruttoausgang gesamt"] [data-figure-value]').textContent())
      .toBe(`119,00${nbsp}€`);
    await expect
      .poll(() => page.locator('[data-figure-card="USt-Zahlung ans Finanzamt"] [data-figure-value]').textContent())
      .toBe(`171,00${nbsp}€`);
    await expect
      .poll(() => page.locator('[data-figure-card="Ungeklärte Bankbuchungen"] [data-figure-value]').textContent())
      .toBe("2");
    expect(await page.locator('[data-figure-card="Voranmeldungszeitraum"] [data-figure-value]').textContent()).toBe(
      "März\n2026",
    );
    await expect.poll(() => page.locator('[data-figure-card^="Bruttoumsatz 19"]').count()).toBe(0);
    expect(await page.locator("[data-year-overview] tbody tr").count()).toBe(12);
    expect(await page.locator('[data-year-row="3"]').getAttribute("data-active")).toBe("true");
    expect(await page.locator('[data-year-row="1"]').textContent()).toContain("leer");
    expect(await page.locator('[data-next-action="open-outgoing"]').count()).toBe(1);
  });
});

describe("import test view", () => {
  it("tests a bank CSV without importing it, rates it, exports the log and clears it", async () => {
    const document = exportDocument();
    const page = await openExport(document, "/import-test");
    await page.getByLabel("Testnotiz optional").fill("Sparkasse März");
    await page.getByLabel("Testdatei").setInputFiles({
      name: "bank.csv",
      mimeType: "text/csv",
      buffer: Buffer.from("Buchungsdatum;Verwendungszweck;Betrag\n07.03.2026;Tankstelle;-45,00\nxx;Fehler;abc"),
    });
    await expect
      .poll(() => page.locator("[data-import-test-status]").textContent())
      .toBe("Testbericht gespeichert: 1 gültige Zeile(n), 1 Fehlerzeile(n), 0 mögliche Duplikate.");
    const card = page.locator("[data-import-test-report]");
    expect(await card.textContent()).toContain("kontoauszug · CSV-Parser · ");
    await card.getByLabel("Bewertung").selectOption("accepted");
    await card.getByLabel("Manuelle Korrektur / Lernnotiz").fill("Datum ok");
    await expect
      .poll(
        async () =>
          (
            (await storedDocument(page)) as {
              importTestReports?: { status: string; manualCorrection?: string; notes?: string }[];
            }
          ).importTestReports?.[0],
      )
      .toMatchObject({ status: "accepted", manualCorrection: "Datum ok", notes: "Sparkasse März" });
    const stored = (await storedDocument(page)) as { bankTransactions: unknown[] };
    expect(stored.bankTransactions).toEqual(document.bankTransactions);

    const log = await download(page, "Testberichte CSV");
    expect(log.name).toBe("import-testberichte.csv");
    expect(log.bytes.toString("utf8").split("\n")[0]).toBe(
      "\uFEFFid;createdAt;fileName;fileType;kind;notes;provider;status;summary;recognizedRows;errorRows;duplicateRows;recognizedFields;warnings;manualCorrection",
    );
    await page.getByRole("button", { name: "Protokoll leeren" }).click();
    await expect
      .poll(() => page.locator("[data-import-test-status]").textContent())
      .toBe("Import-Testprotokoll wurde geleert.");
    expect(await page.getByText("Noch keine Testberichte vorhanden.").count()).toBe(1);
  });

  it("reads a wide workbook in a worker while the view keeps drawing", async () => {
    const page = await openExport(exportDocument(), "/import-test");
    const rows: [number, Record<string, Cell>][] = [[1, { A: "Buchungsdatum", B: "Verwendungszweck", C: "Betrag" }]];
    for (let index = 0; index < 2000; index += 1)
      rows.push([index + 2, { A: "07.03.2026", B: `Miete ${index}`, C: "-12,34", XFD: "Notiz" }]);
    const workers: string[] = [];
    page.on("worker", (worker) => workers.push(worker.url()));
    // The longest gap between two frames while the file is read.
    await page.evaluate(() => {
      const state = { longest: 0, last: performance.now(), running: true };
      (window as unknown as { frames_: typeof state }).frames_ = state;
      const tick = (now: number) => {
        state.longest = Math.max(state.longest, now - state.last);
        state.last = now;
        if (state.running) requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    });
    await page.getByLabel("Testdatei").setInputFiles({
      name: "umsaetze.xlsx",
      mimeType: "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
      buffer: Buffer.from(workbookBytes(rows, [], "A1:XFD2001")),
    });
    await expect
      .poll(() => page.locator("[data-import-test-status]").textContent(), { timeout: 60000 })
      .toBe("Testbericht gespeichert: Umsätze: 2000 gültige Bankzeile(n), 0 Fehlerzeile(n), 0 Duplikat(e).");
    const longest = await page.evaluate(() => {
      const state = (window as unknown as { frames_: { longest: number; running: boolean } }).frames_;
      state.running = false;
      return state.longest;
    });
    expect(workers.some((url) => url.includes("workbook-report-worker"))).toBe(true);
    // Generous for a loaded machine; the read on the page's own thread took tens of seconds.
    expect(longest).toBeLessThan(2000);
  });
});
