import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { PDFDocument, PDFName, StandardFonts, degrees, type PDFPage } from "pdf-lib";
import fc from "fast-check";
import { afterAll, describe, expect, it } from "vitest";
import type { BankTransaction, Receipt } from "../../accounting/records";
import { writeRawInvoicePdf } from "../../documents/raw-pdf-writer";
import { senderProfileFromCompany } from "../../documents/sender-profile";
import type { Invoice } from "../../invoicing/records";
import type { CompanyProfile, LocalVaultFile } from "../../store/types";
import { getCountryTaxProfile } from "../../accounting/country-profiles";
import { buildPrintFolder } from "./print-folder";
import { standardFontText } from "./print-folder-drawing";
import { contentKind, jpegQuarterTurns } from "./print-folder-originals";
import {
  findStatementPages,
  fitText,
  pageMatchText,
  planStatementPages,
  printFolderCheckList,
  statementPageScore,
  type PrintFolderInput,
  type PrintFolderServices,
} from "./print-folder-plan";
import { formatMoney } from "../shared/labels";
import { formFigureNote } from "../shared/summary-figures";
import { isManualWithoutBank } from "../shared/receipt-bookings";
import { printFolderInput } from "./print-folder-actions";
import { workspaceScope } from "../shared/scope";
import {
  allocation,
  booking,
  business,
  period,
  realisticMonth,
  receipt,
  sale,
  workspaceDocument,
} from "../shared/test-fixtures";
import { allBusinessesId } from "../../store/businesses";

/** The PDFs the checks below hand to poppler and qpdf, removed after the file's tests. */
const workFolder = mkdtempSync(join(tmpdir(), "zantor-druckmappe-"));
afterAll(() => rmSync(workFolder, { recursive: true, force: true }));

const onePixelPng = Uint8Array.from(
  Buffer.from(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==",
    "base64",
  ),
);

async function textPdf(pages: string[], options: { useObjectStreams?: boolean } = {}): Promise<Uint8Array> {
  const doc = await PDFDocument.create();
  const font = await doc.embedFont(StandardFonts.Helvetica);
  for (const text of pages) doc.addPage([300, 400]).drawText(text, { x: 20, y: 200, size: 10, font });
  return doc.save(options);
}

function stored(id: string, fileName: string, mimeType: string): LocalVaultFile {
  return {
    id,
    kind: "statement",
    fileName,
    mimeType,
    size: 1,
    fingerprint: null,
    createdAt: "",
    dataUrl: `test:${id}`,
  };
}

interface Fixture {
  files: Record<string, { file: LocalVaultFile; bytes?: Uint8Array; texts?: string[] }>;
}

function services(fixture: Fixture): PrintFolderServices {
  return {
    async loadFileBytes(file) {
      const entry = fixture.files[file.id];
      if (!entry?.bytes) throw new Error("Datei konnte nicht geladen werden (404)");
      return entry.bytes;
    },
    async pdfPageTexts(bytes) {
      const entry = Object.values(fixture.files).find((candidate) => candidate.bytes === bytes);
      if (!entry?.texts) throw new Error("kein PDF");
      return { count: entry.texts.length, texts: entry.texts };
    },
    invoicePdf: (invoice, customer, issuer) =>
      writeRawInvoicePdf(invoice, customer ?? null, senderProfileFromCompany(issuer)),
  };
}

const company: CompanyProfile = {
  name: "Imbiss Lindenkamp",
  country: "DE",
  businessType: "Gastronomie",
  filingFrequency: "monatlich",
};

function input(
  fixture: Fixture,
  bankTransactions: BankTransaction[],
  receipts: Receipt[],
  extra: Partial<PrintFolderInput> = {},
): PrintFolderInput {
  const scope = workspaceScope(
    workspaceDocument({ periods: [period(2026, 3)], activePeriodId: "2026-03", salesEntries: [sale("2026-03", 119)] }),
  );
  return {
    periods: [scope.activePeriod],
    combined: false,
    bankTransactions,
    receipts,
    invoicingData: { invoices: [], customers: [] },
    company,
    storedFiles: Object.fromEntries(Object.entries(fixture.files).map(([id, entry]) => [id, entry.file])),
    monthLabel: "März 2026",
    countries: [
      { profile: scope.profile, businesses: [company], summary: scope.summary, kennzahlen: scope.kennzahlen },
    ],
    business: company,
    ...extra,
  };
}

/** qpdf's verdict and the text of every page, via poppler. */
function inspect(bytes: Uint8Array): { pages: string[]; check: string } {
  const dir = mkdtempSync(join(workFolder, "mappe-"));
  const path = join(dir, "mappe.pdf");
  writeFileSync(path, bytes);
  const check = execFileSync("qpdf", ["--check", path], { encoding: "utf8" });
  const text = execFileSync("pdftotext", ["-layout", path, "-"], { encoding: "utf8" });
  return { pages: text.split("\f").slice(0, -1), check };
}

describe("statement page plan", () => {
  it("normalises page texts and scores date, amount and words", () => {
    expect(pageMatchText("Überweisung Straße 1.234,50 €")).toBe("uberweisung strasse 1.234,50");
    const paid = booking("b1", "2026-03", -1234.5, { date: "2026-03-05", bookingText: "Lastschrift Stadtwerke" });
    expect(statementPageScore(paid, "05.03.26 Lastschrift Stadtwerke -1.234,50")).toBeGreaterThanOrEqual(13);
    expect(statementPageScore(paid, "05.03.26 Lastschrift 99,00")).toBe(6);
    expect(findStatementPages([paid], ["Seite eins", "05.03.26 Lastschrift 99,00"])).toEqual([1]);
    expect(findStatementPages([paid], ["Seite eins", "05.03.2026 1234.50"])).toEqual([2]);
  });

  it("spreads bookings that match no page evenly and keeps a given page beyond the file", () => {
    const bookings = ["a", "b", "c"].map((id) => booking(id, "2026-03", -1));
    expect(findStatementPages(bookings, ["x", "y"])).toEqual([1, 1, 2]);
    const onImage = booking("p2", "2026-03", -1, { statementAttachmentId: "img", statementPage: 2 });
    const plan = planStatementPages(
      [onImage],
      { img: stored("img", "auszug.png", "image/png") },
      new Map([["img", { count: 1, texts: [] }]]),
    );
    expect(plan[0].pages.map((page) => [page.label, page.bookings.map((entry) => entry.id)])).toEqual([
      ["Seite 1", []],
      ["Seite 2", ["p2"]],
    ]);
  });

  it("orders groups by statement file name and page, named by the booking, the stored file or Kontoauszug", () => {
    const files = { s1: stored("s1", "b.pdf", "application/pdf"), s2: stored("s2", "", "application/pdf") };
    const bookings = [
      booking("late", "2026-03", -1, { statementAttachmentId: "s1", statementFileName: "b.pdf", statementPage: 1 }),
      booking("early", "2026-03", -1, { statementAttachmentId: "s2", statementPage: 1 }),
    ];
    const plan = planStatementPages(bookings, files, new Map());
    expect(plan.map((group) => group.fileName)).toEqual(["Kontoauszug", "b.pdf"]);
  });

  it("fits texts and keeps them within the standard fonts", () => {
    expect(fitText("  a \n  b ")).toBe("a b");
    expect(fitText("x".repeat(40), 34)).toBe(`${"x".repeat(31)}...`);
    const western = new Set([..."Lodz ?e"].map((c) => c.codePointAt(0) ?? 0));
    expect(standardFontText("Łódź ✓e", western)).toBe("?odz ?e");
  });

  it("shows supplier names with marks, emoji and other scripts in the standard fonts", async () => {
    const font = await (await PDFDocument.create()).embedFont(StandardFonts.Helvetica);
    const characters = new Set(font.getCharacterSet());
    const cases: [string, string][] = [
      ["İSTANBUL DÖNER".toLowerCase(), "istanbul döner"],
      ["Cafe\u0301 Ame\u0301lie", "Café Amélie"],
      ["Ảnh q\u0301 e\u0301\u0301", "Anh q é"],
      ["Pizza 🍕 東京 שלום", "Pizza ? ?? ????"],
    ];
    for (const [text, shown] of cases) {
      expect(standardFontText(text, characters)).toBe(shown);
      expect(() => font.encodeText(standardFontText(text, characters))).not.toThrow();
    }
  });

  it("counts a receipt as manual without bank only without any positive bank link", () => {
    expect(isManualWithoutBank(receipt("r", "2026-03", 10, { manualPaymentMethod: "Barzahlung" }))).toBe(true);
    expect(
      isManualWithoutBank(
        receipt("r", "2026-03", 10, { manualBookedAt: "2026-03-01", bankAllocations: [allocation("b", 0)] }),
      ),
    ).toBe(true);
    expect(
      isManualWithoutBank(receipt("r", "2026-03", 10, { manualBookedAt: "2026-03-01", bankTransactionId: "b" })),
    ).toBe(false);
    expect(isManualWithoutBank(receipt("r", "2026-03", 10))).toBe(false);
  });
});

