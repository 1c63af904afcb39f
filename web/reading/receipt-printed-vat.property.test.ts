import fc from "fast-check";
import { describe, expect, it } from "vitest";
import type { Receipt } from "../accounting/records";
import { confirmedStatus } from "../accounting/receipt-figures";
import { computeVatSummary } from "../accounting/vat-summary";
import { providerDesktop, receiptFile } from "./test-desktop";
import { buildExtractedReceipt, buildUnreadableReceipt } from "./receipt-builders";
import { readReceiptFile } from "./receipt-reading";

// Receipts rendered with their signs set apart, several rates, VAT tables with a row of totals,
// discount and voucher lines and copy marks, each paired with a provider answer that drops the
// signs or collapses the rates: no wrong answer counts towards Kz 66 without a doubt, and a right
// one counts as printed.

const march = { id: "2026-03", year: 2026, month: 3 };
const german = [19, 7, 0];

interface Part {
  rate: 0 | 7 | 19;
  gross: number;
  net: number;
  vat: number;
}

const euros = (cents: number) => {
  const whole = Math.floor(cents / 100)
    .toString()
    .replace(/\B(?=(\d{3})+(?!\d))/g, ".");
  return `${whole},${String(cents % 100).padStart(2, "0")}`;
};

const receiptShapes = fc.record({
  rates: fc.constantFrom<(0 | 7 | 19)[]>([19], [7], [7, 19], [0, 19], [0, 7, 19]),
  grosses: fc.array(fc.integer({ min: 50, max: 80_000 }), { minLength: 3, maxLength: 3 }),
  refund: fc.boolean(),
  sign: fc.constantFrom("attached", "apart", "after", "dash"),
  layout: fc.constantFrom("table", "tableTotals", "inline", "von"),
  totalsOrder: fc.constantFrom([0, 1, 2], [2, 0, 1], [1, 2, 0], [0, 2, 1]),
  total: fc.constantFrom("SUMME EUR", "Summe", "Rechnungsbetrag", "Gesamtbetrag", "Zu zahlen"),
  copyMark: fc.constantFrom("", "", "DUPLIKAT", "*** KOPIE ***", "Kundenbeleg", "Zweitschrift"),
  discount: fc.boolean(),
  voucher: fc.boolean(),
  garbled: fc.boolean(),
  /** Laid out in columns, as a PDF's text keeps them: wide gaps before the figures. */
  columns: fc.boolean(),
  answer: fc.constantFrom("exact", "unsigned", "collapsed", "grossOnly", "split"),
});
type Shape = typeof receiptShapes extends fc.Arbitrary<infer T> ? T : never;

/** The text of a receipt and what it prints, in cents, signed. */
function render(shape: Shape): { text: string; parts: Part[]; garbled: boolean } {
  const sign = shape.refund ? -1 : 1;
  const parts: Part[] = shape.rates.map((rate, index) => {
    const gross = shape.grosses[index];
    const vat = Math.round((gross * rate) / (100 + rate));
    return { rate, gross: sign * gross, net: sign * (gross - vat), vat: sign * vat };
  });
  const money = (cents: number) => {
    const plain = euros(Math.abs(cents));
    if (cents >= 0) return plain;
    return { attached: `-${plain}`, apart: `- ${plain}`, after: `${plain}-`, dash: `–${plain}` }[shape.sign];
  };
  const sum = (key: "gross" | "net" | "vat") => parts.reduce((total, part) => total + part[key], 0);
  const codes = "ABC";
  // OCR sets a blank after the total's comma: the figure can no longer be read.
  const garbled = shape.garbled && shape.layout !== "tableTotals";
  const totalText = garbled ? money(sum("gross")).replace(/,(\d\d)/, ", $1") : money(sum("gross"));
  const lines = [
    ...(shape.copyMark ? [shape.copyMark] : []),
    "Markthalle Lindenfeld GmbH",
    "Datum 12.03.2026",
    ...parts.map((part, index) =>
      shape.layout === "inline" || part.rate === 0
        ? `Artikel ${index + 1} ${money(part.gross)} ${part.rate} %`
        : `Artikel ${index + 1} ${money(part.gross)} ${codes[index]}`,
    ),
    ...(shape.discount ? ["Rabatt vor Rechnungsbetrag -2,50 €"] : []),
    `${shape.total} ${totalText}`,
  ];
  if (shape.layout === "inline") {
    lines.push(...parts.filter((part) => part.rate > 0).map((part) => `MwSt ${part.rate} % ${money(part.vat)}`));
  } else if (shape.layout === "von") {
    lines.push(
      ...parts
        .filter((part) => part.rate > 0)
        .map((part, index) => `${index + 1} MwSt ${part.rate}% von ${money(part.gross)}`),
    );
  } else {
    lines.push("Steuer % Netto Steuer Brutto");
    lines.push(
      ...parts.map(
        (part, index) => `${codes[index]}= ${part.rate},0% ${money(part.net)} ${money(part.vat)} ${money(part.gross)}`,
      ),
    );
    if (shape.layout === "tableTotals") {
      const row = [sum("gross"), sum("net"), sum("vat")];
      lines.push(`Gesamtbetrag ${shape.totalsOrder.map((at) => money(row[at])).join(" ")}`);
    }
  }
  if (shape.voucher && !shape.refund) {
    lines.push("Gutschein -5,00 €", `Zahlungsbetrag ${money(sum("gross") - 500)}`);
  }
  const laid = shape.columns ? lines.map((line) => line.replace(/(?<!,) (?=[-–]?\d)/g, "      ")) : lines;
  return { text: laid.join("\n"), parts, garbled };
}

