import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { textLayerRenderer } from "../extraction/test-pdfs";
import { parseReceiptText } from "../extraction/receipt-text-parser";
import { buildExtractedReceipt } from "./receipt-builders";
import { readReceiptFile } from "./receipt-reading";
import type { ReceiptReadingEnvironment } from "./reading-environment";

// Whatever title or layout a credit has, and whatever the provider answers, no reading of it is
// a positive purchase; and no receipt stating another country's VAT counts, for a German or an
// Austrian business, through the local reading, the provider and the desktop's upload path.

const march = { id: "2026-03", year: 2026, month: 3 };
const countries = { DE: [19, 7, 0], AT: [20, 13, 10, 0] } as const;

const euros = (cents: number) => {
  const whole = Math.floor(Math.abs(cents) / 100)
    .toString()
    .replace(/\B(?=(\d{3})+(?!\d))/g, ".");
  return `${cents < 0 ? "-" : ""}${whole},${String(Math.abs(cents) % 100).padStart(2, "0")}`;
};

type Path = "local" | "provider" | "provider-gross";

/** The readings of a text as the upload job gets them: a text file locally, or a text PDF in the desktop. */
async function read(text: string, path: Path, rates: readonly number[], answer: Record<string, unknown>) {
  const env: Partial<ReceiptReadingEnvironment> =
    path === "local"
      ? { isDesktop: () => false, readDocumentText: async () => ({ text, warnings: [] }), receiptRates: rates }
      : {
          isDesktop: () => true,
          isProviderConfigured: () => true,
          canDraw: () => true,
          loadRenderer: async () => textLayerRenderer(text),
          readDocumentText: async () => ({ text: "", warnings: [] }),
          requestReceiptExtraction: async () => ({
            ok: true,
            json: async () => ({
              ok: true,
              provider: "openai",
              extraction: path === "provider" ? answer : { grossAmount: answer.grossAmount },
            }),
          }),
          receiptRates: rates,
        };
  const file =
    path === "local"
      ? new File([text], "beleg.txt", { type: "text/plain" })
      : new File(["%PDF"], "beleg.pdf", { type: "application/pdf" });
  const result = await readReceiptFile(file, path !== "local", env);
  return buildExtractedReceipt(file, result.extracted, march, "", "", 0, rates);
}

const paths = fc.constantFrom<Path>("local", "provider", "provider-gross");
const country = fc.constantFrom("DE", "AT") as fc.Arbitrary<keyof typeof countries>;

