import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import fc from "fast-check";
import { describe, expect, it } from "vitest";
import {
  einvoiceValidator,
  interFontFiles,
  pdfText,
  run,
  srgbProfile,
  validateEInvoices,
  validatorSkipped,
  writeTemp,
  type EInvoiceToCheck,
} from "../documents/document-test-support";
import { createFacturXCreditNote, createFacturXInvoice } from "../documents/facturx-writer";
import { buildFacturXXml } from "../documents/facturx-xml";
import { renderInvoiceCancellationPdf, renderInvoicePdf } from "../documents/pdf-layouts";
import { germanCustomer, germanSender, invoiceWith } from "../documents/xrechnung-fixtures";
import { buildXRechnungCreditNote, buildXRechnungInvoice } from "../documents/xrechnung-writer";
import type { SenderProfile } from "../documents/sender-profile";
import type { Customer, Invoice } from "../invoicing/records";
import { amountInCents, formatAmountText } from "../accounting/money";
import { creditNoteInvoice } from "../invoicing/open-amounts";
import { generatedItems, testCreditNote, testData } from "../invoicing/test-fixtures";
import { invoiceAmounts } from "../invoicing/totals";
import { creditNoteRefusal } from "./credit-notes-model";
import { cancellationXmlOptions } from "./invoice-outputs";

// Generated invoices as the module issues them, checked with the official rule sets: the UBL
// (XRechnung) of each and the CII of its Factur-X file or of its cancellation.

const customers: Customer[] = [
  germanCustomer,
  {
    ...germanCustomer,
    id: "at",
    companyName: "Alpen Handel GmbH",
    street: "Ringstraße 7/2",
    postalCode: "1010",
    city: "Wien",
    country: "Österreich",
    vatId: "ATU12345678",
    buyerReference: "",
  },
  {
    ...germanCustomer,
    id: "pl",
    companyName: "Zakład Stolarski Wiśniewski sp. z o.o.",
    street: "ul. Długa 15",
    postalCode: "80-827",
    city: "Gdańsk",
    country: "Polen",
    vatId: "PL5261040828",
  },
  {
    ...germanCustomer,
    id: "ch",
    companyName: "Bergbahnen Zürcher AG",
    street: "Bahnhofstrasse 1",
    postalCode: "8001",
    city: "Zürich",
    country: "Schweiz",
    vatId: undefined,
  },
  {
    ...germanCustomer,
    id: "tr",
    companyName: "Yıldız Tekstil A.Ş.",
    street: "Atatürk Cad. 12",
    postalCode: "34000",
    city: "İstanbul",
    country: "Türkei",
    vatId: undefined,
  },
];

// An Austrian business issues at its own rates.
const austrianSender: SenderProfile = {
  ...germanSender,
  name: "Tischlerei Huber e.U.",
  street: "Hauptplatz 3",
  postalCode: "8010",
  city: "Graz",
  country: "AT",
  vatId: "ATU99999999",
  taxNumber: "68 123/4567",
  iban: "AT61 1904 3002 3457 3201",
};

const seed = Number(process.env.ZANTOR_SAMPLE_SEED);

interface Sample {
  invoice: Invoice;
  customer: Customer;
  sender: SenderProfile;
  kind: "invoice" | "credit note" | "cancellation";
}

