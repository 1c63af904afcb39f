import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { boundBankTransaction, boundReceiptTexts, cutValueStart, textBounds } from "../accounting/text-bounds";
import type { BankTransaction } from "../accounting/records";
import { errorText, storageFullMessage } from "../base/error-text";
import { maxReceiptTextLength } from "../extraction/receipt-text-parser";
import { buildExtractedReceipt, buildUnreadableReceipt } from "./receipt-builders";
import { sanitizeExtraction } from "./provider-answer";

// Texts from outside are held to the lengths a real document has before anything is stored:
// a provider's answer with any field of any length gives a receipt within the bounds, and a cut
// value leaves a doubt on it.

const period = { id: "2026-03", year: 2026, month: 3 };
const fields = ["supplier", "invoiceNumber", "invoiceDate", "currency", "rawText", "grossAmount", "netAmount"] as const;

/** A text of a few characters or of hundreds of thousands, of one piece repeated. */
const textArb = fc
  .tuple(fc.constantFrom("a", "1", " ", "€", "<b>", "\u{1F600}", ".", "Müller "), fc.integer({ min: 0, max: 300_000 }))
  .map(([piece, times]) => piece.repeat(Math.ceil(times / piece.length)));

describe("texts from outside", () => {
  it("give a receipt with every text within its bound and a doubt for each cut one", () => {
    fc.assert(
      fc.property(
        fc.dictionary(fc.constantFrom(...fields), textArb),
        fc.array(textArb, { maxLength: 40 }),
        (answer, warnings) => {
          const extraction = sanitizeExtraction({ ...answer, warnings });
          const receipt = boundReceiptTexts(buildExtractedReceipt({ name: "beleg.pdf" }, extraction, period));
          expect(receipt.supplier.length).toBeLessThanOrEqual(textBounds.name);
          expect((receipt.invoiceNumber ?? "").length).toBeLessThanOrEqual(textBounds.code);
          expect(receipt.note.length).toBeLessThanOrEqual(textBounds.note);
          expect((extraction.supplier ?? "").length).toBeLessThanOrEqual(textBounds.name);
          expect(extraction.rawText.length).toBeLessThanOrEqual(maxReceiptTextLength);
          expect(extraction.warnings.length).toBeLessThanOrEqual(textBounds.doubts + fields.length);
          for (const warning of extraction.warnings) expect(warning.length).toBeLessThanOrEqual(textBounds.note);
          expect(JSON.stringify(receipt).length).toBeLessThan(100_000);
          const supplierCut = (answer.supplier ?? "").length > textBounds.name;
          expect(receipt.doubts?.some((doubt) => doubt.startsWith(`${cutValueStart}Lieferant`)) ?? false).toBe(
            supplierCut,
          );
        },
      ),
      { numRuns: 60 },
    );
  }, 120_000);

  it("cut a receipt's and a booking's own texts where they come in some other way", () => {
    const receipt = {
      ...buildUnreadableReceipt({ name: "rechnung.xml" }, period),
      supplier: "S".repeat(6_000_000),
      invoiceNumber: "R-1",
    };
    const bounded = boundReceiptTexts(receipt);
    expect(bounded.supplier).toBe("S".repeat(textBounds.name));
    expect(bounded.invoiceNumber).toBe("R-1");
    expect(bounded.doubts).toEqual(["Zu langer Wert gekürzt: Lieferant hatte mehr als 200 Zeichen. Bitte prüfen."]);
    expect(boundReceiptTexts(bounded)).toBe(bounded);
    const booking = boundBankTransaction({
      id: "b",
      periodId: "2026-03",
      date: "2026-03-01",
      bookingText: "x".repeat(50_000),
      partner: `a${"\u{1F600}".repeat(150)}`,
      amount: -1,
      category: "Sonstiges",
      status: "new",
    } as BankTransaction);
    expect(booking.bookingText).toHaveLength(textBounds.bookingText);
    // Never half of a character.
    expect(booking.partner).toBe(`a${"\u{1F600}".repeat(99)}`);
  });

  it("answer a full storage in German, whatever the engine says", () => {
    const quota = new DOMException(
      "Failed to execute 'setItem' on 'Storage': … exceeded the quota.",
      "QuotaExceededError",
    );
    expect(errorText(quota)).toBe(storageFullMessage);
    expect(storageFullMessage).toMatch(/^Der Speicherplatz des Programms ist voll/);
    expect(errorText(new Error("anders"))).toBe("anders");
  });
});
