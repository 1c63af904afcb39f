import { describe, expect, it } from "vitest";
import { cleanReceiptNote, heldReadingReason, noteWithoutHeldReason } from "./receipt-note";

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

describe("a held reading's reason", () => {
  const note =
    "Werte konnten nicht sicher gelesen werden. Grund: Belegauslesung unplausibel: Brutto ist nicht positiv.";
  it("stands once: as the doubt, not again in the note", () => {
    const held = { note, grossAmount: 0 };
    expect(heldReadingReason(held)).toBe("Belegauslesung unplausibel: Brutto ist nicht positiv.");
    expect(noteWithoutHeldReason(held)).toBe("Werte konnten nicht sicher gelesen werden.");
    // Once the figures are entered, the note is the user's to read in full.
    expect(noteWithoutHeldReason({ note, grossAmount: 12 })).toBe(note);
    expect(noteWithoutHeldReason({ note: "Kaffee", grossAmount: 0 })).toBe("Kaffee");
  });
});