describe("print folder PDF", () => {
  it("puts cover, statement pages, their documents and the manual section in filing order", async () => {
    const statement = await textPdf(["05.03.26 Metro Einkauf 119,00", "20.03.26 Kundenzahlung 500,00"]);
    const receiptPdf = await textPdf(["Metro Rechnung RE-1"]);
    const fixture: Fixture = {
      files: {
        st: {
          file: stored("st", "auszug-maerz.pdf", "application/pdf"),
          bytes: statement,
          texts: ["05.03.26 Metro Einkauf 119,00", "20.03.26 Kundenzahlung 500,00"],
        },
        rc: { file: stored("rc", "metro.pdf", "application/pdf"), bytes: receiptPdf },
        cash: { file: stored("cash", "kasse.png", "image/png"), bytes: onePixelPng },
        webp: {
          file: stored("webp", "foto.webp", "image/webp"),
          bytes: Buffer.from("RIFF\x1a\x00\x00\x00WEBPVP8 ", "latin1"),
        },
      },
    };
    const invoice = {
      id: "inv-1",
      customerId: "c1",
      invoiceNumber: "RE-2026-001",
      invoiceDate: "2026-03-02",
      serviceDate: "2026-03-02",
      paymentTermsDays: 14,
      status: "paid",
      note: "",
      items: [{ id: "i1", description: "Catering", quantity: 1, unitPrice: 420.17, vatRate: 19 }],
    } as unknown as Invoice;
    const bookings = [
      booking("in", "2026-03", 500, {
        date: "2026-03-20",
        bookingText: "Kundenzahlung",
        statementAttachmentId: "st",
        incomeDocumentSource: "quorvel",
        linkedInvoiceId: "inv-1",
      }),
      booking("out", "2026-03", -119, {
        date: "2026-03-05",
        bookingText: "Metro Einkauf",
        statementAttachmentId: "st",
      }),
      booking("gone", "2026-03", 80, {
        statementAttachmentId: "st",
        statementPage: 2,
        incomeDocumentSource: "quorvel",
        linkedInvoiceId: "deleted",
      }),
      booking("hand", "2026-03", -40),
    ];
    const receipts = [
      receipt("r-out", "2026-03", 119, {
        status: "checked",
        attachmentId: "rc",
        invoiceNumber: "RE-1",
        bankAllocations: [allocation("out", 119)],
      }),
      receipt("r-nofile", "2026-03", 10, { status: "checked", bankAllocations: [allocation("out", 10)] }),
      receipt("r-card", "2026-03", 30, {
        manualPaymentMethod: "Kreditkarte",
        supplier: "Tankstelle",
        attachmentId: "webp",
      }),
      receipt("r-cash", "2026-03", 12.5, {
        manualPaymentMethod: "Barzahlung",
        supplier: "Bäcker",
        attachmentId: "cash",
      }),
      receipt("r-cash-missing", "2026-03", 7, {
        manualPaymentMethod: "Barzahlung",
        supplier: "Kiosk",
        invoiceDate: "2026-03-20",
      }),
    ];
    const bytes = await buildPrintFolder(
      input(fixture, bookings, receipts, {
        invoicingData: { invoices: [invoice], customers: [] },
        invoiceIssuer: { ...company, name: "Tischlerei Huber e.U." },
      }),
      services(fixture),
    );
    const { pages, check } = inspect(bytes);
    expect(check).toContain("No syntax or stream encoding errors found");
    const first = (page: string) => page.replace(/\s+/g, " ").trim();
    expect(pages).toHaveLength(10);
    expect(first(pages[0])).toContain("UStVA-Zusammenfassung");
    expect(first(pages[0])).toContain("Imbiss Lindenkamp - März 2026");
    expect(first(pages[0])).toContain("Kz 81");
    expect(first(pages[1])).toContain("Prüfliste");
    expect(first(pages[2])).toContain("05.03.26 Metro Einkauf 119,00");
    expect(first(pages[3])).toContain("Metro Rechnung RE-1");
    expect(first(pages[4])).toContain("20.03.26 Kundenzahlung");
    expect(first(pages[5])).toContain("RE-2026-001");
    expect(first(pages[5])).toContain("Tischlerei Huber e.U.");
    expect(first(pages[6])).toContain("Barzahlungen / Kreditkartenzahlungen");
    expect(first(pages[6])).toContain("3 Beleg(e)");
    expect(first(pages[6])).toContain("Barzahlung: 2 Beleg(e) - 19,50 €");
    expect(first(pages[6])).toContain("Kreditkarte: 1 Beleg(e) - 30,00 €");
    // Cash receipts first (sorted by payment method), the one with the earlier date first.
    expect(first(pages[8])).toContain("2. Barzahlung 7,00 €: Kiosk");
    expect(first(pages[8])).toContain("Keine Originaldatei für diesen manuell gebuchten Beleg gespeichert.");
    expect(first(pages[9])).toContain(
      "Originaldatei konnte nicht eingefügt werden: Bildformat wird für PDF-Export nicht unterstützt.",
    );
    const folder = await PDFDocument.load(bytes);
    expect(
      folder
        .getPages()
        .map((page) => [Math.round(page.getWidth() * 10) / 10, Math.round(page.getHeight() * 10) / 10])[6],
    ).toEqual([595.2, 841.8]);
  });

  it("shows an image statement on each of its pages and replaces unloadable files by placeholders", async () => {
    const fixture: Fixture = {
      files: {
        img: { file: stored("img", "auszug.png", "image/png"), bytes: onePixelPng },
        lost: { file: stored("lost", "beleg.pdf", "application/pdf") },
      },
    };
    const bookings = [booking("b", "2026-03", -20, { statementAttachmentId: "img", statementPage: 2 })];
    const receipts = [
      receipt("r", "2026-03", 20, { status: "checked", attachmentId: "lost", bankAllocations: [allocation("b", 20)] }),
    ];
    const { pages } = inspect(await buildPrintFolder(input(fixture, bookings, receipts), services(fixture)));
    expect(pages).toHaveLength(5);
    expect(pages[4].replace(/\s+/g, " ")).toContain(
      "1. Ausgang 20,00 €: Lieferant GmbH · zu Buchung 10.03.2026 Buchung b (-20,00 €) Originaldatei konnte nicht eingefügt werden: Datei konnte nicht geladen werden (404)",
    );
  });

  it("names every damaged or missing receipt file on a page of its own and still finishes the folder", async () => {
    const fixture: Fixture = {
      files: {
        st: { file: stored("st", "auszug.png", "image/png"), bytes: onePixelPng },
        ok: { file: stored("ok", "gut.png", "image/png"), bytes: onePixelPng },
        garbled: {
          file: stored("garbled", "kaputt.pdf", "application/pdf"),
          bytes: new TextEncoder().encode("%PDF-1.7\nxx"),
        },
        cut: { file: stored("cut", "halb.png", "image/png"), bytes: onePixelPng.slice(0, 30) },
        noJpeg: { file: stored("noJpeg", "foto.jpg", "image/jpeg"), bytes: new Uint8Array([1, 2, 3, 4]) },
      },
    };
    const bookings = [
      booking("out", "2026-03", -100, { statementAttachmentId: "st" }),
      booking("in", "2026-03", 50, {
        statementAttachmentId: "st",
        incomeDocumentSource: "upload",
        incomeDocumentAttachmentId: "deleted-invoice",
        incomeDocumentFileName: "ausgangsrechnung.pdf",
      }),
    ];
    const linked = (id: string, attachmentId: string, extra: Partial<Receipt> = {}) =>
      receipt(id, "2026-03", 20, {
        status: "checked",
        invoiceNumber: id,
        attachmentId,
        bankAllocations: [allocation("out", 20)],
        ...extra,
      });
    const receipts = [
      linked("R-ok", "ok"),
      linked("R-gone", "not-in-store", { fileName: "rechnung-gone.pdf" }),
      linked("R-garbled", "garbled"),
      linked("R-cut", "cut"),
      linked("R-nojpeg", "noJpeg"),
      receipt("R-cash", "2026-03", 5, {
        manualPaymentMethod: "Barzahlung",
        attachmentId: "vanished",
        invoiceNumber: "R-cash",
      }),
      receipt("R-credit", "2026-03", -8, {
        status: "checked",
        attachmentId: "vanished-too",
        invoiceNumber: "R-credit",
      }),
    ];
    const { pages, check } = inspect(await buildPrintFolder(input(fixture, bookings, receipts), services(fixture)));
    expect(check).toContain("No syntax or stream encoding errors found");
    const texts = pages.map((page) => page.replace(/\s+/g, " "));
    const pageOf = (title: string) => texts.find((text) => text.includes(title)) ?? `(keine Seite für ${title})`;
    const failed = "Originaldatei konnte nicht eingefügt werden: ";
    expect(pageOf("1. Ausgang 100,00 €: R-ok")).not.toContain(failed);
    expect(pageOf("1. Ausgang 100,00 €: R-gone")).toContain(
      `${failed}Die gespeicherte Datei „rechnung-gone.pdf“ fehlt im Dateispeicher.`,
    );
    for (const title of ["R-garbled", "R-cut", "R-nojpeg"])
      expect(pageOf(`1. Ausgang 100,00 €: ${title}`)).toContain(failed);
    expect(pageOf("2. Eingang 50,00 €: ausgangsrechnung.pdf")).toContain(
      `${failed}Die gespeicherte Datei „ausgangsrechnung.pdf“ fehlt im Dateispeicher.`,
    );
    expect(pageOf("1. Barzahlung 5,00 €: R-cash")).toContain(`${failed}Die gespeicherte Datei fehlt im Dateispeicher.`);
    expect(pageOf("Beleg ohne Bankbuchung -8,00 €: R-credit")).toContain("fehlt im Dateispeicher.");
  });

  it("keeps the month on the page beside a long business name", async () => {
    const long = {
      ...company,
      name: "Gemeinnützige Gesellschaft für Wohnungsbau und Stadtentwicklung Nordrhein-Westfalen mbH",
    };
    const fixture: Fixture = { files: { st: { file: stored("st", "a.png", "image/png"), bytes: onePixelPng } } };
    const folderInput = input(
      fixture,
      [booking("b", "2026-03", -10, { statementAttachmentId: "st" })],
      [receipt("cash", "2026-03", 5, { manualPaymentMethod: "Barzahlung" })],
      { company: long, business: long },
    );
    const pages = inspect(await buildPrintFolder(folderInput, services(fixture))).pages.map((page) =>
      page.replace(/\s+/g, " "),
    );
    // Cover, check list and the cash section name the month after the shortened name.
    for (const page of [pages[0], pages[1], pages[3]])
      expect(page).toMatch(/Gemeinnützige Gesellschaft für Wohnungsbau und Stadtentwicklung [^-]*\.\.\. - März 2026/);
  });

  it("names on the cover, in full, sales at a rate no Kennzahl takes", async () => {
    // A German business that was Austrian until February still has a sale at 20 % in March.
    const fixture: Fixture = {
      files: { st: { file: stored("st", "a.txt", "text/plain"), bytes: new Uint8Array([65]) } },
    };
    const scope = workspaceScope(
      workspaceDocument({
        periods: [period(2026, 3)],
        activePeriodId: "2026-03",
        salesEntries: [sale("2026-03", 1190), sale("2026-03", 120, 20)],
      }),
    );
    const base = input(fixture, [booking("b", "2026-03", -1, { statementAttachmentId: "st" })], []);
    const countries = [{ ...base.countries[0], summary: scope.summary, kennzahlen: scope.kennzahlen }];
    const { pages } = inspect(await buildPrintFolder({ ...base, countries }, services(fixture)));
    const cover = pages[0].replace(/\s+/g, " ");
    expect(cover).toContain("Zahllast 210,00 €");
    expect(cover).toContain("Zahllast laut Formular 190,00 €");
    expect(cover).toContain(formFigureNote(scope.profile, scope.summary)!.replace(/\s+/g, " "));
  });

  it("writes a long address whole, wrapped below its label", async () => {
    const fixture: Fixture = {
      files: { st: { file: stored("st", "a.txt", "text/plain"), bytes: new Uint8Array([65]) } },
    };
    const leipzig = { ...company, street: "Karl-Liebknecht-Straße 112", postalCode: "04275", city: "Leipzig" };
    const base = input(fixture, [booking("b", "2026-03", -1, { statementAttachmentId: "st" })], [], {
      company: leipzig,
      business: leipzig,
    });
    const cover = inspect(await buildPrintFolder(base, services(fixture))).pages[0];
    const address = /Adresse\s+(.*?)\s{3,}Voranmeldung.*\n\s+(\S.*)\n/.exec(cover);
    expect(address?.slice(1).join(" ")).toBe("Karl-Liebknecht-Straße 112, 04275 Leipzig");
    expect(cover).not.toContain("...");
  });

  it("writes an Austrian cover and survives names outside the standard fonts", async () => {
    const fixture: Fixture = {
      files: { st: { file: stored("st", "a.txt", "text/plain"), bytes: new Uint8Array([65]) } },
    };
    const austrian: CompanyProfile = {
      name: "Kőszeg Łódź ✓ GmbH",
      country: "AT",
      businessType: "Handel",
      filingFrequency: "monatlich",
    };
    const base = input(fixture, [booking("b", "2026-03", -1, { statementAttachmentId: "st" })], []);
    const bytes = await buildPrintFolder(
      {
        ...base,
        company: austrian,
        business: austrian,
        countries: [{ ...base.countries[0], profile: getCountryTaxProfile(austrian), businesses: [austrian] }],
      },
      services(fixture),
    );
    const { pages } = inspect(bytes);
    const cover = pages[0].replace(/\s+/g, " ");
    expect(cover).toContain("UVA-Zusammenfassung");
    expect(cover).toContain("Koszeg ?ódz ? GmbH");
    expect(cover).toContain("FinanzOnline Netto-Umsätze");
    expect(cover).not.toContain("Kz 66");
    expect(pages[2]).toContain("Dateityp wird in der PDF-Druckmappe nicht unterstützt.");
  });

  it("ends the combined cover's sum sentence once after a name ending in its full stop, and cuts none", async () => {
    const fixture: Fixture = {
      files: { st: { file: stored("st", "auszug.pdf", "application/pdf"), bytes: await textPdf(["x"]), texts: ["x"] } },
    };
    const austrian = (name: string): CompanyProfile => ({
      name,
      country: "AT",
      businessType: "Handwerk",
      filingFrequency: "monatlich",
    });
    const businesses = [
      austrian("Malerbetrieb Oberhofer-Zwettlinger und Partner OG"),
      austrian("Tischlerei Huber e.U."),
    ];
    const base = input(fixture, [booking("b", "2026-03", -1, { statementAttachmentId: "st" })], []);
    const cover = inspect(
      await buildPrintFolder(
        {
          ...base,
          combined: true,
          company: businesses[0],
          business: businesses[0],
          countries: [{ ...base.countries[0], profile: getCountryTaxProfile(businesses[0]), businesses }],
        },
        services(fixture),
      ),
    ).pages[0].replace(/\s+/g, " ");
    expect(cover).toContain(
      "Summe von Malerbetrieb Oberhofer-Zwettlinger und Partner OG, Tischlerei Huber e.U. Nur für FinanzOnline; Betriebe anderer Länder haben ihr eigenes Deckblatt.",
    );
  });
});

