import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { amountInCents } from "../accounting/money";
import { confirmedStatus } from "../accounting/receipt-figures";
import type { Receipt } from "../accounting/records";
import { buildExtractedReceipt } from "./receipt-builders";
import { readReceiptFile } from "./receipt-reading";

// Receipts as the document reader gives a laid-out PDF (column gaps kept), read the way the
// upload reads a text file without provider, and stored as the upload stores them.

const march = { id: "2026-03", year: 2026, month: 3 };
const german = [19, 7, 0];

async function stored(text: string): Promise<Receipt> {
  const file = new File([text], "beleg.txt", { type: "text/plain" });
  const read = await readReceiptFile(file, false, {
    isDesktop: () => false,
    readDocumentText: async () => ({ text, warnings: [] }),
    receiptRates: german,
  });
  return buildExtractedReceipt(file, read.extracted, march, "", "", 0, german);
}

/** German euros as an invoice prints them: "1.234,56". */
function euros(cents: number): string {
  const [whole, part] = (cents / 100).toFixed(2).split(".");
  return `${whole.replace(/\B(?=(\d{3})+$)/g, ".")},${part}`;
}

const gap = fc.integer({ min: 3, max: 30 }).map((width) => " ".repeat(width));
const vatOf = (gross: number, rate: number) => Math.round((gross * rate) / (100 + rate));

describe("hotel invoices with lodging, breakfast and a city's tax on lodging", () => {
  it("counts every part at its rate, the city's tax at 0 %, whatever the tax is called", async () => {
    await fc.assert(
      fc.asyncProperty(
        fc.record({
          nights: fc.integer({ min: 1, max: 14 }),
          perNight: fc.integer({ min: 4_900, max: 39_000 }),
          breakfast: fc.integer({ min: 0, max: 28 }),
          breakfastPrice: fc.integer({ min: 900, max: 2_900 }),
          taxName: fc.constantFrom(
            "City Tax",
            "City-Tax",
            "Citytax",
            "Übernachtungsteuer",
            "Übernachtungssteuer",
            "Beherbergungsteuer",
            "Bettensteuer",
            "Kulturförderabgabe",
            "Kultur- und Tourismustaxe",
            "Kurtaxe",
            // Known only by its 0 % line in the tax summary.
            "Ortsabgabe",
          ),
          taxPercent: fc.constantFrom(5, 6, 7.5),
          zeroLine: fc.boolean(),
          totalLabel: fc.constantFrom("Gesamtbetrag", "Rechnungsbetrag", "Summe", "Gesamt EUR"),
          gaps: fc.array(gap, { minLength: 8, maxLength: 8 }),
        }),
        async ({ nights, perNight, breakfast, breakfastPrice, taxName, taxPercent, zeroLine, totalLabel, gaps }) => {
          const lodging = nights * perNight;
          const morning = breakfast * breakfastPrice;
          const cityTax = Math.round((lodging * taxPercent) / 100);
          const total = lodging + morning + cityTax;
          const [vat7, vat19] = [vatOf(lodging, 7), vatOf(morning, 19)];
          const [a, b, c, d, e, f, g, h] = gaps;
          const text = [
            `Hotel Lindenhof GmbH${a}Rechnung Nr. 2026-0815`,
            `Am Markt 3, 99423 Weimar${b}Datum: 14.03.2026`,
            `Übernachtung ${nights} x ${euros(perNight)}${c}7 %${d}${euros(lodging)}`,
            ...(breakfast > 0
              ? [`Frühstück ${breakfast} x ${euros(breakfastPrice)}${c}19 %${d}${euros(morning)}`]
              : []),
            `${taxName} ${taxPercent.toString().replace(".", ",")} %${e}${euros(cityTax)}`,
            `${f}${totalLabel}${g}${euros(total)}`,
            `Nettobetrag 7 %${h}${euros(lodging - vat7)}${a}MwSt 7 %${b}${euros(vat7)}`,
            ...(breakfast > 0 ? [`Nettobetrag 19 %${h}${euros(morning - vat19)}${a}MwSt 19 %${b}${euros(vat19)}`] : []),
            ...(zeroLine ? [`Nettobetrag 0 %${h}${euros(cityTax)}${a}MwSt 0 %${b}0,00`] : []),
          ].join("\n");
          if (taxName === "Ortsabgabe" && !zeroLine) return;
          const receipt = await stored(text);
          expect(receipt.supplier, text).toBe("Hotel Lindenhof GmbH");
          expect(receipt.note, text).toBe("");
          expect(confirmedStatus(receipt, german), text).toBe("checked");
          expect(amountInCents(receipt.grossAmount), text).toBe(total);
          expect(amountInCents(receipt.vatAmount), text).toBe(vat7 + vat19);
          expect(receipt.vatSplit, text).toMatchObject({
            gross0: cityTax / 100,
            gross7: lodging / 100,
            vat7: vat7 / 100,
            gross19: morning / 100,
            vat19: vat19 / 100,
          });
        },
      ),
      { numRuns: 150 },
    );
  });
});