/** The provider's answer of a shape: right, unsigned, at one rate, the gross alone, or split. */
function answerOf(shape: Shape, parts: readonly Part[]): Record<string, unknown> {
  const cents = (amount: number) => amount / 100;
  const sum = (key: "gross" | "net" | "vat") => parts.reduce((total, part) => total + part[key], 0);
  const split = Object.fromEntries(
    parts.flatMap((part) => [
      [`gross${part.rate}`, cents(part.gross)],
      [`net${part.rate}`, cents(part.net)],
      [`vat${part.rate}`, cents(part.vat)],
    ]),
  );
  const exact =
    parts.length > 1
      ? { vatRate: "mixed", vatSplit: split }
      : { vatRate: parts[0].rate, netAmount: cents(parts[0].net), vatAmount: cents(parts[0].vat) };
  const base = { supplier: "Markthalle Lindenfeld GmbH", invoiceDate: "2026-03-12", grossAmount: cents(sum("gross")) };
  switch (shape.answer) {
    case "exact":
      return { ...base, ...exact, netAmount: cents(sum("net")), vatAmount: cents(sum("vat")) };
    case "split":
      return { ...base, vatRate: "mixed", vatSplit: split };
    case "unsigned": {
      const abs = (value: unknown) => (typeof value === "number" ? Math.abs(value) : value);
      const unsignedSplit = Object.fromEntries(Object.entries(split).map(([key, value]) => [key, abs(value)]));
      return {
        ...base,
        grossAmount: abs(base.grossAmount),
        netAmount: Math.abs(cents(sum("net"))),
        vatAmount: Math.abs(cents(sum("vat"))),
        ...(parts.length > 1 ? { vatRate: "mixed", vatSplit: unsignedSplit } : { vatRate: parts[0].rate }),
      };
    }
    case "collapsed": {
      // The highest rate on the whole gross.
      const rate = Math.max(...parts.map((part) => part.rate));
      const gross = sum("gross");
      const vat = Math.round((gross * rate) / (100 + rate));
      return { ...base, vatRate: rate, netAmount: cents(gross - vat), vatAmount: cents(vat) };
    }
    default:
      return base;
  }
}

describe("a provider's reading against the figures its receipt prints", () => {
  it("counts no wrong reading towards Kz 66 without a doubt, and a right one as printed", async () => {
    await fc.assert(
      fc.asyncProperty(receiptShapes, fc.boolean(), async (shape, photo) => {
        const { text, parts, garbled } = render(shape);
        const answer = answerOf(shape, parts);
        const file = receiptFile(photo);
        let receipt: Receipt;
        try {
          const read = await readReceiptFile(file, true, providerDesktop(text, answer, photo, german));
          receipt = buildExtractedReceipt(file, read.extracted, march, "", "", 0, german);
        } catch (error) {
          receipt = buildUnreadableReceipt(file, march, "", "", String(error));
        }
        const saved = { ...receipt, status: confirmedStatus(receipt, german) };
        const kz66 = computeVatSummary(march.id, [], [saved]).inputVat;
        const printedVat = parts.reduce((total, part) => total + part.vat, 0) / 100;
        const context = `${text}\n${JSON.stringify(answer)}\n${JSON.stringify(receipt)}`;
        // What counts is what the receipt prints, sign and every rate's VAT included.
        if (saved.status === "checked") expect(kz66, context).toBeCloseTo(printedVat, 2);
        // A figure OCR garbled never counts unasked.
        if (garbled) expect(saved.status, context).toBe("new");
        // The answer the text prints, with its signs and rates, counts without a doubt.
        const right =
          ["exact", "split"].includes(shape.answer) || (shape.answer === "grossOnly" && shape.layout !== "von");
        if (right && !garbled && !shape.refund) {
          expect(receipt.doubts, context).toBeUndefined();
          expect(saved.status, context).toBe("checked");
        }
      }),
      { numRuns: 250 },
    );
    // Each run reads a receipt; a loaded machine takes several times as long.
  }, 120_000);
});