describe("check list", () => {
  async function realisticFolder(document = realisticMonth()) {
    const scope = workspaceScope(document);
    const pageTexts = [
      "01.03.26 Miete 1.190,00 03.03.26 METRO 119,00 12.03.26 Großmarkt 226,00",
      "18.03.26 Telekom 59,99 25.03.26 Gutschrift 2.380,00",
    ];
    const fixture: Fixture = {
      files: {
        "st-maerz": {
          file: stored("st-maerz", "Kontoauszug 03-2026.pdf", "application/pdf"),
          bytes: await textPdf(pageTexts),
          texts: pageTexts,
        },
      },
    };
    const folderInput = printFolderInput(
      document,
      scope,
      { invoices: [], customers: [] },
      Object.fromEntries(Object.entries(fixture.files).map(([id, entry]) => [id, entry.file])),
    );
    const { pages } = inspect(await buildPrintFolder(folderInput, services(fixture)));
    return { scope, pages: pages.map((page) => page.replace(/\s+/g, " ").trim()) };
  }

  it("follows the cover with the month's status and every open point of a realistic month, the cover agreeing with the UStVA", async () => {
    const { scope, pages } = await realisticFolder();
    const [cover, checkList, statement1, statement2, manualSection, cash, card] = pages;
    expect(pages).toHaveLength(7);
    for (const [label, value] of [
      ["Kz 81", "2.000 €"],
      ["Kz 86", "500 €"],
      ["Kz 66", formatMoney(scope.kennzahlen.kz66)],
      ["Zahllast", formatMoney(scope.summary.payable)],
    ] as const) {
      expect(cover).toContain(`${label} ${value.replace(/\s/g, " ")}`);
    }
    expect(scope.kennzahlen).toMatchObject({ kz81: 2000, kz86: 500 });
    expect(cover).toContain("Stand: Zwischenstand - Monat noch nicht abgeschlossen, 4 offene Punkte.");

    expect(checkList).toContain("Prüfliste Müller & Söhne - März 2026 Monatsstatus: Offen");
    expect(checkList).toContain("Offene Belege (2) Datum Beleg Brutto Status");
    expect(checkList).toContain("09.03.2026 Großmarkt Süd eG · GS-778 226,00 € Offen");
    expect(checkList).toContain("20.03.2026 Aral Tankstelle 65,00 € Offen");
    expect(checkList).toContain("Bankbuchungen ohne vollständigen Beleg (2) Datum Buchung Betrag Rest Status");
    expect(checkList).toContain(
      "12.03.2026 Kartenzahlung Großmarkt Süd · Großmarkt Süd eG 226,00 € 0,00 € Beleg noch ungeprüft",
    );
    expect(checkList).toContain(
      "18.03.2026 Telekom Rechnung 03/2026 · Telekom Deutschland 59,99 € 59,99 € Beleg fehlt",
    );
    expect(checkList).not.toContain("METRO");
    // The rent's input VAT counts in Kz 66 without a receipt: the list names it.
    expect(checkList).toContain(
      "Vorsteuer ohne Beleg (manuell gebucht) (1) Datum Buchung Betrag Vorsteuer Hinweis 01.03.2026 =Miete März Laden Lindenstraße · @Hausverwaltun... 1.190,00 € 190,00 € ohne Beleg",
    );

    expect(statement1).toContain("METRO 119,00");
    expect(statement2).toContain("Telekom 59,99");
    expect(manualSection).toContain("Barzahlungen / Kreditkartenzahlungen");
    expect(cash).toContain("1. Barzahlung 12,50 €: Bäckerei Schäfer");
    expect(card).toContain("2. Kreditkarte 65,00 €: Aral Tankstelle");
  });

  it("marks a locked month without open points as final and says so", async () => {
    const document = realisticMonth();
    const done = {
      ...document,
      periods: document.periods.map((month) => ({
        ...month,
        status: "submitted",
        lockedAt: "2026-04-06T09:30:00.000Z",
      })),
      receipts: document.receipts.map((entry) => ({ ...entry, status: "checked" })),
      bankTransactions: document.bankTransactions.map((entry) => ({
        ...entry,
        status: entry.amount < 0 ? "cleared" : entry.status,
      })),
    };
    const { pages } = await realisticFolder(done);
    expect(pages[0]).toContain("Stand: Endstand - Monat abgeschlossen und gesperrt, keine offenen Punkte.");
    expect(pages[1]).toMatch(
      /Monatsstatus: Abgeschlossen und gesperrt am 06\.04\.2026, \d\d:30 Endstand - .* Keine offenen Punkte\. Vorsteuer ohne Beleg \(manuell gebucht\) \(1\)/,
    );
  });

  it("gives each business's month status in the combined view and stays interim while one month is open", () => {
    const locked = {
      ...period(2026, 3, "business-default", "Haupt GmbH"),
      status: "submitted",
      lockedAt: "2026-04-06T09:30:00.000Z",
    };
    const open = { ...period(2026, 3, "business-nord", "Nord GmbH"), status: "in_review" };
    const list = printFolderCheckList(input({ files: {} }, [], [], { periods: [locked, open], combined: true }));
    expect(list.statusLines).toEqual([
      expect.stringMatching(/^Haupt GmbH: Abgeschlossen und gesperrt am 06\.04\.2026, /),
      "Nord GmbH: In Prüfung",
    ]);
    expect(list.stage).toBe("Zwischenstand - Monat noch nicht abgeschlossen.");
    expect(list.receipts).toEqual([]);
  });

  it("continues a long list on further pages before the statements, each point once", async () => {
    const many = Array.from({ length: 70 }, (_, index) =>
      receipt(`r${index}`, "2026-03", 10 + index, { supplier: `Lieferant ${index + 1}` }),
    );
    const fixture: Fixture = { files: { st: { file: stored("st", "a.png", "image/png"), bytes: onePixelPng } } };
    const folderInput = input(fixture, [booking("b", "2026-03", -1, { statementAttachmentId: "st" })], many);
    const pages = inspect(await buildPrintFolder(folderInput, services(fixture))).pages.map((page) =>
      page.replace(/\s+/g, " "),
    );
    const listPages = pages.slice(1, -1).join("\n");
    expect(pages[2]).toContain("Prüfliste (Fortsetzung)");
    expect(pages[2]).toContain("Datum Beleg");
    for (let index = 1; index <= 70; index += 1)
      expect(listPages.match(new RegExp(`Lieferant ${index}\\s`, "g"))).toHaveLength(1);
    expect(listPages).toContain("Bankbuchungen ohne vollständigen Beleg (1)");
  });
});