describe("the supplier of a laid-out invoice", () => {
  it("is the name in the column beside the document's title, never a line of items", async () => {
    await fc.assert(
      fc.asyncProperty(
        fc.constantFrom("Hotel Seeblick", "Malerbetrieb Kranz e.K.", "Copyshop Mitte", "Weingut Sonnhalde GbR"),
        fc.constantFrom("Rechnung", "RECHNUNG", "Quittung", "Rechnung Nr. 4711", "Invoice", "Kassenbeleg"),
        fc.boolean(),
        gap,
        gap,
        async (name, title, titleFirst, left, right) => {
          const text = [
            titleFirst ? `${title}${left}${name}` : `${name}${left}${title}`,
            `${right}Datum:   18.03.2026`,
            `Leistung${left}MwSt${right}Betrag`,
            `Übernachtung${left}7%${right}120,00`,
            `${right}Gesamt${left}120,00`,
            `MwSt 7% von 112,15${left}7,85`,
          ].join("\n");
          const receipt = await stored(text);
          expect(receipt.supplier, text).toBe(name);
          expect(confirmedStatus(receipt, german), text).toBe("checked");
        },
      ),
      { numRuns: 60 },
    );
  });
});

describe("tills that sell goods free of VAT beside taxed ones", () => {
  it("count only with the VAT the till prints, or hold the receipt back", async () => {
    await fc.assert(
      fc.asyncProperty(
        fc.record({
          free: fc.array(fc.integer({ min: 50, max: 20_000 }), { minLength: 1, maxLength: 3 }),
          taxed: fc.array(fc.integer({ min: 50, max: 20_000 }), { minLength: 1, maxLength: 3 }),
          rate: fc.constantFrom(19, 7),
          letters: fc.constantFrom(["A", "B"], ["B", "C"], ["1", "2"]),
          form: fc.constantFrom("vat only", "vat word", "full row"),
          zeroFirst: fc.boolean(),
          shop: fc.constantFrom("Deutsche Post Filiale 0815", "Kiosk am Bahnhof", "Postagentur Lindenstraße"),
        }),
        async ({ free, taxed, rate, letters, form, zeroFirst, shop }) => {
          const [taxedLetter, freeLetter] = letters;
          const sum = (cents: number[]) => cents.reduce((total, value) => total + value, 0);
          const [freeGross, taxedGross] = [sum(free), sum(taxed)];
          const vat = vatOf(taxedGross, rate);
          const row = (letter: string, percent: number, net: number, tax: number, gross: number) =>
            form === "full row"
              ? `${letter} ${percent}% ${euros(net)} ${euros(tax)} ${euros(gross)}`
              : `${form === "vat word" ? "MwSt " : ""}${letter} ${percent}% ${euros(tax)}`;
          const rows = [
            row(taxedLetter, rate, taxedGross - vat, vat, taxedGross),
            row(freeLetter, 0, freeGross, 0, freeGross),
          ];
          const text = [
            shop,
            "Datum 04.03.2026",
            ...free.map((cents, index) => `Briefmarke ${index + 1} ${euros(cents)} ${freeLetter}`),
            ...taxed.map((cents, index) => `Ware ${index + 1} ${euros(cents)} ${taxedLetter}`),
            `Summe ${euros(freeGross + taxedGross)}`,
            ...(zeroFirst ? rows.reverse() : rows),
          ].join("\n");
          let receipt: Receipt;
          try {
            receipt = await stored(text);
          } catch (error) {
            expect(String(error), text).toMatch(/Belegauslesung unplausibel/);
            return;
          }
          if (confirmedStatus(receipt, german) !== "checked") {
            expect(receipt.note, text).not.toBe("");
            return;
          }
          expect(amountInCents(receipt.grossAmount), text).toBe(freeGross + taxedGross);
          expect(amountInCents(receipt.vatAmount), text).toBe(vat);
          if (form === "full row") expect(receipt.vatSplit, text).toMatchObject({ [`gross${rate}`]: taxedGross / 100 });
        },
      ),
      { numRuns: 200 },
    );
  });
});