describe("credits under many titles", () => {
  const titles = fc.constantFrom(
    "Gutschrift",
    "Gutschrift Nr. GS-{n}",
    "Gutschrift zur Rechnung {n}",
    "Gutschrift (Rechnungskorrektur)",
    "Gutschrift / Rechnungskorrektur Nr. {n}",
    "Gutschrift-Nr.: GS-{n}",
    "Gutschriftsanzeige",
    "Rechnung (Gutschrift)",
    "Stornorechnung {n}",
    "Storno der Rechnung {n}",
    "Rechnungsstorno",
    "Stornierung zu Rechnung {n} vom 02.03.2026",
    "Credit Note {n}",
    "Rechnungskorrektur Nr. {n}",
    "Korrekturrechnung Nr. {n}",
    "Korrektur zur Rechnung {n}",
    "{favour}",
  );
  const credits = fc.record({
    country,
    title: titles,
    number: fc.stringMatching(/^[A-Z]{0,2}-?20\d{2}-\d{1,4}$/),
    casing: fc.constantFrom("as is", "upper"),
    at: fc.constantFrom("top", "after address", "bottom"),
    netCents: fc.integer({ min: 100, max: 2_000_000 }),
    negative: fc.boolean(),
    path: paths,
  });

  it("reads every credit negative throughout, or holds it back with a German reason", async () => {
    await fc.assert(
      fc.asyncProperty(credits, async ({ country, title, number, casing, at, netCents, negative, path }) => {
        const rates = countries[country];
        const rate = rates[0];
        const vatCents = Math.round((netCents * rate) / 100);
        const gross = netCents + vatCents;
        const sign = negative ? -1 : 1;
        const favour = title === "{favour}";
        let heading = favour ? "Rechnung Nr. 2026-12" : title.replace("{n}", number);
        if (casing === "upper") heading = heading.toUpperCase();
        const lines = [
          "Bürobedarf Lindner GmbH",
          "Hauptstraße 4",
          `Datum 12.03.2026`,
          `Rücknahme Material ${euros(sign * gross)} €`,
          `Nettobetrag ${euros(sign * netCents)} €`,
          `USt ${rate} % ${euros(sign * vatCents)} €`,
          `Gesamtbetrag ${euros(sign * gross)} €`,
          ...(favour ? [`Betrag zu Ihren Gunsten ${euros(gross)} €`] : []),
        ];
        const index = at === "top" ? 0 : at === "after address" ? 2 : lines.length;
        lines.splice(index, 0, heading);
        const text = lines.join("\n");
        // The provider answers the amounts as printed, but always without a sign.
        const answer = {
          grossAmount: gross / 100,
          netAmount: netCents / 100,
          vatAmount: vatCents / 100,
          vatRate: rate,
        };
        let receipt;
        try {
          receipt = await read(text, path, rates, answer);
        } catch (error) {
          // Held back: named in German, never counted.
          expect(String(error), text).toMatch(/Belegauslesung unplausibel: Rechnungskorrektur/);
          expect(negative, text).toBe(false);
          return;
        }
        expect(receipt.grossAmount, text).toBe(-gross / 100);
        expect(receipt.netAmount, text).toBeLessThanOrEqual(0);
        expect(receipt.vatAmount, text).toBeLessThanOrEqual(0);
        expect(receipt.note, text).toContain("Gutschrift: Beträge negativ erfasst");
      }),
      { numRuns: 250 },
    );
    // 250 readings: sized for a loaded two-core machine.
  }, 120_000);
});

describe("another country's VAT", () => {
  const foreign = fc.record({
    country,
    word: fc.constantFrom("IVA", "TVA", "PDV", "BTW", "MOMS", "DPH", "ÁFA", "PTU", "I.V.A.", "Iva", "Moms"),
    layout: fc.constantFrom(
      "di cui {w} {r}% {v}",
      "{w} {r}% {v}",
      "{w} {r},00 % {v}",
      "{r}% {w} {v}",
      "Totale {w} {v}",
    ),
    rate: fc.constantFrom(10, 13, 19, 20, 21, 22, 25, 27, 7),
    netCents: fc.integer({ min: 100, max: 500_000 }),
    path: paths,
  });

  it("holds back every receipt that states it, for German and Austrian businesses alike", async () => {
    await fc.assert(
      fc.asyncProperty(foreign, async ({ country, word, layout, rate, netCents, path }) => {
        const rates = countries[country];
        const vatCents = Math.round((netCents * rate) / 100);
        const gross = netCents + vatCents;
        const text = [
          "Trattoria Da Mario",
          "14.03.2026",
          `Pranzo ${euros(gross)}`,
          `Totale ${euros(gross)}`,
          layout.replace("{w}", word).replace("{r}", String(rate)).replace("{v}", euros(vatCents)),
        ].join("\n");
        expect(parseReceiptText(text, rates).warnings.join(" "), text).toContain(
          "ausländische Umsatzsteuer ist nicht als Vorsteuer abziehbar",
        );
        const answer = {
          grossAmount: gross / 100,
          netAmount: netCents / 100,
          vatAmount: vatCents / 100,
          vatRate: rate,
        };
        await expect(read(text, path, rates, answer), text).rejects.toThrow(
          /ausländische Umsatzsteuer ist nicht als Vorsteuer abziehbar/,
        );
      }),
      { numRuns: 250 },
    );
  });
});