describe("folder of all businesses and the documents behind the figures", () => {
  // Haupt GmbH (DE): 1.190,00 at 19 % (VAT 190,00) and 107,00 at 7 % (VAT 7,00), checked receipt with 19,00 VAT.
  // Nord GmbH (DE): 595,00 at 19 % (VAT 95,00), an open receipt. Wien KG (AT): 1.200,00 at 20 % (VAT 200,00),
  // checked receipt with 20,00 VAT. Germany owes 292 - 19 = 273,00, Austria 200 - 20 = 180,00; never 453,00.
  function threeBusinesses(mainCountry: "DE" | "AT") {
    const main = {
      name: "Haupt GmbH",
      country: mainCountry,
      businessType: "Handel",
      filingFrequency: "monatlich",
      taxNumber: "11/222/33333",
    };
    const haupt = period(2026, 3, "business-default", "Haupt GmbH");
    const nord = period(2026, 3, "business-nord", "Nord GmbH");
    const wien = { ...period(2026, 3, "business-wien", "Wien KG"), status: "ready_for_elster" as const };
    const mainIsAustrian = mainCountry === "AT";
    return workspaceDocument({
      company: main,
      activeBusinessId: allBusinessesId,
      businesses: [
        { ...main, id: "business-default" },
        { ...business("business-nord", "Nord GmbH", mainIsAustrian ? "AT" : "DE") },
        { ...business("business-wien", "Wien KG", mainIsAustrian ? "DE" : "AT"), taxNumber: "ATU12345678" },
      ],
      periods: [haupt, nord, wien],
      activePeriodId: haupt.id,
      salesEntries: mainIsAustrian
        ? [
            sale(haupt.id, 1200, 20),
            sale(nord.id, 120, 20, { id: "nord-sale" }),
            sale(wien.id, 1190),
            sale(wien.id, 107, 7),
          ]
        : [
            sale(haupt.id, 1190),
            sale(haupt.id, 107, 7),
            sale(nord.id, 595, 19, { id: "nord-sale" }),
            sale(wien.id, 1200, 20),
          ],
      receipts: [
        receipt("h1", haupt.id, 119, { status: "checked", vatAmount: 19, bankAllocations: [allocation("bh", 119)] }),
        receipt("n1", nord.id, 238, { supplier: "Papier Nord", invoiceNumber: "PN-5", vatAmount: 38 }),
        receipt("w1", wien.id, 120, {
          status: "checked",
          vatAmount: 20,
          manualPaymentMethod: "Barzahlung",
          manualBookedAt: "2026-03-10",
        }),
      ],
      bankTransactions: [
        booking("bh", haupt.id, -119, {
          statementAttachmentId: "st",
          date: "2026-03-05",
          bookingText: "Lastschrift Metro",
        }),
      ],
    });
  }

  it.each(["DE", "AT"] as const)(
    "gives each country its own cover headed Alle Betriebe, main company in %s",
    async (mainCountry) => {
      const document = threeBusinesses(mainCountry);
      const pdfText = ["05.03.26 Lastschrift Metro -119,00"];
      const fixture: Fixture = {
        files: {
          st: { file: stored("st", "auszug.pdf", "application/pdf"), bytes: await textPdf(pdfText), texts: pdfText },
        },
      };
      const folderInput = printFolderInput(
        document,
        workspaceScope(document),
        { invoices: [], customers: [] },
        { st: fixture.files.st.file },
      );
      const pages = inspect(await buildPrintFolder(folderInput, services(fixture))).pages.map((page) =>
        page.replace(/\s+/g, " "),
      );
      const [germanCover, austrianCover, checkList] = pages;
      const germans =
        mainCountry === "DE" ? "Haupt GmbH St.-Nr. 11/222/33333 Nord GmbH" : "Wien KG St.-Nr. ATU12345678";
      expect(germanCover).toContain("UStVA-Zusammenfassung Deutschland Alle Betriebe - März 2026");
      expect(germanCover).toContain(germans);
      expect(austrianCover).toContain("UVA-Zusammenfassung Österreich Alle Betriebe - März 2026");
      for (const cover of [germanCover, austrianCover]) {
        expect(cover).not.toContain("453,00");
        expect(cover).not.toContain("Haupt GmbH - März");
      }
      if (mainCountry === "DE") {
        expect(germanCover).toContain(
          "Davon je Betrieb: Haupt GmbH: Kz 81 1.000 € · Kz 86 100 € · Kz 66 19,00 € · Zahllast 178,00 € Nord GmbH: Kz 81 500 € · Kz 86 0 € · Kz 66 0,00 € · Zahllast 95,00 €",
        );
        expect(germanCover).toContain("Zahllast 273,00 €");
        expect(germanCover).toContain("Vorsteuer gesamt 19,00 €");
        expect(germanCover).toContain("Kz 66 19,00 €");
        expect(germanCover).not.toContain("20 %");
        expect(austrianCover).toContain("Zahllast 180,00 €");
        expect(austrianCover).toContain("FinanzOnline Netto-Umsätze 1.000,00 €");
        expect(checkList).toContain("Nord GmbH · Papier Nord · PN-5 238,00 € Offen");
      } else {
        // The Austrian main company's portal figures hold the Austrian sales only.
        expect(austrianCover).toContain("FinanzOnline Netto-Umsätze 1.100,00 €");
        expect(austrianCover).toContain("Zahllast 201,00 €");
        expect(austrianCover).toContain(
          "Davon je Betrieb: Haupt GmbH: Netto-Umsätze 1.000,00 € · Umsatzsteuer 200,00 € · Vorsteuer 19,00 € · Zahllast 181,00 € Nord GmbH: Netto-Umsätze 100,00 € · Umsatzsteuer 20,00 € · Vorsteuer 0,00 € · Zahllast 20,00 €",
        );
        expect(germanCover).not.toContain("Davon je Betrieb");
        expect(germanCover).toContain("Zahllast 177,00 €");
        expect(checkList).toContain("Nord GmbH · Papier Nord · PN-5 238,00 € Offen");
      }
      expect(austrianCover).not.toContain("Kz ");
      // Each cover counts the open points of its own country's businesses only.
      const openPoints = (cover: string) => Number(/(\d+) offene(?:r Punkt| Punkte)/.exec(cover)?.[1] ?? 0);
      const total = printFolderCheckList(folderInput).openPeriodIds.length;
      expect(total).toBeGreaterThan(0);
      expect(openPoints(germanCover) + openPoints(austrianCover)).toBe(total);
      if (mainCountry === "DE") expect(openPoints(austrianCover)).toBe(0);
      expect(checkList).toContain("Prüfliste Alle Betriebe - März 2026");
      expect(checkList).toContain(`Wien KG: Bereit für ${mainCountry === "DE" ? "FinanzOnline" : "ELSTER"}`);
      expect(pages.some((page) => page.includes("1. Barzahlung 120,00 €: Wien KG · Lieferant GmbH"))).toBe(true);
    },
  );

  it("prints a CSV statement as a table, a UTF-16 e-invoice as a summary headed with its booking, and a credit note without bank booking", async () => {
    const xml = readFileSync(join(__dirname, "../../reading/einvoice-samples/rechnung-mehrere-saetze.xml"), "utf8");
    const fixture: Fixture = {
      files: {
        csv: {
          file: stored("csv", "umsaetze-maerz.csv", "text/csv"),
          bytes: new TextEncoder().encode("Datum;Betrag\n"),
        },
        // Written as UTF-16, as some systems export XML.
        xml: {
          file: stored("xml", "RE-2026-0314.xml", "application/xml"),
          bytes: new Uint8Array(Buffer.from(`\ufeff${xml}`, "utf16le")),
        },
      },
    };
    const document = workspaceDocument({
      company,
      periods: [period(2026, 3)],
      activePeriodId: "2026-03",
      // 1.190,50 gross: net 1.000,42, VAT 190,08; the form takes 1.000 and computes 190,00.
      salesEntries: [sale("2026-03", 1190.5)],
      bankTransactions: [
        booking("out", "2026-03", -529.24, {
          statementAttachmentId: "csv",
          date: "2026-03-12",
          bookingText: "Überweisung Mustermann",
          partner: "Mustermann GmbH",
          reference: "RE-2026-0314",
        }),
        booking("in", "2026-03", 250, {
          statementAttachmentId: "csv",
          date: "2026-03-14",
          bookingText: "Gutschrift Kunde",
          partner: "Kunde Süd",
        }),
      ],
      receipts: [
        receipt("einv", "2026-03", 529.24, {
          status: "checked",
          vatAmount: 74.44,
          invoiceNumber: "RE-2026-0314",
          attachmentId: "xml",
          bankAllocations: [allocation("out", 529.24)],
        }),
        receipt("credit", "2026-03", -59.5, {
          status: "checked",
          netAmount: -50,
          vatAmount: -9.5,
          supplier: "Großhandel Ost",
          invoiceNumber: "GS-17",
          invoiceDate: "2026-03-20",
        }),
      ],
    });
    const folderInput = printFolderInput(
      document,
      workspaceScope(document),
      { invoices: [], customers: [] },
      Object.fromEntries(Object.entries(fixture.files).map(([id, entry]) => [id, entry.file])),
    );
    const { pages, check } = inspect(await buildPrintFolder(folderInput, services(fixture)));
    expect(check).toContain("No syntax or stream encoding errors found");
    const [cover, checkList, statement, einvoice, section, credit] = pages.map((page) => page.replace(/\s+/g, " "));
    expect(pages).toHaveLength(6);
    expect(cover).toMatch(/Kz 86 0 ?€ Kz 81 1\.000 €/);
    // Kz 66: 74,44 from the e-invoice minus 9,50 from the credit note.
    expect(cover).toContain("Kz 66 64,94 € Zahllast laut Formular 125,06 €");
    expect(cover).toContain("Zahllast 125,14 €");
    expect(cover).toContain("0,08 € Abweichung zur genauen Zahllast");
    expect(checkList).toContain(
      "Belege ohne Bankbuchung (1) Datum Beleg Brutto Status 20.03.2026 Großhandel Ost · GS-17 -59,50 € Gebucht",
    );
    expect(statement).toContain("umsaetze-maerz.csv · Seite 1");
    expect(statement).toContain("12.03.2026 Mustermann GmbH Überweisung Mustermann · RE-2026-0314 -529,24 €");
    expect(statement).toContain("14.03.2026 Kunde Süd Gutschrift Kunde 250,00 €");
    expect(statement).not.toContain("nicht unterstützt");
    expect(einvoice).toContain(
      "1. Ausgang 529,24 €: RE-2026-0314 · zu Buchung 12.03.2026 Überweisung Mustermann (-529,24 €)",
    );
    expect(einvoice).toContain("Lieferant Mustermann GmbH");
    expect(einvoice).toContain("Schulung Lohnbuchhaltung 1 19 % 350,00 €");
    expect(einvoice).toContain("7 %: netto 99,80 €, USt 6,99 €");
    expect(einvoice).toContain("Brutto 529,24 €");
    expect(section).toContain("Belege ohne Bankbuchung");
    expect(section).toContain("Vorsteuer: -9,50 €");
    expect(credit).toContain(
      "1. Beleg ohne Bankbuchung -59,50 €: GS-17 Keine Originaldatei für diesen Beleg gespeichert.",
    );
  });
});

