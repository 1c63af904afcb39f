import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { amountInCents, roundToCents } from "../accounting/money";
import type { Receipt } from "../accounting/records";
import { confirmedStatus, creditReceiptNote, splitLines, vatFitsRate } from "../accounting/receipt-figures";
import { computeVatSummary } from "../accounting/vat-summary";
import { readXRechnung } from "../documents/xrechnung-reader";
import { buildEInvoiceReceipt } from "./einvoice-receipt";
import { buildExtractedReceipt, buildUnreadableReceipt } from "./receipt-builders";
import { readReceiptFile } from "./receipt-reading";
import { textLayerRenderer } from "../extraction/test-pdfs";
import type { ReceiptReadingEnvironment } from "./reading-environment";
import { creditReadStart } from "../extraction/receipt-document-kind";

// Whatever a reading brings, a receipt counts for the input VAT (Kz 66) only when net + VAT is
// its gross for every rate, at a rate of the business's country, dated within its month;
// anything else stays open with a German reason on the receipt.

const march = { id: "2026-03", year: 2026, month: 3 };
const countries: Record<"DE" | "AT", readonly number[]> = { DE: [19, 7, 0], AT: [20, 13, 10, 0] };
const monthEnd = "2026-03-31";

const kz66 = (receipts: Receipt[]) => computeVatSummary(march.id, [], receipts).inputVat;

/** Why a receipt may not count, as the checks above state it; empty when it may. */
function breaches(receipt: Receipt, rates: readonly number[]): string[] {
  const found: string[] = [];
  const lines =
    receipt.vatRate === "mixed"
      ? splitLines(receipt.vatSplit)
      : [{ rate: receipt.vatRate, gross: receipt.grossAmount, net: receipt.netAmount, vat: receipt.vatAmount }];
  if (lines.length === 0) found.push("no rate lines");
  for (const line of lines) {
    if (typeof line.rate !== "number" || !rates.includes(line.rate)) found.push(`rate ${String(line.rate)}`);
    if (amountInCents(line.net + line.vat) !== amountInCents(line.gross)) found.push(`sum at ${line.rate}`);
    if (typeof line.rate === "number" && !vatFitsRate(line.net, line.vat, line.rate)) found.push(`VAT at ${line.rate}`);
  }
  const total = (key: "gross" | "net" | "vat") => roundToCents(lines.reduce((sum, line) => sum + line[key], 0));
  if (amountInCents(total("gross")) !== amountInCents(receipt.grossAmount)) found.push("split gross");
  if (amountInCents(total("vat")) !== amountInCents(receipt.vatAmount)) found.push("split VAT");
  if (!(receipt.invoiceDate <= monthEnd)) found.push("date after month");
  if (receipt.grossAmount === 0) found.push("gross 0");
  return found;
}

interface Part {
  percent: number;
  netCents: number;
  vatSkew: number;
}

interface Document {
  credit: boolean;
  prefix: string;
  date: string;
  currency: string;
  parts: Part[];
  grossSkew: number;
  /** A VAT total off the sum of the subtotals. */
  taxTotalSkew: number;
  prepaidCents: number;
  /** A discount on the whole document, below the sum of its lines. */
  allowanceCents: number;
  roundingCents: number;
}

const amount = (cents: number) => (cents / 100).toFixed(2);

/**
 * A UBL invoice or credit note with one tax subtotal per part, a discount on the whole and a
 * rounding of the amount due; skews make it disagree with itself.
 */
