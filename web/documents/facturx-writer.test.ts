import { readFileSync } from "node:fs";
import { PDFArray, PDFDocument, PDFHexString, PDFName, PDFString } from "pdf-lib";
import { afterEach, describe, expect, it, vi } from "vitest";
import {
  interFontFiles,
  run,
  srgbProfile,
  uncompressedPdf,
  validateEInvoices,
  validatorSkipped,
  writeTemp,
  type EInvoiceToCheck,
} from "./document-test-support";
import { FacturXFontError, pdfFileIdentifier } from "./facturx-pdfa";
import {
  createFacturXCreditNote,
  createFacturXCreditNoteCancellation,
  createFacturXInvoice,
  LocalFacturXValidationError,
  loadSrgbIccProfile,
} from "./facturx-writer";
import { renderCreditNotePdf, renderInvoicePdf } from "./pdf-layouts";
import { germanCustomer, germanSender, invoiceWith, item } from "./xrechnung-fixtures";

const fontFiles = interFontFiles();
const iccProfileBytes = srgbProfile();
const latin1 = (bytes: Uint8Array) => new TextDecoder("latin1").decode(bytes);

function extractAttachment(pdf: Uint8Array): { list: string; bytes: Uint8Array } {
  const path = writeTemp(pdf, "pdf");
  const list = run("pdfdetach", ["-list", path]).output;
  const target = writeTemp(new Uint8Array(), "xml");
  expect(run("pdfdetach", ["-save", "1", "-o", target, path]).status).toBe(0);
  return { list, bytes: readFileSync(target) };
}

// The attached XML of each document, checked by the official rules in one run at the end of the
// file (one Java start per rule set, not one per document).
const attached: EInvoiceToCheck[] = [];
function validateLater(name: string, xml: Uint8Array): void {
  attached.push({ name, xml: new TextDecoder().decode(xml), xrechnung: false });
}

function xmpPacket(pdf: Uint8Array): string {
  const text = new TextDecoder().decode(pdf);
  const start = text.indexOf("<?xpacket begin=");
  const end = text.indexOf('<?xpacket end="w"?>');
  expect(start).toBeGreaterThan(0);
  return text.slice(start, end + '<?xpacket end="w"?>'.length);
}

const mixedInvoice = invoiceWith(
  [item("a", "Beratung", 2, 10.07 / 1.19, 19), item("b", "Fachbuch", 1, 24.3, 7), item("c", "Porto", 1, 1.6, 0)],
  { note: "nur intern" },
);