describe("e-invoice summary page", () => {
  it("lists the allowances and charges of the whole document, so that the lines add up to the net total", async () => {
    const xml = readFileSync(join(__dirname, "../../reading/einvoice-samples/rechnung-rabatt-steuerfrei.xml"), "utf8");
    const fixture: Fixture = {
      files: {
        xml: { file: stored("xml", "RE-2026-0320.xml", "application/xml"), bytes: new TextEncoder().encode(xml) },
      },
    };
    const out = booking("out", "2026-03", -859.3, { date: "2026-03-12", bookingText: "Überweisung Wärme" });
    const einvoice = receipt("einv", "2026-03", 859.3, {
      status: "checked",
      vatAmount: 89.3,
      invoiceNumber: "RE-2026-0320",
      attachmentId: "xml",
      bankAllocations: [allocation("out", 859.3)],
    });
    const { pages } = inspect(await buildPrintFolder(input(fixture, [out], [einvoice]), services(fixture)));
    const summary = pages
      .map((page) => page.replace(/\s+/g, " "))
      .find((page) => page.includes("Lesbare Zusammenfassung"));
    expect(summary).toContain("Wartung Heizung 5 19 % 500,00 €");
    expect(summary).toContain("Nachlass: Treuerabatt 19 % -50,00 €");
    expect(summary).toContain("Zuschlag: Anfahrt 19 % 20,00 €");
    expect(summary).toContain("Netto 770,00 €");
  });
});