function samples(count: number, maxItems: number): Sample[] {
  const issuer = fc.oneof(
    fc.record({ sender: fc.constant(germanSender), items: generatedItems(maxItems) }),
    fc.record({ sender: fc.constant(austrianSender), items: generatedItems(maxItems, 5000, 20000, [0, 10, 13, 20]) }),
  );
  const arbitrary = fc.record({
    issuer,
    customer: fc.constantFrom(...customers),
    kind: fc.constantFrom("invoice", "credit note", "cancellation"),
    /** The share in percent of one rate's gross that a credit note credits. */
    creditShare: fc.integer({ min: 1, max: 100 }),
  });
  return fc.sample(arbitrary, { seed, numRuns: count }).map((entry, index) => {
    const number = `RE-2026-${String(index + 1).padStart(3, "0")}`;
    const invoice = invoiceWith(entry.issuer.items, {
      id: `gen-${index + 1}`,
      invoiceNumber: number,
      customerId: entry.customer.id,
    });
    const cancelled: Invoice = {
      ...invoice,
      status: "cancelled",
      cancellationNumber: `ST-2026-${String(index + 1).padStart(3, "0")}`,
      cancellationDate: "2026-04-15",
      cancellationReason: "Auftrag aufgehoben",
    };
    // A credit note credits part of one rate's gross, as typed in its dialog: of a rate the
    // invoice charged at least a cent at (else the invoice has nothing to credit and stays one).
    const group = invoiceAmounts(invoice.items).groups.find((at) => amountInCents(at.basis + at.vat) > 0);
    const kind = entry.kind === "credit note" && !group ? "invoice" : entry.kind;
    const groupCents = group ? amountInCents(group.basis + group.vat) : 0;
    const typed = Math.max(1, Math.floor((groupCents * entry.creditShare) / 100));
    const draft = { gross: formatAmountText(typed / 100), vatRate: String(group?.rate ?? 19), reason: "Nachlass" };
    const credited = creditNoteInvoice(invoice, draft);
    if (kind === "credit note") {
      const note = testCreditNote({ invoiceId: invoice.id, draft, status: "draft", issueDate: "2026-04-10" });
      expect(creditNoteRefusal(testData(), note, invoice), `case ${index + 1} (seed ${seed})`).toBeNull();
    }
    return {
      invoice: kind === "cancellation" ? cancelled : kind === "credit note" ? credited : invoice,
      customer: entry.customer,
      sender: entry.issuer.sender,
      kind: kind as Sample["kind"],
    };
  });
}

function attachment(pdf: Uint8Array): string {
  const path = writeTemp(pdf, "pdf");
  const out = writeTemp(new Uint8Array(), "xml");
  expect(execFileSync("pdfdetach", ["-list", path], { encoding: "utf8" })).toContain("factur-x.xml");
  execFileSync("pdfdetach", ["-save", "1", "-o", out, path]);
  return readFileSync(out, "utf8");
}

/** "1234.5678" in German form: "1.234,5678". */
function germanForm(plain: string): string {
  const [integer, fraction] = plain.split(".");
  return `${integer.replace(/\B(?=(\d{3})+(?!\d))/g, ".")},${fraction}`;
}

/** Every unit price, line, VAT per rate and gross of the embedded XML is printed on the page, with the sign the PDF gives them. */
function expectPdfShowsXmlFigures(text: string, cii: string, sign: string, name: string): void {
  const shown = text.replace(/[\s\u00a0]+/g, " ");
  const values = (element: string) =>
    [...cii.matchAll(new RegExp(`<ram:${element}(?: [^>]*)?>([^<]+)<`, "g"))].map((match) => match[1]);
  const figures = [
    ...values("ChargeAmount"),
    ...values("LineTotalAmount"),
    ...values("CalculatedAmount"),
    ...values("GrandTotalAmount"),
  ];
  for (const figure of figures) {
    const signed = sign && Number(figure) !== 0 ? `${sign}${germanForm(figure)}` : germanForm(figure);
    expect(shown, `${name}: ${figure}`).toContain(` ${signed} €`);
  }
}