describe("a tip on a receipt that names its rate but prints no VAT", () => {
  it("is a 0 % part, and the VAT is computed from the rest only", async () => {
    await fc.assert(
      fc.asyncProperty(
        fc.record({
          fare: fc.integer({ min: 500, max: 25_000 }),
          tip: fc.integer({ min: 10, max: 4_000 }),
          rate: fc.constantFrom(7, 19),
          fareLabel: fc.constantFrom("Fahrpreis", "Betrag", "Summe Speisen", "Zwischensumme", "Rechnungsbetrag"),
          tipLabel: fc.constantFrom("Trinkgeld", "Trinkgeld:", "TRINKGELD", "Tip"),
          totalLabel: fc.constantFrom("Gesamt", "Gesamtbetrag", "Summe", "Bezahlt"),
          note: fc.constantFrom("Im Betrag sind {r} % MwSt enthalten", "inkl. {r}% MwSt", "enthält {r} % USt."),
          currency: fc.constantFrom("", " EUR", " €"),
          left: gap,
        }),
        async ({ fare, tip, rate, fareLabel, tipLabel, totalLabel, note, currency, left }) => {
          if (tip >= fare) return;
          const text = [
            "Taxi Zentrale Lindenfeld",
            "Quittung",
            "Datum 05.03.2026",
            `${fareLabel}${left}${euros(fare)}${currency}`,
            `${tipLabel}${left}${euros(tip)}${currency}`,
            `${totalLabel}${left}${euros(fare + tip)}${currency}`,
            note.replace("{r}", String(rate)),
          ].join("\n");
          const vat = vatOf(fare, rate);
          const receipt = await stored(text);
          expect(confirmedStatus(receipt, german), text).toBe("checked");
          expect(amountInCents(receipt.grossAmount), text).toBe(fare + tip);
          expect(amountInCents(receipt.vatAmount), text).toBe(vat);
          expect(receipt.vatSplit, text).toMatchObject({ gross0: tip / 100, [`gross${rate}`]: fare / 100 });
        },
      ),
      { numRuns: 200 },
    );
  });
});

describe("a till receipt without a total line that prints the cash handed over and the change", () => {
  it("takes the amount paid as the gross, never the cash or the change", async () => {
    await fc.assert(
      fc.asyncProperty(
        fc.record({
          items: fc.array(fc.integer({ min: 50, max: 3_000 }), { minLength: 1, maxLength: 4 }),
          given: fc.constantFrom("Gegeben", "Geg.", "Bar", "BAR", "Bezahlt bar", "Erhalten", "Bar EUR"),
          change: fc.constantFrom(
            "Rückgeld",
            "Rueckgeld",
            "Zurück",
            "Zurueck",
            "ZURÜCK",
            "Wechselgeld",
            "Retour",
            "Retourgeld",
            "Rückgabe",
            "Rueckgabe",
          ),
          austrian: fc.boolean(),
          left: gap,
        }),
        async ({ items, given, change, austrian, left }) => {
          const total = items.reduce((sum, cents) => sum + cents, 0);
          const cash = [1_000, 2_000, 5_000, 10_000].find((note) => note > total) ?? total;
          const rate = austrian ? 10 : 7;
          const rates = austrian ? [20, 13, 10, 0] : german;
          const text = [
            "Kiosk Lindenplatz",
            "03.03.2026 18:42",
            ...items.map((cents, index) => `Artikel ${index + 1}${left}${euros(cents)}`),
            `${given}${left}${euros(cash)}`,
            `${change}${left}${euros(cash - total)}`,
            `inkl. ${rate}% MwSt`,
          ].join("\n");
          const file = new File([text], "beleg.txt", { type: "text/plain" });
          const read = await readReceiptFile(file, false, {
            isDesktop: () => false,
            readDocumentText: async () => ({ text, warnings: [] }),
            receiptRates: rates,
          });
          const receipt = buildExtractedReceipt(file, read.extracted, march, "", "", 0, rates);
          expect(amountInCents(receipt.grossAmount), text).toBe(total);
          expect(amountInCents(receipt.vatAmount), text).toBe(vatOf(total, rate));
          expect(receipt.note, text).toBe("");
        },
      ),
      { numRuns: 200 },
    );
  });
});