/** Every page's words with their boxes (x right, y down), via poppler, which honours clipping. */
function pageWords(bytes: Uint8Array): { text: string; x: number; y: number; right: number; wide: boolean }[][] {
  const dir = mkdtempSync(join(workFolder, "mappe-"));
  const path = join(dir, "mappe.pdf");
  writeFileSync(path, bytes);
  const xml = execFileSync("pdftotext", ["-bbox", path, "-"], { encoding: "utf8" });
  return xml
    .split("<page ")
    .slice(1)
    .map((page) =>
      [...page.matchAll(/xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</g)].map((m) => {
        const [xMin, yMin, xMax, yMax] = m.slice(1, 5).map(Number);
        return {
          text: m[5],
          x: (xMin + xMax) / 2,
          y: (yMin + yMax) / 2,
          right: xMax,
          wide: xMax - xMin > yMax - yMin,
        };
      }),
    );
}

function receiptsBehindOneBooking(files: Record<string, { name: string; mime: string; bytes: Uint8Array }>) {
  const fixture: Fixture = {
    files: {
      st: { file: stored("st", "auszug.png", "image/png"), bytes: onePixelPng },
      ...Object.fromEntries(
        Object.entries(files).map(([id, entry]) => [
          id,
          { file: stored(id, entry.name, entry.mime), bytes: entry.bytes },
        ]),
      ),
    },
  };
  const receipts = Object.keys(files).map((id) =>
    receipt(`R-${id}`, "2026-03", 1, {
      status: "checked",
      invoiceNumber: `R-${id}`,
      attachmentId: id,
      bankAllocations: [allocation("b", 1)],
    }),
  );
  const bookings = [booking("b", "2026-03", -100, { statementAttachmentId: "st" })];
  return buildPrintFolder(input(fixture, bookings, receipts), services(fixture));
}

describe("stored PDFs as a viewer shows them", () => {
  async function onePage(setUp: (page: PDFPage, font: Awaited<ReturnType<PDFDocument["embedFont"]>>) => void) {
    const doc = await PDFDocument.create();
    const font = await doc.embedFont(StandardFonts.Helvetica);
    setUp(doc.addPage([300, 400]), font);
    return doc.save();
  }
  // A 300 × 400 page with a word near its top left corner, as stored; where a viewer shows it.
  const cases: {
    id: string;
    setUp: (page: PDFPage, font: Awaited<ReturnType<PDFDocument["embedFont"]>>) => void;
    wide: boolean;
    right: boolean;
    low: boolean;
  }[] = [
    { id: "turn0", setUp: () => {}, wide: true, right: false, low: false },
    { id: "turn90", setUp: (page) => page.setRotation(degrees(90)), wide: false, right: true, low: false },
    { id: "turn180", setUp: (page) => page.setRotation(degrees(180)), wide: true, right: true, low: true },
    { id: "turn270", setUp: (page) => page.setRotation(degrees(-90)), wide: false, right: false, low: true },
    // The box starts at 200, 300: the word at its top left stays there, nothing is cut away.
    { id: "offset", setUp: (page) => page.setMediaBox(200, 300, 300, 400), wide: true, right: false, low: false },
    // No media box at all: shown on A4, where the word lies below the middle.
    {
      id: "noMediaBox",
      setUp: (page) => page.node.delete(PDFName.of("MediaBox")),
      wide: true,
      right: false,
      low: true,
    },
    // Only the upper half is shown; the word below it is left out.
    { id: "cropped", setUp: (page) => page.setCropBox(0, 200, 300, 200), wide: true, right: false, low: false },
  ];

  it("copies each page's visible box, where it starts and how it is turned", async () => {
    const files = Object.fromEntries(
      await Promise.all(
        cases.map(async ({ id, setUp }) => {
          const bytes = await onePage((page, font) => {
            const media = id === "offset" ? { x: 200, y: 300 } : { x: 0, y: 0 };
            page.drawText("Kontostand", { x: media.x + 20, y: media.y + 360, size: 14, font });
            page.drawText("Abgeschnitten", { x: 20, y: 40, size: 14, font });
            setUp(page, font);
          });
          return [id, { name: `${id}.pdf`, mime: "application/pdf", bytes }] as const;
        }),
      ),
    );
    const pages = pageWords(await receiptsBehindOneBooking(files));
    for (const { id, wide, right, low } of cases) {
      const page = pages.find((words) => words.some((word) => word.text === `R-${id}`));
      const word = page?.find((candidate) => candidate.text === "Kontostand");
      expect(word, id).toBeDefined();
      expect({ id, wide: word?.wide, right: (word?.x ?? 0) > 297.6, low: (word?.y ?? 0) > 420.9 }).toEqual({
        id,
        wide,
        right,
        low,
      });
      if (id === "cropped") expect(page?.some((candidate) => candidate.text === "Abgeschnitten")).toBe(false);
    }
  });

  it("keeps a placeholder's long title and message within the page", async () => {
    const fixture: Fixture = { files: { st: { file: stored("st", "auszug.png", "image/png"), bytes: onePixelPng } } };
    const text = "Lastschrift Großhandel Rheinland Getränke Lieferung Kalenderwoche elf Filiale Nord";
    const bookings = [booking("b", "2026-03", -100, { statementAttachmentId: "st", bookingText: text })];
    const receipts = [
      receipt("r", "2026-03", 5, {
        status: "checked",
        invoiceNumber: "RG-2026-000123-Nachlieferung",
        attachmentId: "verloren",
        fileName: `${"Rechnung-Großhandel-".repeat(3)}.pdf`,
        bankAllocations: [allocation("b", 5)],
      }),
    ];
    const words = pageWords(await buildPrintFolder(input(fixture, bookings, receipts), services(fixture)));
    const page = words.find((entry) => entry.some((word) => word.text === "RG-2026-000123-Nachlieferung")) ?? [];
    const shown = page.map((word) => word.text).join(" ");
    expect(shown).toContain("zu Buchung 10.03.2026 Lastschrift");
    expect(shown).toContain("fehlt im Dateispeicher.");
    expect(Math.max(...page.map((word) => word.right))).toBeLessThanOrEqual(595.2 - 48);
  });

  it("names an encrypted, damaged or empty PDF on its page in German", async () => {
    const dir = mkdtempSync(join(workFolder, "mappe-"));
    const plain = await textPdf(["Rechnung 4711"]);
    writeFileSync(join(dir, "plain.pdf"), plain);
    const encrypted = (user: string) => {
      execFileSync("qpdf", ["--encrypt", user, "eigner", "256", "--", join(dir, "plain.pdf"), join(dir, "out.pdf")]);
      return Uint8Array.from(readFileSync(join(dir, "out.pdf")));
    };
    const files = {
      ownerOnly: { name: "a.pdf", mime: "application/pdf", bytes: encrypted("") },
      userPassword: { name: "b.pdf", mime: "application/pdf", bytes: encrypted("geheim") },
      garbled: { name: "c.pdf", mime: "application/pdf", bytes: plain.slice(0, 200) },
      // A page whose content points at a dictionary, not a stream: fails only when the page is embedded.
      damagedPage: {
        name: "e.pdf",
        mime: "application/pdf",
        bytes: Buffer.from(
          Buffer.from(await textPdf(["Rechnung 4711"], { useObjectStreams: false }))
            .toString("latin1")
            .replace("/Contents [ 6 0 R ]", "/Contents [ 1 0 R ]"),
          "latin1",
        ),
      },
      empty: { name: "d.pdf", mime: "application/pdf", bytes: new Uint8Array() },
    };
    const { pages, check } = inspect(await receiptsBehindOneBooking(files));
    expect(check).toContain("No syntax or stream encoding errors found");
    const failed = "Originaldatei konnte nicht eingefügt werden: ";
    const expected: Record<keyof typeof files, string> = {
      ownerOnly: "Die PDF-Datei ist verschlüsselt (Kennwortschutz) und kann nicht übernommen werden.",
      userPassword: "Die PDF-Datei ist verschlüsselt (Kennwortschutz) und kann nicht übernommen werden.",
      garbled: "Die PDF-Datei ist beschädigt oder unvollständig und kann nicht gelesen werden.",
      empty: "Die Datei ist leer (0 Byte).",
      damagedPage: "Seite 1 der PDF-Datei ist beschädigt und kann nicht übernommen werden.",
    };
    for (const [id, message] of Object.entries(expected)) {
      const page = pages.map((text) => text.replace(/\s+/g, " ")).find((text) => text.includes(`R-${id} `));
      expect(page, id).toContain(`${failed}${message}`);
    }
  });
});