describe("Factur-X hybrid PDF", { timeout: 120_000 }, () => {
  it("turns the visible invoice into a PDF/A-3B file with the XML attached", async () => {
    const sender = { ...germanSender, name: "Lindenkamp & Söhne <Design>" };
    const visible = await renderInvoicePdf(mixedInvoice, germanCustomer, sender, {
      mode: "hybrid-einvoice",
      fontFiles,
    });
    const result = await createFacturXInvoice({
      readablePdfBytes: visible,
      invoice: mixedInvoice,
      customer: germanCustomer,
      sender,
      iccProfileBytes,
    });
    expect(result.attachmentName).toBe("factur-x.xml");
    expect(result.issues).toEqual([]);
    const { pdf } = result;
    const path = writeTemp(pdf, "pdf");

    const attachment = extractAttachment(pdf);
    expect(attachment.list).toMatch(/1 embedded files\n1: factur-x\.xml/);
    expect(Buffer.from(attachment.bytes).equals(Buffer.from(result.xml, "utf8"))).toBe(true);
    validateLater("invoice", attachment.bytes);

    const fonts = run("pdffonts", [path]).output.split("\n").slice(2).filter(Boolean);
    expect(fonts.length).toBeGreaterThanOrEqual(2);
    for (const line of fonts) expect(line).toMatch(/^\S+\s+CID TrueType\s+Identity-H\s+yes /);
    const check = run("qpdf", ["--check", path]);
    expect(check.status).toBe(0);
    expect(check.output).toContain("No syntax or stream encoding errors");

    const info = run("pdfinfo", [path]).output;
    expect(info).toMatch(/^Title:\s+E-Rechnung RE-2026-001$/m);
    expect(info).toMatch(/^Author:\s+Lindenkamp & Söhne <Design>$/m);
    expect(info).toMatch(/^Subject:\s+ZUGFeRD \/ Factur-X E-Rechnung$/m);
    expect(info).toMatch(/^Creator:\s+ZANTOR$/m);
    expect(info).toMatch(/^Producer:\s+ZANTOR \/ pdf-lib$/m);

    // Classic cross-reference table, no object or cross-reference streams.
    const raw = latin1(pdf);
    expect(raw).toMatch(/\nxref\n0 \d+\n0000000000 65535 f \n/);
    expect(raw).not.toMatch(/\/Type \/(ObjStm|XRef)/);
    const id = /\/ID \[ <([0-9a-f]{32})> <([0-9a-f]{32})> \]/.exec(raw);
    expect(id?.[1]).toBe(id?.[2]);
    // The identifier ends in the length of the file saved before the identifier was added.
    const firstLength = parseInt(id![1].slice(16), 16);
    expect(pdf.length - firstLength).toBeGreaterThan(70);
    expect(pdf.length - firstLength).toBeLessThan(100);

    const structure = uncompressedPdf(pdf);
    expect(structure).toMatch(/\/AF \[\s+\d+ 0 R\s+\]/);
    expect(structure).toContain("/AFRelationship /Alternative");
    expect(structure).toContain("/Subtype /text#2fxml");
    expect(structure).toContain("/Type /Filespec");
    expect(structure).toMatch(/\/S \/GTS_PDFA1/);
    expect(structure).toContain("/OutputConditionIdentifier (sRGB IEC61966-2.1)");
    expect(structure).toContain("/RegistryName (http://www.color.org)");
    expect(structure).toMatch(/\/N 3\b/);

    const xmp = xmpPacket(pdf);
    expect(xmp.startsWith('<?xpacket begin="\uFEFF" id="W5M0MpCehiHzreSzNTczkc9d"?>')).toBe(true);
    expect(run("xmllint", ["--noout", writeTemp(xmp, "xmp")]).status).toBe(0);
    expect(raw).toContain(
      `<<\n/Type /Metadata\n/Subtype /XML\n/Length ${new TextEncoder().encode(xmp).length}\n>>\nstream\n<?xpacket`,
    );
    expect(xmp).toContain("<pdfaid:part>3</pdfaid:part>");
    expect(xmp).toContain("<pdfaid:conformance>B</pdfaid:conformance>");
    expect(xmp).toContain('<rdf:li xml:lang="x-default">E-Rechnung RE-2026-001</rdf:li>');
    expect(xmp).toContain("<rdf:Seq><rdf:li>Lindenkamp &amp; Söhne &lt;Design&gt;</rdf:li></rdf:Seq>");
    expect(xmp).toContain("<pdf:Producer>ZANTOR / pdf-lib</pdf:Producer>");
    expect(xmp).toContain(
      "<pdfaSchema:namespaceURI>urn:factur-x:pdfa:CrossIndustryDocument:invoice:1p0#</pdfaSchema:namespaceURI>",
    );
    for (const name of ["DocumentFileName", "DocumentType", "ConformanceLevel", "Version"]) {
      expect(xmp).toContain(`<pdfaProperty:name>${name}</pdfaProperty:name>`);
    }
    expect(xmp).toContain("<fx:DocumentFileName>factur-x.xml</fx:DocumentFileName>");
    expect(xmp).toContain("<fx:DocumentType>INVOICE</fx:DocumentType>");
    expect(xmp).toContain("<fx:ConformanceLevel>EN 16931</fx:ConformanceLevel>");
    expect(xmp).toContain("<fx:Version>1.0</fx:Version>");
    const created = /<xmp:CreateDate>(.*?)<\/xmp:CreateDate>/.exec(xmp)?.[1];
    expect(created).toMatch(/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.000Z$/);
    expect(xmp).toContain(`<xmp:ModifyDate>${created}</xmp:ModifyDate>`);
    expect(info).toMatch(/^CreationDate:/m);
    expect(result.xml).not.toContain("nur intern");
  });

  it("keeps a 30-item invoice with Latin-extended names on several pages valid, embedded and whole", async () => {
    const sender = { ...germanSender, name: "Fliesen Yılmaz & Dvořák GmbH" };
    const customer = {
      ...germanCustomer,
      companyName: "Şahin Bau GmbH",
      contactName: "Łukasz Ærø",
      street: "Leopoldstraße 120",
      postalCode: "1020",
      city: "Wien",
      country: "Österreich",
      vatId: "ATU12345678",
    };
    const invoice = invoiceWith(
      Array.from({ length: 30 }, (_, index) =>
        item(`i${index}`, `Leistung ${index + 1} Bad Şahin`, index + 1, 10.07 / 1.19, index % 3 ? 19 : 7),
      ),
    );
    const visible = await renderInvoicePdf(invoice, customer, sender, { mode: "hybrid-einvoice", fontFiles });
    const { pdf, xml } = await createFacturXInvoice({
      readablePdfBytes: visible,
      invoice,
      customer,
      sender,
      iccProfileBytes,
    });
    const path = writeTemp(pdf, "pdf");
    validateLater("long-invoice", extractAttachment(pdf).bytes);
    expect(xml).toContain("<ram:LineOne>Leopoldstraße 120</ram:LineOne>");
    const check = run("qpdf", ["--check", path]);
    expect(check.status).toBe(0);
    expect(check.output).toContain("No syntax or stream encoding errors");
    const fonts = run("pdffonts", [path]).output.split("\n").slice(2).filter(Boolean);
    expect(fonts).toHaveLength(4);
    for (const line of fonts) expect(line).toMatch(/^\S+\s+CID TrueType\s+Identity-H\s+yes /);
    expect(Number(/^Pages:\s+(\d+)$/m.exec(run("pdfinfo", [path]).output)?.[1])).toBeGreaterThan(1);
    const text = run("pdftotext", ["-layout", path, "-"]).output;
    for (const name of [
      "Fliesen Yılmaz & Dvořák GmbH",
      "Şahin Bau GmbH",
      "Łukasz Ærø",
      "Österreich",
      "Leistung 30 Bad Şahin",
    ])
      expect(text).toContain(name);
  });

  it("writes credit notes and cancellations that refer to their original documents", async () => {
    const sender = { ...germanSender, vatId: undefined };
    const creditInvoice = invoiceWith([item("credit-note-item-qv-inv-1", "Preisnachlass", 1, 42.02, 19)]);
    const visible = await renderCreditNotePdf(creditInvoice, germanCustomer, sender, "GS-RE-2026-001", {
      mode: "hybrid-credit-note",
      issueDate: "2026-04-02",
      fontFiles,
    });
    const credit = await createFacturXCreditNote({
      readablePdfBytes: visible,
      invoice: creditInvoice,
      customer: germanCustomer,
      sender,
      iccProfileBytes,
      creditNoteNumber: "GS-RE-2026-001",
      issueDate: "2026-04-02",
      reason: "Preisnachlass",
      originalInvoiceNumber: "RE-2026-001",
      originalInvoiceDate: "2026-03-31",
    });
    const extracted = extractAttachment(credit.pdf).bytes;
    validateLater("credit-note", extracted);
    expect(credit.xml).toContain("<ram:TypeCode>381</ram:TypeCode>");
    expect(credit.xml).toContain("<ram:IncludedNote><ram:Content>Preisnachlass</ram:Content></ram:IncludedNote>");
    expect(credit.xml).toContain("<ram:Description>Gutschrift / Korrektur</ram:Description>");
    expect(credit.xml).toContain(
      "<ram:InvoiceReferencedDocument><ram:IssuerAssignedID>RE-2026-001</ram:IssuerAssignedID>",
    );
    expect(run("pdfinfo", [writeTemp(credit.pdf, "pdf")]).output).toMatch(/^Title:\s+E-Gutschrift GS-RE-2026-001$/m);

    const cancellation = await createFacturXCreditNote({
      readablePdfBytes: visible,
      invoice: mixedInvoice,
      customer: germanCustomer,
      sender,
      iccProfileBytes,
      creditNoteNumber: "ST-RE-2026-001",
      issueDate: "2026-04-05",
      reason: "Storno zur Rechnung RE-2026-001",
      originalInvoiceNumber: "RE-2026-001",
      originalInvoiceDate: "2026-03-31",
      documentLabel: "E-Stornorechnung",
    });
    expect(cancellation.xml).toContain("<ram:Description>Vollständige Stornierung</ram:Description>");
    expect(run("pdfinfo", [writeTemp(cancellation.pdf, "pdf")]).output).toMatch(
      /^Subject:\s+ZUGFeRD \/ Factur-X E-Stornorechnung$/m,
    );

    const reversal = await createFacturXCreditNoteCancellation({
      readablePdfBytes: visible,
      invoice: creditInvoice,
      customer: germanCustomer,
      sender,
      iccProfileBytes,
      cancellationNumber: "ST-GS-RE-2026-001",
      issueDate: "2026-04-09",
      reason: "Irrtum",
      originalCreditNoteNumber: "GS-RE-2026-001",
      originalCreditNoteDate: "2026-04-02",
    });
    expect(reversal.xml).toContain("<ram:ID>ST-GS-RE-2026-001</ram:ID><ram:TypeCode>380</ram:TypeCode>");
    expect(reversal.xml).toContain(
      "<ram:Description>Stornierung einer E-Gutschrift; keine Zahlung erforderlich</ram:Description>",
    );
    expect(reversal.xml).toContain(
      '<ram:IssuerAssignedID>GS-RE-2026-001</ram:IssuerAssignedID><ram:FormattedIssueDateTime><qdt:DateTimeString format="102">20260402</qdt:DateTimeString>',
    );
  });

  it("keeps an output intent and the first file identifier the visible PDF already has", async () => {
    const doc = await PDFDocument.load(
      await renderInvoicePdf(mixedInvoice, germanCustomer, germanSender, { fontFiles }),
    );
    const intent = doc.context.obj({
      Type: "OutputIntent",
      S: "GTS_PDFA1",
      OutputConditionIdentifier: PDFString.of("Eigenes Profil"),
    });
    doc.catalog.set(PDFName.of("OutputIntents"), doc.context.obj([doc.context.register(intent)]));
    const firstId = PDFHexString.of("00112233445566778899aabbccddeeff");
    doc.context.trailerInfo.ID = doc.context.obj([
      firstId,
      PDFHexString.of("ffeeddccbbaa99887766554433221100"),
    ]) as PDFArray;
    const visible = await doc.save();

    const { pdf } = await createFacturXInvoice({
      readablePdfBytes: visible,
      invoice: mixedInvoice,
      customer: germanCustomer,
      sender: germanSender,
      iccProfileBytes,
    });
    const structure = uncompressedPdf(pdf);
    expect(structure.match(/GTS_PDFA1/g)).toHaveLength(1);
    expect(structure).toContain("(Eigenes Profil)");
    expect(structure).not.toContain("sRGB IEC61966-2.1");
    const id = /\/ID \[ <([0-9a-f]{32})> <([0-9a-f]{32})> \]/.exec(latin1(pdf));
    expect(id?.[1]).toBe("00112233445566778899aabbccddeeff");
    expect(id?.[2]).not.toBe("ffeeddccbbaa99887766554433221100");
  });

  it("refuses a visible PDF with fonts that are not embedded", async () => {
    const visible = await renderInvoicePdf(mixedInvoice, germanCustomer, germanSender, {
      mode: "hybrid-einvoice",
      fontFiles: null,
    });
    const creation = createFacturXInvoice({
      readablePdfBytes: visible,
      invoice: mixedInvoice,
      customer: germanCustomer,
      sender: germanSender,
      iccProfileBytes,
    });
    await expect(creation).rejects.toBeInstanceOf(FacturXFontError);
    await expect(creation).rejects.toThrow(/^Die Schriften des Dokuments sind nicht eingebettet/);
  });

  it("issues the hybrid PDF to a private customer without e-mail, as §14 UStG and EN 16931 ask", async () => {
    const privateCustomer = {
      ...germanCustomer,
      companyName: "Ayşe Wiśniewska",
      contactName: "",
      email: "",
      buyerReference: "",
      vatId: "",
    };
    const sender = { ...germanSender, phone: "", email: "" };
    const visible = await renderInvoicePdf(mixedInvoice, privateCustomer, sender, {
      mode: "hybrid-einvoice",
      fontFiles,
    });
    const result = await createFacturXInvoice({
      readablePdfBytes: visible,
      invoice: mixedInvoice,
      customer: privateCustomer,
      sender,
      iccProfileBytes,
    });
    expect(result.issues.map((issue) => issue.severity)).toEqual(["warning"]);
    expect(result.xml).toContain("<ram:Name>Ayşe Wiśniewska</ram:Name>");
    validateLater("private-customer", extractAttachment(result.pdf).bytes);
  });

  it("raises the validation error with every issue when a check fails", async () => {
    const visible = await renderInvoicePdf(mixedInvoice, null, germanSender, { fontFiles });
    const creation = createFacturXInvoice({
      readablePdfBytes: visible,
      invoice: mixedInvoice,
      customer: { ...germanCustomer, street: " ", buyerReference: "" },
      sender: germanSender,
      iccProfileBytes,
    });
    const error = await creation.catch((caught: unknown) => caught);
    expect(error).toBeInstanceOf(LocalFacturXValidationError);
    const validation = error as LocalFacturXValidationError;
    expect(validation.name).toBe("LocalFacturXValidationError");
    expect(validation.issues.map((issue) => issue.severity)).toEqual(["error", "warning"]);
    expect(validation.message).toBe(
      "Straße des Kunden fehlt. Leitweg-ID/Buyer Reference fehlt. Für B2B wird der Kundenname als Referenz verwendet; für Behördenkunden echte Leitweg-ID eintragen.",
    );
  });

  it("computes the file identifier from two 32-bit hashes and the length", () => {
    expect(pdfFileIdentifier(new TextEncoder().encode("abc"))).toBe("1a47e90ba33a6c450000000000000003");
    expect(pdfFileIdentifier(new Uint8Array())).toBe("811c9dc5010001930000000000000000");
  });
});

