import { describe, expect, it } from "vitest";
import { cleanReceiptNote } from "./receipt-note";

describe("cleanReceiptNote", () => {
  it.each([
    ["", ""],
    ["Lebensmittel 7 %", "Lebensmittel 7 %"],
    ["Belegsumme passt zur Bankbuchung. Wareneinkauf", "Wareneinkauf"],
    ["Wareneinkauf Hinweis: Datum fehlt", "Wareneinkauf"],
    ["Datei: rechnung-77.pdf Büromaterial", "Büromaterial"],
    ["Lieferant fehlt, Brutto fehlt. Kaffee", "Kaffee"],
    ["Privat markiert: Urlaub. Rest", "Rest"],
    ["119,00\u00a0€ zugeordnet. Miete", "Miete"],
  ])("cleans %j", (note, cleaned) => {
    expect(cleanReceiptNote(note)).toBe(cleaned);
  });

  it("cuts long notes to 117 characters and an ellipsis", () => {
    const cleaned = cleanReceiptNote("x".repeat(200));
    expect(cleaned).toHaveLength(120);
    expect(cleaned.endsWith("...")).toBe(true);
  });
});