function ubl(doc: Document): string {
  const root = doc.credit ? "CreditNote" : "Invoice";
  const p = doc.prefix ? `${doc.prefix}:` : "";
  const cur = `currencyID="${doc.currency}"`;
  const taxed = doc.parts.map((part) => ({
    ...part,
    vatCents: Math.round((part.netCents * part.percent) / 100) + part.vatSkew,
  }));
  const net = taxed.reduce((sum, part) => sum + part.netCents, 0);
  const vat = taxed.reduce((sum, part) => sum + part.vatCents, 0);
  const gross = net + vat + doc.grossSkew;
  const subtotals = taxed
    .map(
      (part) =>
        `<${p}TaxSubtotal><${p}TaxableAmount ${cur}>${amount(part.netCents)}</${p}TaxableAmount>` +
        `<${p}TaxAmount ${cur}>${amount(part.vatCents)}</${p}TaxAmount><${p}TaxCategory><${p}ID>${part.percent === 0 ? "E" : "S"}</${p}ID>` +
        `<${p}Percent>${part.percent}</${p}Percent></${p}TaxCategory></${p}TaxSubtotal>`,
    )
    .join("");
  const lines = taxed
    .map(
      (part, index) =>
        `<${p}${root}Line><${p}ID>${index + 1}</${p}ID><${p}LineExtensionAmount ${cur}>${amount(part.netCents)}</${p}LineExtensionAmount></${p}${root}Line>`,
    )
    .join("");
  const xmlns = doc.prefix
    ? `xmlns:${doc.prefix}="urn:oasis:names:specification:ubl:schema:xsd:${root}-2"`
    : `xmlns="urn:oasis:names:specification:ubl:schema:xsd:${root}-2"`;
  return (
    `<?xml version="1.0" encoding="UTF-8"?><${p}${root} ${xmlns}><${p}ID>R-1</${p}ID>` +
    `<${p}IssueDate>${doc.date}</${p}IssueDate><${p}DocumentCurrencyCode>${doc.currency}</${p}DocumentCurrencyCode>` +
    `<${p}AccountingSupplierParty><${p}Party><${p}PartyName><${p}Name>Lieferant GmbH</${p}Name></${p}PartyName></${p}Party></${p}AccountingSupplierParty>` +
    (doc.allowanceCents
      ? `<${p}AllowanceCharge><${p}ChargeIndicator>false</${p}ChargeIndicator><${p}Amount ${cur}>${amount(doc.allowanceCents)}</${p}Amount>` +
        `<${p}TaxCategory><${p}ID>S</${p}ID><${p}Percent>${doc.parts[0].percent}</${p}Percent></${p}TaxCategory></${p}AllowanceCharge>`
      : "") +
    `<${p}TaxTotal><${p}TaxAmount ${cur}>${amount(vat + doc.taxTotalSkew)}</${p}TaxAmount>${subtotals}</${p}TaxTotal>` +
    `<${p}LegalMonetaryTotal><${p}LineExtensionAmount ${cur}>${amount(net + doc.allowanceCents)}</${p}LineExtensionAmount>` +
    `<${p}TaxExclusiveAmount ${cur}>${amount(net)}</${p}TaxExclusiveAmount>` +
    `<${p}TaxInclusiveAmount ${cur}>${amount(gross)}</${p}TaxInclusiveAmount>` +
    (doc.allowanceCents
      ? `<${p}AllowanceTotalAmount ${cur}>${amount(doc.allowanceCents)}</${p}AllowanceTotalAmount>`
      : "") +
    `<${p}PrepaidAmount ${cur}>${amount(doc.prepaidCents)}</${p}PrepaidAmount>` +
    (doc.roundingCents
      ? `<${p}PayableRoundingAmount ${cur}>${amount(doc.roundingCents)}</${p}PayableRoundingAmount>`
      : "") +
    `<${p}PayableAmount ${cur}>${amount(gross - doc.prepaidCents + doc.roundingCents)}</${p}PayableAmount></${p}LegalMonetaryTotal>` +
    `${lines}</${p}${root}>`
  );
}

const skew = fc.oneof(
  { weight: 4, arbitrary: fc.constant(0) },
  { weight: 1, arbitrary: fc.integer({ min: -300, max: 300 }) },
);
const documents = fc.record({
  credit: fc.boolean(),
  prefix: fc.constantFrom("", "ubl", "ns0", "a-b"),
  date: fc.constantFrom("2026-03-01", "2026-03-31", "2026-02-14", "2026-04-01", "2031-03-05", "2016-03-05"),
  currency: fc.constantFrom("EUR", "EUR", "EUR", "USD"),
  parts: fc.uniqueArray(
    fc.record({
      percent: fc.constantFrom(0, 7, 19, 10, 13, 20, 16, 5.5),
      netCents: fc.integer({ min: 1, max: 5_000_000 }),
      vatSkew: skew,
    }),
    { minLength: 1, maxLength: 3, selector: (part) => part.percent },
  ),
  grossSkew: skew,
  taxTotalSkew: skew,
  prepaidCents: fc.constantFrom(0, 0, 1000),
  allowanceCents: fc.constantFrom(0, 0, 500),
  roundingCents: fc.constantFrom(0, 0, 2, -3),
});

