// Removes the system phrases of earlier automatic steps from a receipt note.

import { unreadableNoteStart } from "../../reading/receipt-builders";

const amount = "[\\d.,]+";
const upToStop = "[^.]*\\.?";

const removals: readonly RegExp[] = [
  /(Beleganalyse-Hinweise:|OCR-Hinweise:)[\s\S]*$/giu,
  /\bHinweis:[\s\S]*$/giu,
  /(Belegsumme passt zur Bankbuchung|Bankbetrag passt)\.?/giu,
  new RegExp(`Sammelzahlung noch offen: Rest\\/Differenz ${amount}[ \\u00a0]€ nach diesem Beleg\\.?`, "giu"),
  new RegExp(`Rest\\s+${amount}[ \\u00a0]€\\.?`, "giu"),
  /Datei:[^.]*(\.[\p{L}\p{N}]+)?\.?/giu,
  new RegExp(`(Belegordner:|Rechnungseingang:|Quelle:|Teilbeleg angelegt:)${upToStop}`, "giu"),
  /E-Rechnung importiert\s*\([^)]*\)\.?/giu,
  new RegExp(
    `(Empfänger:|Empfaenger:|Bankbewegung privat ausgeblendet:|Bankbewegung wieder geschäftlich:|Bankbewegung wieder geschaeftlich:)${upToStop}`,
    "giu",
  ),
  /(Bankzuordnung wurde zurückgebucht|Manuelle Buchung entfernt)\.?/giu,
  new RegExp(`Privat markiert:${upToStop}`, "giu"),
  /Wieder (geschäftlich|geschaeftlich) markiert\.?/giu,
  new RegExp(`Manuell gebucht:${upToStop}`, "giu"),
  /(?<![\p{L}\p{N}])(Analyse prüfen|Lieferant fehlt|Datum fehlt|Brutto fehlt|Steuersatz fehlt|Steuer prüfen|Nicht lesbar|Rechnung prüfen)(?![\p{L}\p{N}])[,.]?\s*/giu,
  /(Sicherer Treffer|Aus Belegordner|Manuell aus Kontoauszug-Belegauswahl|Automatisch aus Belegordner)[^.]*?zugeordnet\.?/giu,
  new RegExp(`${amount}[ \\u00a0]€ zugeordnet\\.?`, "giu"),
  // The figure check's notes are written anew on every save.
  /Zählt nicht zur Vorsteuer, bis die Werte stimmen:.*?\.(?=\s|$)/gu,
  new RegExp(`Gutschrift: Beträge negativ erfasst, die Vorsteuer \\(Kz 66\\) sinkt um ${amount}[ \\u00a0]€\\.`, "gu"),
  /Gelesenes Rechnungsdatum „[^“]*“ ist kein gültiges Datum\./gu,
  // A doubt of an older reading, kept in the note: shown as the receipt's doubt, not as its note.
  /Steuersatz wurde nicht erkannt, ohne USt erfasst; bitte prüfen\./gu,
];

/** The note without automatic phrases, white space collapsed, at most `maxLength` (120) characters. */
export function cleanReceiptNote(note: string | null | undefined, maxLength = 120): string {
  let text = String(note ?? "");
  if (!text) return "";
  for (const pattern of removals) text = text.replace(pattern, " ");
  text = text.replace(/\s+/g, " ").trim();
  return text.length > maxLength ? `${text.slice(0, maxLength - 3).trim()}...` : text;
}

const figureProblemsSentence = /Zählt nicht zur Vorsteuer, bis die Werte stimmen:.*?\.(?=\s|$)/u;

/** The sentence of the figure check in a note ("Zählt nicht zur Vorsteuer, …"), else empty. */
export function figureProblemsOfNote(note: string | null | undefined): string {
  return figureProblemsSentence.exec(String(note ?? ""))?.[0] ?? "";
}

/**
 * The note as the list and the dialogs show it: cleaned, and in full where it says why the
 * reading was held back, which is never cut.
 */
export function shownReceiptNote(note: string | null | undefined): { text: string; held: boolean } {
  const held = String(note ?? "").includes(unreadableNoteStart);
  return { text: cleanReceiptNote(note, held ? Number.POSITIVE_INFINITY : undefined), held };
}

/**
 * Why a held reading's values are missing, while the receipt has no gross yet: the note's reason
 * after "Grund:". Empty once the user entered the figures.
 */
export function heldReadingReason(receipt: { note?: string | null; grossAmount: number }): string {
  const note = String(receipt.note ?? "");
  const at = note.indexOf(unreadableNoteStart);
  if (at < 0 || Math.abs(receipt.grossAmount) > 0) return "";
  return /Grund:\s*(.*)$/su.exec(note.slice(at))?.[1].trim() ?? "";
}

/** The note without the held reading's reason ("Grund: …"), which the receipt shows as its doubt. */
export function noteWithoutHeldReason(receipt: { note?: string | null; grossAmount: number }): string {
  const note = String(receipt.note ?? "");
  if (!heldReadingReason(receipt)) return note;
  const at = note.indexOf(unreadableNoteStart);
  const reason = note.indexOf("Grund:", at);
  return reason < 0 ? note : note.slice(0, reason).trim();
}