describe("the attached XML of every document above", () => {
  it.skipIf(validatorSkipped)(
    "passes the EN 16931 rules with no fatal finding",
    () => {
      expect(attached.map((document) => document.name)).toEqual([
        "invoice",
        "long-invoice",
        "credit-note",
        "private-customer",
      ]);
      const findings = validateEInvoices(attached);
      for (const document of attached) expect(findings.get(document.name), document.name).toEqual([]);
    },
    240_000,
  );
});

describe("sRGB profile", () => {
  afterEach(() => vi.unstubAllGlobals());

  it("loads the profile from the page's origin", async () => {
    const fetch = vi.fn(async () => new Response(new Uint8Array([1, 2, 3])));
    vi.stubGlobal("fetch", fetch);
    expect(Array.from(await loadSrgbIccProfile())).toEqual([1, 2, 3]);
    expect(fetch).toHaveBeenCalledWith("/color/sRGB2014.icc");
  });

  it.each([
    ["an unsuccessful response", async () => new Response("", { status: 404 })],
    ["a failed request", async () => Promise.reject(new TypeError("offline"))],
  ])("reports %s in German", async (_label, answer) => {
    vi.stubGlobal("fetch", vi.fn(answer));
    await expect(loadSrgbIccProfile()).rejects.toThrow("sRGB-Farbprofil für PDF/A-3 konnte nicht geladen werden.");
  });
});