describe("a reading counts only when its figures hold", () => {
  it("files an e-invoice checked only when every rate adds up at the country's rates within its month", () => {
    fc.assert(
      fc.property(documents, fc.constantFrom("DE", "AT") as fc.Arbitrary<keyof typeof countries>, (doc, country) => {
        const rates = countries[country];
        const { receipt } = buildEInvoiceReceipt({ name: "r.xml" }, readXRechnung(ubl(doc)), march, rates);
        const sound =
          doc.currency === "EUR" &&
          doc.date >= "2025-03-01" &&
          doc.date <= monthEnd &&
          doc.grossSkew === 0 &&
          doc.taxTotalSkew === 0 &&
          doc.parts.every((part) => {
            const vat = Math.round((part.netCents * part.percent) / 100) + part.vatSkew;
            // A few cents of rounding are allowed; none at 0 %.
            const fits = part.percent === 0 ? vat === 0 : vatFitsRate(part.netCents / 100, vat / 100, part.percent);
            return rates.includes(part.percent) && fits;
          });
        if (receipt.status === "checked") {
          expect(breaches(receipt, rates)).toEqual([]);
          expect(kz66([receipt])).toBe(receipt.vatAmount);
          // A credit note lowers the input VAT.
          expect(Math.sign(receipt.grossAmount)).toBe(doc.credit ? -1 : 1);
        } else {
          expect(receipt.note.trim()).not.toBe("");
          expect(kz66([receipt])).toBe(0);
        }
        expect(receipt.status).toBe(sound ? "checked" : "new");
      }),
      { numRuns: 400 },
    );
  });

  const money = fc.oneof(
    fc.integer({ min: -2_000_000, max: 2_000_000 }).map((cents) => cents / 100),
    fc.integer({ min: 1, max: 2_000_000 }).map((cents) => (cents / 100).toFixed(2).replace(".", ",")),
    fc.constantFrom(undefined, null, "", "abc", Number.NaN, 1e13),
  );
  const answers = fc.oneof(
    // Figures that add up at one rate, as a careful provider gives them.
    fc
      .record({ net: fc.integer({ min: 1, max: 2_000_000 }), rate: fc.constantFrom(0, 7, 19, 10, 13, 20, 16, 0.19) })
      .map(({ net, rate }) => {
        const vat = Math.round((net * (rate < 1 ? rate * 100 : rate)) / 100);
        return { grossAmount: (net + vat) / 100, netAmount: net / 100, vatAmount: vat / 100, vatRate: rate };
      }),
    // Anything.
    fc.record(
      {
        grossAmount: money,
        netAmount: money,
        vatAmount: money,
        vatRate: fc.constantFrom(0, 7, 19, 10, 13, 20, 16, "mixed", "19 %", 0.07, undefined),
        vatSplit: fc.record({ gross7: money, net7: money, vat7: money, gross19: money, net19: money, vat19: money }),
      },
      { requiredKeys: [] },
    ),
  );

  it("keeps every provider reading, and one that is confirmed counts only when it holds", async () => {
    await fc.assert(
      fc.asyncProperty(
        answers,
        fc.constantFrom("2026-03-05", "2026-04-02", "2016-03-05", undefined),
        fc.constantFrom("DE", "AT") as fc.Arbitrary<keyof typeof countries>,
        async (answer, invoiceDate, country) => {
          const rates = countries[country];
          const env: Partial<ReceiptReadingEnvironment> = {
            isDesktop: () => true,
            isProviderConfigured: () => true,
            canDraw: () => false,
            requestReceiptExtraction: async () =>
              ({
                ok: true,
                json: async () => ({
                  ok: true,
                  provider: "openai",
                  extraction: { supplier: "Laden Mitte", invoiceDate, ...answer },
                }),
              }) as unknown as Response,
            receiptRates: rates,
          };
          const file = new File(["%PDF"], "beleg.pdf", { type: "application/pdf" });
          let receipt: Receipt;
          try {
            const read = await readReceiptFile(file, true, env);
            receipt = buildExtractedReceipt(file, read.extracted, march, "att-1", "fp", 0, rates);
          } catch (error) {
            receipt = buildUnreadableReceipt(file, march, "att-1", "fp", String(error));
          }
          // Nothing read is lost: the receipt exists with its file, open.
          expect(receipt).toMatchObject({ fileName: "beleg.pdf", attachmentId: "att-1", status: "new" });
          expect(kz66([receipt])).toBe(0);
          // Confirmed later (a payment, the editor), it counts only when it holds; else its note says why.
          const confirmed = { ...receipt, status: confirmedStatus(receipt, rates) };
          if (confirmed.status === "checked") expect(breaches(confirmed, rates)).toEqual([]);
          else if (receipt.supplier !== "Nicht ausgelesen" && !receipt.doubts)
            expect(receipt.note).toMatch(/Zählt nicht zur Vorsteuer/);
        },
      ),
      { numRuns: 300 },
    );
  });

  // A receipt text as shops and suppliers print it: its items per rate, the total, the VAT in
  // one of several layouts, a title that may make it a credit, a note that it charges no VAT.
  const euros = (cents: number, form: string) => {
    const whole = Math.floor(Math.abs(cents) / 100).toString();
    const rest = String(Math.abs(cents) % 100).padStart(2, "0");
    const grouped = form === "plain" ? whole : whole.replace(/\B(?=(\d{3})+(?!\d))/g, form === "blank" ? " " : ".");
    // OCR reads the decimal comma as a point.
    const decimal = form === "ocr" ? "." : ",";
    return `${cents < 0 ? "-" : ""}${grouped}${decimal}${form === "dash" && rest === "00" ? "-" : rest}`;
  };
  const texts = fc.record({
    country: fc.constantFrom("DE", "AT") as fc.Arbitrary<keyof typeof countries>,
    grosses: fc.array(fc.integer({ min: 100, max: 3_000_000 }), { minLength: 1, maxLength: 3 }),
    layout: fc.constantFrom("table", "bare", "inline", "labelled"),
    title: fc.constantFrom(
      "",
      "Rechnung Nr. R-2026-17",
      "Gutschrift Nr. GS-5",
      "Gutschrift zu Rechnung R-2026-11",
      "Rückerstattung",
      "Quittung",
    ),
    noVat: fc.constantFrom("", "", "", "Gemäß § 19 UStG wird keine Umsatzsteuer berechnet.", "Reverse Charge"),
    form: fc.constantFrom("dots", "blank", "plain", "dash", "ocr"),
    currency: fc.constantFrom("EUR", "EUR", "€", "CHF"),
    before: fc.boolean(),
    total: fc.constantFrom("Gesamtbetrag", "Summe", "SUMME EUR", "Zu zahlen", "Rechnungsbetrag", "Total"),
    tip: fc.constantFrom(0, 0, 150, 1000),
  });

  it("stores a text reading without a note only with the figures the text prints", async () => {
    await fc.assert(
      fc.asyncProperty(
        texts,
        async ({ country, grosses, layout, title, noVat, form, currency, before, total, tip: tipped }) => {
          const taxed = countries[country].filter((rate) => rate > 0);
          const parts = grosses.slice(0, noVat ? 1 : taxed.length).map((gross, index) => {
            const rate = noVat ? 0 : taxed[index];
            const vat = Math.round((gross * rate) / (100 + rate));
            return { rate, gross, vat, net: gross - vat };
          });
          const sum = (key: "gross" | "net" | "vat") => parts.reduce((total, part) => total + part[key], 0);
          // A tip below the bill of a receipt with VAT (a restaurant's, a taxi's).
          const tip = tipped < sum("gross") && !noVat ? tipped : 0;
          const m = (cents: number) =>
            before ? `${currency} ${euros(cents, form)}` : `${euros(cents, form)} ${currency}`;
          const vatLines = noVat
            ? [noVat]
            : layout === "labelled"
              ? [`Nettobetrag ${m(sum("net"))}`, ...parts.map((p) => `MwSt ${p.rate} % ${m(p.vat)}`)]
              : [
                  ...(layout === "inline" ? [] : ["MwSt-Satz Netto MwSt Brutto"]),
                  ...parts.map((p, index) =>
                    layout === "table"
                      ? `${"ABC"[index]} ${p.rate}% ${m(p.net)} ${m(p.vat)} ${m(p.gross)}`
                      : layout === "bare"
                        ? `${"ABC"[index]} ${p.rate} ${m(p.net)} ${m(p.vat)} ${m(p.gross)}`
                        : `inkl. ${p.rate} % MwSt ${m(p.vat)}`,
                  ),
                ];
          const text = [
            "Werkstatt Lindenhof",
            ...(title ? [title] : []),
            "Datum 14.03.2026",
            ...parts.map((p, index) => `Leistung ${index + 1} ${m(p.gross)}`),
            `${total} ${m(sum("gross"))}`,
            ...vatLines,
            ...(tip > 0 ? [`Trinkgeld ${m(tip)}`, `Bezahlt ${m(sum("gross") + tip)}`] : []),
          ].join("\n");
          const sign = /^(?:Gutschrift|Rückerstattung)/.test(title) ? -1 : 1;
          // A tip is a part outside VAT of what was paid.
          const paid = (key: "gross" | "net" | "vat") => sum(key) + (key === "vat" ? 0 : tip);
          const printedEuros = (key: "gross" | "net" | "vat") => (paid(key) === 0 ? 0 : (sign * paid(key)) / 100);
          const printed = {
            grossAmount: printedEuros("gross"),
            netAmount: printedEuros("net"),
            vatAmount: printedEuros("vat"),
          };
          const rates = countries[country];
          // A text file read locally, and a text PDF in the desktop whose provider reads the gross only.
          const readings: [File, boolean, Partial<ReceiptReadingEnvironment>][] = [
            [
              new File([text], "beleg.txt", { type: "text/plain" }),
              false,
              { isDesktop: () => false, readDocumentText: async () => ({ text, warnings: [] }), receiptRates: rates },
            ],
            [
              new File(["%PDF"], "beleg.pdf", { type: "application/pdf" }),
              true,
              {
                isDesktop: () => true,
                canDraw: () => true,
                loadRenderer: async () => textLayerRenderer(text),
                requestReceiptExtraction: async () => ({
                  ok: true,
                  json: async () => ({ ok: true, provider: "openai", extraction: { grossAmount: sum("gross") / 100 } }),
                }),
                receiptRates: rates,
              },
            ],
          ];
          for (const [file, useProvider, env] of readings) {
            let receipt: Receipt;
            try {
              const read = await readReceiptFile(file, useProvider, env);
              receipt = buildExtractedReceipt(file, read.extracted, march, "", "", 0, rates);
            } catch (error) {
              // Held back: an unreadable receipt, never one in another currency.
              expect(String(error), text).toMatch(/Belegauslesung unplausibel/);
              continue;
            }
            expect(currency, text).not.toBe("CHF");
            const read = {
              grossAmount: receipt.grossAmount,
              netAmount: receipt.netAmount,
              vatAmount: receipt.vatAmount,
            };
            // The note of a credit only says that it lowers the input VAT, its doubt only that it
            // was read as one; any other note or doubt names what is unsure.
            const doubts = (receipt.doubts ?? []).filter((doubt) => !doubt.startsWith(creditReadStart));
            if (receipt.note.replace(creditReceiptNote(receipt.vatAmount), "").trim() === "" && doubts.length === 0)
              expect(read, `${file.name}\n${text}`).toEqual(printed);
            // What counts once confirmed never holds more input VAT than the text prints.
            if (confirmedStatus(receipt, rates) === "checked")
              expect(Math.abs(receipt.vatAmount), text).toBeLessThanOrEqual(Math.abs(printed.vatAmount));
          }
        },
      ),
      { numRuns: 300 },
    );
    // Each run reads a receipt twice; a loaded machine takes several times as long.
  }, 120_000);
});