/**
 * A small grey baseline JPEG as a camera writes it, with an EXIF orientation when given: one
 * Huffman code each for "no change" and "end of block", so the scan is all zero bits.
 */
function cameraJpeg(width: number, height: number, orientation?: number): Uint8Array {
  const segment = (marker: number, body: number[]) => [
    0xff,
    marker,
    (body.length + 2) >> 8,
    (body.length + 2) & 255,
    ...body,
  ];
  const exif =
    orientation === undefined
      ? []
      : segment(0xe1, [
          ...Buffer.from("Exif\0\0", "latin1"),
          ...[0x4d, 0x4d, 0x00, 0x2a, 0x00, 0x00, 0x00, 0x08],
          ...[0x00, 0x01, 0x01, 0x12, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, orientation, 0x00, 0x00],
          ...[0x00, 0x00, 0x00, 0x00],
        ]);
  const oneCode = (table: number) => [table, 1, ...new Array<number>(15).fill(0), 0];
  const blocks = Math.ceil(width / 8) * Math.ceil(height / 8);
  return Uint8Array.from([
    0xff,
    0xd8,
    ...exif,
    ...segment(0xdb, [0, ...new Array<number>(64).fill(1)]),
    ...segment(0xc0, [8, height >> 8, height & 255, width >> 8, width & 255, 1, 1, 0x11, 0]),
    ...segment(0xc4, [...oneCode(0x00), ...oneCode(0x10)]),
    ...segment(0xda, [1, 1, 0x00, 0, 63, 0]),
    ...new Array<number>(Math.ceil(blocks / 4)).fill(0),
    0xff,
    0xd9,
  ]);
}

/** The box every image of each page covers, from the page's decoded drawing operators. */
function imageBoxes(bytes: Uint8Array): { width: number; height: number }[][] {
  const dir = mkdtempSync(join(workFolder, "mappe-"));
  writeFileSync(join(dir, "in.pdf"), bytes);
  execFileSync("qpdf", ["--qdf", "--object-streams=disable", join(dir, "in.pdf"), join(dir, "out.pdf")]);
  const raw = readFileSync(join(dir, "out.pdf"), "latin1");
  const streams = new Map<number, string>();
  for (const part of raw.split("%% Contents for page ").slice(1)) {
    const page = Number.parseInt(part, 10);
    streams.set(page, (streams.get(page) ?? "") + part);
  }
  const pages = (raw.match(/%% Page \d+\n/g) ?? []).length;
  return Array.from({ length: pages }, (_, index) => {
    const boxes: { width: number; height: number }[] = [];
    let matrix = [1, 0, 0, 1, 0, 0];
    for (const token of (streams.get(index + 1) ?? "").matchAll(/([-\d. ]+) cm\n|\/(\S+) Do\n|^(q|Q)$/gm)) {
      if (token[3] === "q") matrix = [1, 0, 0, 1, 0, 0];
      else if (token[1]) {
        const [a, b, c, d, e, f] = token[1].trim().split(/\s+/).map(Number);
        const [A, B, C, D, E, F] = matrix;
        matrix = [a * A + b * C, a * B + b * D, c * A + d * C, c * B + d * D, e * A + f * C + E, e * B + f * D + F];
      } else if (token[2]?.startsWith("Image")) {
        const [a, b, c, d] = matrix;
        boxes.push({ width: Math.abs(a) + Math.abs(c), height: Math.abs(b) + Math.abs(d) });
      }
    }
    return boxes;
  });
}

describe("stored PDFs cut short", () => {
  it("adds the pages a cut PDF still holds and says it is cut, a missing statement page named", async () => {
    const texts = ["Auszug Seite eins", "Auszug Seite zwei", "Auszug Seite drei"];
    // Written without object streams, as scanners and banks do: each object stands on its own.
    const whole = await textPdf(texts, { useObjectStreams: false });
    const half = whole.slice(0, Math.floor(whole.length / 2));
    const fixture: Fixture = {
      files: {
        st: { file: stored("st", "auszug.pdf", "application/pdf"), bytes: half, texts },
        tail: { file: stored("tail", "rechnung.pdf", "application/pdf"), bytes: whole.slice(0, whole.length - 40) },
        half: { file: stored("half", "beleg.pdf", "application/pdf"), bytes: half },
      },
    };
    const bookings = [booking("b", "2026-03", -10, { statementAttachmentId: "st", statementPage: 3 })];
    const receipts = ["tail", "half"].map((id) =>
      receipt(`R-${id}`, "2026-03", 5, {
        status: "checked",
        invoiceNumber: `R-${id}`,
        attachmentId: id,
        bankAllocations: [allocation("b", 5)],
      }),
    );
    const { pages, check } = inspect(await buildPrintFolder(input(fixture, bookings, receipts), services(fixture)));
    expect(check).toContain("No syntax or stream encoding errors found");
    const flat = pages.map((text) => text.replace(/\s+/g, " "));
    const cut = "Die PDF-Datei ist unvollständig (abgeschnitten)";
    // The statement's pages of the plan, each named; page 1 has lost its content stream.
    for (const [page, reason] of [
      "Seite 1 ist darin nicht vollständig.",
      "Seite 2 fehlt darin.",
      "Seite 3 fehlt darin.",
    ].entries())
      expect(flat.find((text) => text.includes(`auszug.pdf · Seite ${page + 1}`))).toContain(`${cut}; ${reason}`);
    // Only "%%EOF" and the cross reference lost: every page kept, then the note.
    const tail = flat.findIndex((text) => text.includes("R-tail"));
    expect(flat.slice(tail, tail + 4).map((text) => text.match(/Auszug Seite \S+/)?.[0])).toEqual([
      "Auszug Seite eins",
      "Auszug Seite zwei",
      "Auszug Seite drei",
      undefined,
    ]);
    expect(flat[tail + 3]).toContain(`${cut}; übernommen sind ihre 3 lesbaren Seiten.`);
    expect(flat.find((text) => text.includes("R-half"))).toContain(`${cut}; Seite 1 ist darin nicht vollständig.`);
  });
});