describe("a small-amount receipt that prints only its gross and rate", () => {
  it("computes the VAT from the gross at the rate, however OCR glued the rate to its words", async () => {
    await fc.assert(
      fc.asyncProperty(
        fc.record({
          gross: fc.integer({ min: 100, max: 25_000 }),
          rate: fc.constantFrom(7, 19),
          label: fc.constantFrom("Summe EUR", "SUMME EUR", "Gesamt", "Summe", "Zu zahlen"),
          glued: fc.boolean(),
          note: fc.constantFrom(
            "inkl.{r}%MwSt",
            "inkl.{r}% MwSt.",
            "Inkl.{r}%MWST",
            "enth.{r}%USt",
            "MwSt.{r}%",
            "inkl. {r} % MwSt",
            "Im Betrag sind {r},0% MwSt. enthalten",
          ),
        }),
        async ({ gross, rate, label, glued, note }) => {
          const text = [
            "Schreibwaren Feder",
            "Datum 12.03.2026",
            `Artikel ${euros(gross)}`,
            `${label}${glued ? "" : " "}${euros(gross)}`,
            note.replace("{r}", String(rate)),
          ].join("\n");
          const receipt = await stored(text);
          expect(receipt.vatRate, text).toBe(rate);
          expect(amountInCents(receipt.grossAmount), text).toBe(gross);
          expect(amountInCents(receipt.vatAmount), text).toBe(vatOf(gross, rate));
          expect(receipt.note, text).toBe("");
        },
      ),
      { numRuns: 200 },
    );
  });
});

describe("a supermarket receipt returning more empties than it charges deposit", () => {
  it("keeps the negative rate line of its VAT table as printed", async () => {
    await fc.assert(
      fc.asyncProperty(
        fc.record({
          food: fc.array(fc.integer({ min: 50, max: 2_000 }), { minLength: 1, maxLength: 4 }),
          drinks: fc.integer({ min: 0, max: 1_500 }),
          empties: fc.integer({ min: 1, max: 40 }),
          letters: fc.constantFrom(["A", "B"], ["1", "2"]),
          header: fc.constantFrom("Steuer %   Netto  Steuer  Brutto", "MwSt-Satz Netto MwSt Brutto", ""),
          left: gap,
        }),
        async ({ food, drinks, empties, letters, header, left }) => {
          const [a, b] = letters;
          const returned = empties * 25;
          const taxed = drinks - returned;
          // At least a bottle's deposit: below that, net, VAT and gross of a few cents fit in more than one order.
          if (taxed > -25) return;
          const foodGross = food.reduce((sum, cents) => sum + cents, 0);
          const total = foodGross + taxed;
          // What the customer pays; a till paying out more than it takes prints a credit instead.
          if (total <= 0) return;
          const [vat7, vat19] = [vatOf(foodGross, 7), 0 - vatOf(-taxed, 19)];
          const minus = (cents: number) => (cents < 0 ? `-${euros(-cents)}` : euros(cents));
          const text = [
            "Frischmarkt Lindner oHG",
            "Datum 09.03.2026",
            ...food.map((cents, index) => `Lebensmittel ${index + 1}${left}${euros(cents)} ${b}`),
            ...(drinks > 0 ? [`Getränke mit Pfand${left}${euros(drinks)} ${a}`] : []),
            `Leergut ${empties} x 0,25${left}-${euros(returned)} ${a}`,
            `Summe EUR${left}${minus(total)}`,
            ...(header ? [header] : []),
            `${a} 19%${left}${minus(taxed - vat19)}${left}${minus(vat19)}${left}${minus(taxed)}`,
            `${b} 7%${left}${euros(foodGross - vat7)}${left}${euros(vat7)}${left}${euros(foodGross)}`,
          ].join("\n");
          // A VAT below 0 on a gross above it is refused by the reading, with its reason.
          if (vat7 + vat19 < -2) {
            await expect(stored(text), text).rejects.toThrow(/Belegauslesung unplausibel: USt ist negativ/);
            return;
          }
          const receipt = await stored(text);
          expect(amountInCents(receipt.grossAmount), text).toBe(total);
          expect(amountInCents(receipt.vatAmount), text).toBe(vat7 + vat19);
          expect(receipt.vatSplit, text).toMatchObject({
            gross19: taxed / 100,
            vat19: vat19 / 100,
            gross7: foodGross / 100,
            vat7: vat7 / 100,
          });
          // Counted where its VAT is not below 0; otherwise held with its reason.
          if (vat7 + vat19 >= 0) expect(confirmedStatus(receipt, german), text).toBe("checked");
          else expect(receipt.note, text).not.toBe("");
        },
      ),
      { numRuns: 200 },
    );
  });
});