describe("issued documents of generated invoices", () => {
  it.skipIf(validatorSkipped)(
    "pass the official e-invoice rules with no fatal finding: the UBL with the XRechnung rules, the CII of the Factur-X file",
    async () => {
      const fontFiles = interFontFiles();
      const iccProfileBytes = srgbProfile();
      const documents: EInvoiceToCheck[] = [];
      const cases = samples(100, 14);
      for (const [index, { invoice, customer, sender, kind }] of cases.entries()) {
        const name = `case-${index + 1}`;
        const ubl =
          kind === "invoice"
            ? buildXRechnungInvoice(invoice, customer, sender)
            : buildXRechnungCreditNote(invoice, customer, sender, {
                creditNoteNumber: `GS-${invoice.invoiceNumber}`,
                issueDate: "2026-04-10",
                reason: "Korrektur",
              });
        expect(
          ubl.issues.filter((issue) => issue.severity === "error"),
          `${name} (seed ${seed})`,
        ).toEqual([]);
        documents.push({ name: `${name}-ubl`, xml: ubl.xml, xrechnung: true });
        const options = kind === "cancellation" ? cancellationXmlOptions(invoice) : { typeCode: "380" };
        let cii = buildFacturXXml(invoice, customer, sender, options).xml ?? "";
        // Every fifth document is made as the Factur-X file and its attachment read back.
        if (index % 5 === 0) {
          if (kind === "cancellation") {
            const readable = await renderInvoiceCancellationPdf(invoice, customer, sender, { fontFiles });
            const made = await createFacturXCreditNote({
              readablePdfBytes: readable,
              invoice,
              customer,
              sender: sender,
              iccProfileBytes,
              creditNoteNumber: invoice.cancellationNumber,
              issueDate: invoice.cancellationDate,
              reason: invoice.cancellationReason,
              originalInvoiceNumber: invoice.invoiceNumber,
              originalInvoiceDate: invoice.invoiceDate,
              documentLabel: "E-Stornorechnung",
            });
            cii = attachment(made.pdf);
            expectPdfShowsXmlFigures(pdfText(made.pdf), cii, "-", `${name} (seed ${seed})`);
          } else {
            const readable = await renderInvoicePdf(invoice, customer, sender, {
              fontFiles,
              mode: "hybrid-einvoice",
            });
            const made = await createFacturXInvoice({
              readablePdfBytes: readable,
              invoice,
              customer,
              sender: sender,
              iccProfileBytes,
            });
            cii = attachment(made.pdf);
            expectPdfShowsXmlFigures(pdfText(made.pdf), cii, "", `${name} (seed ${seed})`);
          }
        }
        documents.push({ name: `${name}-cii`, xml: cii, xrechnung: false });
      }
      // A copy with one line amount off by a cent must be caught, or the check proves nothing.
      const control = documents[0].xml.replace(
        /(<cac:(?:Invoice|CreditNote)Line>[\s\S]*?<cbc:LineExtensionAmount currencyID="EUR">)(\d+)\.(\d\d)/,
        (_, head, euros, cents) => `${head}${euros}.${String((Number(cents) + 1) % 100).padStart(2, "0")}`,
      );
      documents.push({ name: "control", xml: control, xrechnung: true });
      const ciiControl = documents[1].xml.replace(
        /(<ram:SpecifiedTradeSettlementLineMonetarySummation><ram:LineTotalAmount>)(\d+)\.(\d\d)/,
        (_, head, euros, cents) => `${head}${euros}.${String((Number(cents) + 1) % 100).padStart(2, "0")}`,
      );
      documents.push({ name: "cii-control", xml: ciiControl, xrechnung: false });

      for (const document of documents)
        expect(document.xml, document.name).not.toMatch(/>-?\d+(?:\.\d+)?[eE][+-]?\d+</);
      const findings = validateEInvoices(documents);
      expect(findings.get("control")?.join(" ")).toMatch(/BR-CO-10/);
      expect(findings.get("cii-control")?.join(" ")).toMatch(/BR-CO-10/);
      findings.delete("control");
      findings.delete("cii-control");
      const failing = [...findings].filter(([, list]) => list.length > 0);
      expect(failing, `seed ${seed}`).toEqual([]);
      expect(findings.size).toBe(200);
      // The folder run answers as the validator itself does, here for the first UBL and CII file.
      for (const document of documents.slice(0, 2)) {
        const output = run(einvoiceValidator(), [
          writeTemp(document.xml, "xml"),
          ...(document.xrechnung ? ["--xrechnung"] : []),
        ]).output;
        expect(output.trim().split("\n").at(-1), `${document.name}: ${output}`).toMatch(/^0 fatal, /);
      }
    },
    600_000,
  );
});