describe("any mix of stored files", () => {
  it("builds the folder with each receipt's file shown or named in German on its page", async () => {
    const pdfOf = (id: string) => textPdf([`Inhalt ${id}`], { useObjectStreams: id.length % 2 === 0 });
    const kinds: Record<string, (id: string) => Promise<Uint8Array>> = {
      pdf: pdfOf,
      cutPdf: async (id) => (await pdfOf(id)).slice(0, -40),
      halfPdf: async (id) => {
        const bytes = await pdfOf(id);
        return bytes.slice(0, bytes.length / 2);
      },
      jpeg: async () => cameraJpeg(120, 90, 6),
      png: async () => onePixelPng,
      webp: async () => Buffer.from("RIFF\x1a\x00\x00\x00WEBPVP8 ", "latin1"),
      empty: async () => new Uint8Array(),
      noise: async () => Uint8Array.from({ length: 64 }, (_, index) => (index * 37) % 256),
    };
    const names: [string, string][] = [
      ["beleg.pdf", "application/pdf"],
      ["foto.jpg", "image/jpeg"],
      ["scan.png", "image/png"],
      ["bild.webp", "image/webp"],
      ["datei", ""],
    ];
    await fc.assert(
      fc.asyncProperty(
        fc.array(fc.tuple(fc.constantFrom(...Object.keys(kinds)), fc.constantFrom(...names)), {
          minLength: 1,
          maxLength: 6,
        }),
        async (entries) => {
          const files: Record<string, { name: string; mime: string; bytes: Uint8Array }> = {};
          for (const [index, [kind, [name, mime]]] of entries.entries())
            files[`f${index}${kind}`] = { name, mime, bytes: await kinds[kind](`f${index}${kind}`) };
          const bytes = await receiptsBehindOneBooking(files);
          const { pages, check } = inspect(bytes);
          expect(check).toContain("No syntax or stream encoding errors found");
          const images = imageBoxes(bytes);
          const texts = pages.map((text) => text.replace(/\s+/g, " "));
          for (const id of Object.keys(files)) {
            const at = texts.findIndex((text) => text.includes(`R-${id} `));
            expect(at, id).toBeGreaterThan(0);
            const shown = texts[at].includes(`Inhalt ${id}`) || images[at].length > 0;
            const named =
              /Originaldatei konnte nicht eingefügt werden: |Dateityp wird in der PDF-Druckmappe nicht unterstützt\./.test(
                texts[at],
              );
            expect(shown || named, `${id}: ${texts[at]}`).toBe(true);
          }
          expect(texts.join(" ")).not.toMatch(/Expected instance|Failed to parse|Cannot read|undefined/);
        },
      ),
      { numRuns: 12 },
    );
    // Each run starts qpdf and pdftotext: about 5 s for all on two idle cores, sized for loaded ones.
  }, 120_000);
});

describe("stored images and files whose name says otherwise", () => {
  it("shows a camera photo upright by its EXIF orientation", async () => {
    // A portrait receipt photographed with the phone held upright: stored 400 × 300, turned by EXIF.
    const photos = [
      { id: "plain", orientation: undefined, portrait: false },
      { id: "upright", orientation: 1, portrait: false },
      { id: "turned6", orientation: 6, portrait: true },
      { id: "turned8", orientation: 8, portrait: true },
      { id: "turned3", orientation: 3, portrait: false },
    ];
    const files = Object.fromEntries(
      photos.map(({ id, orientation }) => [
        id,
        { name: `${id}.jpg`, mime: "image/jpeg", bytes: cameraJpeg(400, 300, orientation) },
      ]),
    );
    const bytes = await receiptsBehindOneBooking(files);
    const texts = inspect(bytes).pages.map((text) => text.replace(/\s+/g, " "));
    const pages = imageBoxes(bytes);
    for (const { id, portrait } of photos) {
      const index = texts.findIndex((text) => text.includes(`R-${id} `));
      const [box] = pages[index] ?? [];
      expect({ id, portrait: box && box.height > box.width }).toEqual({ id, portrait });
      expect(box.width).toBeLessThanOrEqual(595.2);
      expect(box.height).toBeLessThanOrEqual(841.8);
    }
  });

  it("files every page of a statement PDF saved under an image's name", async () => {
    const texts = ["Kontoauszug Seite eins", "Kontoauszug Seite zwei", "Kontoauszug Seite drei"];
    const fixture: Fixture = {
      files: { st: { file: stored("st", "auszug.jpg", "image/jpeg"), bytes: await textPdf(texts), texts } },
    };
    const bookings = [booking("b", "2026-03", -10, { statementAttachmentId: "st", statementPage: 1 })];
    const { pages } = inspect(await buildPrintFolder(input(fixture, bookings, []), services(fixture)));
    const shown = texts.map((text) => pages.findIndex((page) => page.includes(text)));
    expect(
      shown.every((index, at) => index > (shown[at - 1] ?? 1)),
      shown.join(", "),
    ).toBe(true);
  });

  it("reads an orientation from any camera JPEG head without failing, and its kind from the bytes", () => {
    fc.assert(
      fc.property(
        fc.integer({ min: 1, max: 8 }),
        fc.integer({ min: 0, max: 80 }),
        fc.uint8Array({ maxLength: 40 }),
        (orientation, cut, noise) => {
          const whole = cameraJpeg(64, 48, orientation);
          const expected = { 3: 2, 4: 2, 5: 1, 6: 1, 7: 3, 8: 3 }[orientation] ?? 0;
          expect(jpegQuarterTurns(whole)).toBe(expected);
          expect(contentKind(whole)).toBe("jpeg");
          // Cut anywhere and followed by noise: an answer of 0 to 3, never a failure.
          const damaged = Uint8Array.from([...whole.slice(0, cut), ...noise]);
          expect([0, 1, 2, 3]).toContain(jpegQuarterTurns(damaged));
        },
      ),
    );
  });

  it("adds a file by what its bytes are, whatever its name or type says", async () => {
    const pdfBytes = await textPdf(["Rechnung 4711 als PDF"]);
    const files = {
      jpegAsPdf: { name: "scan.pdf", mime: "application/pdf", bytes: cameraJpeg(300, 400) },
      pdfAsJpeg: { name: "rechnung.jpg", mime: "image/jpeg", bytes: pdfBytes },
      pngAsJpeg: { name: "quittung.jpg", mime: "image/jpeg", bytes: onePixelPng },
      gifAsPng: { name: "quittung.png", mime: "image/png", bytes: Buffer.from("GIF89a\x01\x00\x01\x00", "latin1") },
      emptyJpeg: { name: "leer.jpg", mime: "image/jpeg", bytes: new Uint8Array() },
    };
    const bytes = await receiptsBehindOneBooking(files);
    const texts = inspect(bytes).pages.map((text) => text.replace(/\s+/g, " "));
    const pages = imageBoxes(bytes);
    const failed = "Originaldatei konnte nicht eingefügt werden: ";
    const pageOf = (id: string) => texts.findIndex((text) => text.includes(`R-${id} `));
    for (const id of ["jpegAsPdf", "pngAsJpeg"]) {
      expect(texts[pageOf(id)], id).not.toContain(failed);
      expect(pages[pageOf(id)], id).toHaveLength(1);
    }
    expect(texts[pageOf("pdfAsJpeg")]).toContain("Rechnung 4711 als PDF");
    expect(texts[pageOf("gifAsPng")]).toContain(`${failed}Bildformat wird für PDF-Export nicht unterstützt.`);
    expect(texts[pageOf("emptyJpeg")]).toContain(`${failed}Die Datei ist leer (0 Byte).`);
  });
});
