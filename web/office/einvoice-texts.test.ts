import { execFileSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { formatAmountText } from "../accounting/money";
import {
  validatorSkipped,
  interFontFiles,
  pdfText,
  srgbProfile,
  validateEInvoices,
  writeTemp,
  type EInvoiceToCheck,
} from "../documents/document-test-support";
import { createFacturXCreditNote, createFacturXInvoice } from "../documents/facturx-writer";
import { renderCreditNotePdf, renderInvoicePdf } from "../documents/pdf-layouts";
import { PdfCharacterError } from "../documents/pdf-painter";
import type { SenderProfile } from "../documents/sender-profile";
import { forbiddenXmlCharacters } from "../documents/xrechnung-checks";
import { germanCustomer, germanSender, invoiceWith } from "../documents/xrechnung-fixtures";
import { buildXRechnungCreditNote, buildXRechnungInvoice } from "../documents/xrechnung-writer";
import { creditNoteInvoice } from "../invoicing/open-amounts";
import type { Customer, Invoice, InvoiceItem } from "../invoicing/records";
import { invoiceAmounts, type InvoiceAmounts } from "../invoicing/totals";

// Invoices and credit notes with the texts people type (markup characters, emoji, right-to-left
// and Cyrillic script, pasted control characters, long descriptions), odd quantities and cents,
// customers abroad and a small business without VAT id, written as the invoices view writes
// them: every file passes the official rules, keeps its texts, and states the totals module's
// figures in the UBL, in the Factur-X CII and on the PDF page.

const seed = Number(process.env.ZANTOR_SAMPLE_SEED);

const texts = fc.constantFrom(
  "Wartung & Prüfung <Heizung> \"Typ A\" 'B'",
  "Übernachtung 🏨 inkl. Frühstück ☕",
  "ייעוץ טכני – Beratung (עברית)",
  "استشارة – Beratung",
  "Монтаж оборудования, Москва",
  "Ελληνικά: Συντήρηση",
  "Zeile eins\nZeile zwei\tmit Tab",
  "Aus Word kopiert\u000b mit\u0007 Steuerzeichen\u0000",
  "Kabel NYM-J 3×1,5 mm² – 50 m",
  `Langtext ${"Montage und Inbetriebnahme der Lüftungsanlage, ".repeat(12)}Ende`,
  "  führende und folgende Leerzeichen  ",
);

const items = fc
  .array(
    fc.record({
      description: texts,
      quantity: fc.integer({ min: 1, max: 9_999_999 }).map((tenThousandths) => tenThousandths / 10_000),
      unitPrice: fc.integer({ min: 1, max: 250_000_000 }).map((tenThousandths) => tenThousandths / 10_000),
      rate: fc.nat(3),
    }),
    { minLength: 1, maxLength: 25 },
  )
  .map((entries) => entries.map((entry, index) => ({ ...entry, id: `t-${index + 1}` })));

const abroad: Customer[] = [
  {
    ...germanCustomer,
    id: "fr",
    companyName: "Dupont & Fils <SARL>",
    street: "12 rue de l'Église",
    postalCode: "75004",
    city: "Paris",
    country: "FR",
    vatId: "FR40303265045",
    buyerReference: "",
  },
  {
    ...germanCustomer,
    id: "ua",
    companyName: "ТОВ «Сонячна Енергія»",
    street: "вул. Хрещатик 22",
    postalCode: "01001",
    city: "Київ",
    country: "Ukraine",
    vatId: undefined,
  },
  {
    ...germanCustomer,
    id: "il",
    companyName: "חברת אור בע״מ",
    street: "Herzl 5",
    postalCode: "6100000",
    city: "Tel Aviv",
    country: "IL",
    vatId: undefined,
  },
  germanCustomer,
];

const smallBusiness: SenderProfile = { ...germanSender, name: "Atelier Ünal", vatId: "", taxNumber: "21/815/08150" };
const austrian: SenderProfile = {
  ...germanSender,
  name: "Huber & Söhne e.U.",
  city: "Graz",
  postalCode: "8010",
  country: "AT",
  vatId: "ATU99999999",
  iban: "AT61 1904 3002 3457 3201",
};
const issuers: { sender: SenderProfile; rates: readonly number[] }[] = [
  { sender: germanSender, rates: [19, 7, 0, 19] },
  { sender: smallBusiness, rates: [0, 0, 0, 0] },
  { sender: austrian, rates: [20, 13, 10, 0] },
];

interface Sample {
  name: string;
  invoice: Invoice;
  customer: Customer;
  sender: SenderProfile;
  credit: boolean;
}

function samples(count: number): Sample[] {
  const arbitrary = fc.record({
    items,
    issuer: fc.nat(issuers.length - 1),
    customer: fc.nat(abroad.length - 1),
    credit: fc.boolean(),
    note: texts,
    creditShare: fc.integer({ min: 1, max: 100 }),
  });
  return fc.sample(arbitrary, { seed, numRuns: count }).map((entry, index) => {
    const { sender, rates } = issuers[entry.issuer];
    const lines: InvoiceItem[] = entry.items.map(({ id, description, quantity, unitPrice, rate }) => ({
      id,
      description,
      quantity,
      unitPrice,
      vatRate: rates[rate],
    }));
    const customer = abroad[entry.customer];
    let invoice = invoiceWith(lines, {
      id: `txt-${index + 1}`,
      invoiceNumber: `RE/2026-${index + 1}`,
      customerId: customer.id,
      note: entry.note,
    });
    if (entry.credit) {
      const group = invoiceAmounts(invoice.items).groups[0];
      const typed = Math.max(1, Math.floor((Math.round((group.basis + group.vat) * 100) * entry.creditShare) / 100));
      invoice = creditNoteInvoice(invoice, {
        gross: formatAmountText(typed / 100),
        vatRate: String(group.rate),
        reason: fc.sample(texts, { seed: seed + index, numRuns: 1 })[0],
      });
    }
    return { name: `text-${index + 1}`, invoice, customer, sender, credit: entry.credit };
  });
}

const decoded = (text: string) =>
  text
    .replace(/&lt;/g, "<")
    .replace(/&gt;/g, ">")
    .replace(/&quot;/g, '"')
    .replace(/&apos;/g, "'")
    .replace(/&amp;/g, "&");

const values = (xml: string, element: string) =>
  [...xml.matchAll(new RegExp(`<${element}(?: [^>]*)?>([^<]*)</${element}>`, "g"))].map((match) => match[1]);

/** The UBL states the totals module's figures: totals, one subtotal per rate, each line's amount. */
function expectUblFigures(xml: string, amounts: InvoiceAmounts, label: string) {
  const total = (element: string) => values(xml, `cbc:${element}`)[0];
  expect(total("LineExtensionAmount"), label).toBe(amounts.net.toFixed(2));
  expect(total("TaxExclusiveAmount"), label).toBe(amounts.net.toFixed(2));
  expect(total("TaxInclusiveAmount"), label).toBe(amounts.gross.toFixed(2));
  expect(total("PayableAmount"), label).toBe(amounts.gross.toFixed(2));
  expect(values(xml, "cbc:TaxAmount")[0], label).toBe(amounts.vat.toFixed(2));
  const subtotals = [...xml.matchAll(/<cac:TaxSubtotal>([\s\S]*?)<\/cac:TaxSubtotal>/g)].map(([, body]) => [
    Number(values(body, "cbc:Percent")[0]),
    values(body, "cbc:TaxableAmount")[0],
    values(body, "cbc:TaxAmount")[0],
  ]);
  expect(subtotals, label).toEqual(amounts.groups.map((g) => [g.rate, g.basis.toFixed(2), g.vat.toFixed(2)]));
  const lines = [...xml.matchAll(/<cac:(?:Invoice|CreditNote)Line>([\s\S]*?)<\/cac:(?:Invoice|CreditNote)Line>/g)];
  expect(
    lines.map(([, body]) => values(body, "cbc:LineExtensionAmount")[0]),
    label,
  ).toEqual(amounts.lines.map((line) => line.toFixed(2)));
}

function expectCiiFigures(cii: string, amounts: InvoiceAmounts, label: string) {
  const summation =
    /<ram:SpecifiedTradeSettlementHeaderMonetarySummation>([\s\S]*?)<\/ram:SpecifiedTradeSettlementHeaderMonetarySummation>/.exec(
      cii,
    )?.[1] ?? "";
  const total = (element: string) => values(summation, `ram:${element}`)[0];
  expect(total("LineTotalAmount"), label).toBe(amounts.net.toFixed(2));
  expect(total("TaxBasisTotalAmount"), label).toBe(amounts.net.toFixed(2));
  expect(total("TaxTotalAmount"), label).toBe(amounts.vat.toFixed(2));
  expect(total("GrandTotalAmount"), label).toBe(amounts.gross.toFixed(2));
  expect(total("DuePayableAmount"), label).toBe(amounts.gross.toFixed(2));
  const taxes = [...cii.matchAll(/<ram:ApplicableTradeTax>([\s\S]*?)<\/ram:ApplicableTradeTax>/g)]
    .map(([, body]) => body)
    .filter((body) => body.includes("<ram:CalculatedAmount>"))
    .map((body) => [
      Number(values(body, "ram:RateApplicablePercent")[0]),
      values(body, "ram:BasisAmount")[0],
      values(body, "ram:CalculatedAmount")[0],
    ])
    .sort((a, b) => Number(b[0]) - Number(a[0]));
  expect(taxes, label).toEqual(amounts.groups.map((g) => [g.rate, g.basis.toFixed(2), g.vat.toFixed(2)]));
}

const germanMoney = (amount: number) => {
  const [whole, cents] = Math.abs(amount).toFixed(2).split(".");
  return `${amount < 0 ? "-" : ""}${whole.replace(/\B(?=(\d{3})+(?!\d))/g, ".")},${cents}`;
};

function attachment(pdf: Uint8Array): string {
  const path = writeTemp(pdf, "pdf");
  const out = writeTemp(new Uint8Array(), "xml");
  execFileSync("pdfdetach", ["-save", "1", "-o", out, path]);
  return readFileSync(out, "utf8");
}

describe("e-invoices of invoices with any text", () => {
  it.skipIf(validatorSkipped)(
    "pass the official rules, keep their texts and state the totals module's figures in XML and PDF",
    async () => {
      const fontFiles = interFontFiles();
      const iccProfileBytes = srgbProfile();
      const documents: EInvoiceToCheck[] = [];
      for (const { name, invoice, customer, sender, credit } of samples(20)) {
        const label = `${name} (seed ${seed})`;
        const amounts = invoiceAmounts(invoice.items);
        const ubl = credit
          ? buildXRechnungCreditNote(invoice, customer, sender, {
              creditNoteNumber: `GS/${invoice.invoiceNumber}`,
              issueDate: "2026-04-10",
              reason: invoice.items[0].description,
            })
          : buildXRechnungInvoice(invoice, customer, sender);
        expect(ubl.ok, `${label}: ${JSON.stringify(ubl.issues)}`).toBe(true);
        expectUblFigures(ubl.xml, amounts, label);
        // Every text is kept as typed, less the characters XML cannot hold.
        const names = values(ubl.xml, "cbc:Name").map(decoded);
        for (const item of invoice.items)
          expect(names, label).toContain(item.description.replace(forbiddenXmlCharacters, "").trim());
        expect(values(ubl.xml, "cbc:RegistrationName").map(decoded), label).toContain(customer.companyName);
        documents.push({ name: `${name}-ubl`, xml: ubl.xml, xrechnung: true });

        // A character the PDF's fonts lack is refused by name; the XML of such a document still is
        // what the view writes, here embedded in the page of the same figures in printable texts.
        const draw = (shown: Invoice, to = customer) =>
          credit
            ? renderCreditNotePdf(shown, to, sender, `GS/${invoice.invoiceNumber}`, {
                fontFiles,
                mode: "hybrid-credit-note",
                issueDate: "2026-04-10",
              })
            : renderInvoicePdf(shown, to, sender, { fontFiles, mode: "hybrid-einvoice" });
        let readablePdfBytes: Uint8Array;
        try {
          readablePdfBytes = await draw(invoice);
        } catch (error) {
          expect(error, label).toBeInstanceOf(PdfCharacterError);
          expect(String(error), label).toMatch(/ist in der Schrift des PDF-Dokuments nicht enthalten/);
          const printable = (text: string) =>
            text.replace(/[^\s\u0020-\u024f\u0370-\u03ff\u0400-\u04ff\u2013\u2014\u2018-\u201e\u20ac]/gu, "?");
          readablePdfBytes = await draw(
            {
              ...invoice,
              note: printable(invoice.note),
              items: invoice.items.map((item) => ({ ...item, description: printable(item.description) })),
            },
            { ...customer, companyName: printable(customer.companyName) },
          );
        }
        const common = { invoice, customer, sender, iccProfileBytes, readablePdfBytes };
        const made = credit
          ? await createFacturXCreditNote({
              ...common,
              creditNoteNumber: `GS/${invoice.invoiceNumber}`,
              issueDate: "2026-04-10",
              reason: "Korrektur",
              originalInvoiceNumber: invoice.invoiceNumber,
              originalInvoiceDate: invoice.invoiceDate,
            })
          : await createFacturXInvoice(common);
        const cii = attachment(made.pdf);
        expectCiiFigures(cii, amounts, label);
        const page = pdfText(made.pdf).replace(/[\s\u00a0]+/g, " ");
        // The page states net, gross and each rate's basis and VAT.
        for (const figure of [
          amounts.net,
          amounts.gross,
          ...amounts.groups.flatMap((group) => [group.basis, group.vat]),
        ])
          expect(page, `${label}: ${figure}`).toContain(`${germanMoney(figure)} €`);
        documents.push({ name: `${name}-cii`, xml: cii, xrechnung: false });
      }
      const findings = validateEInvoices(documents);
      expect(
        [...findings].filter(([, list]) => list.length > 0),
        `seed ${seed}`,
      ).toEqual([]);
    },
    600_000,
  );
});
