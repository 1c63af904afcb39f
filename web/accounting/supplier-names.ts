// Supplier names on receipts: the known suppliers whose names OCR garbles, the texts that are no
// supplier name, and the cleaned name that receipts are read with and compared by.

/** Words that mark a receipt's own lines (labels, totals, tax data), never a supplier's name. */
export const receiptKeywords = [
  "rechnung",
  "beleg",
  "invoice",
  "datum",
  "betrag",
  "summe",
  "gesamt",
  "brutto",
  "netto",
  "ust",
  "mwst",
  "mehrwertsteuer",
  "steuersatz",
  "iban",
  "bic",
  "steuernummer",
  "kunden",
];

/** Nothing of a word directly before: the match begins a word. */
export const wordStart = "(?<![\\p{L}\\p{N}_])";
export const wordEnd = "(?![\\p{L}\\p{N}_])";

// Known suppliers whose names OCR often garbles, with the full legal name to use.
const wholesalerPattern = /frischkontor\s+hanse/i;
const wholesalerName = "Frischkontor Hanse GmbH & Co. KG";
const butcherName = "Metzgerei Brandl & Kofler OHG";

function foldForComparison(text: string): string {
  return text
    .normalize("NFD")
    .replace(/[\u0300-\u036f]/g, "")
    .toLowerCase()
    .replace(/ß/g, "ss")
    .replace(/[^a-z0-9]+/g, " ")
    .trim();
}

/** The full legal name of a known supplier named in the text, or nothing. */
export function knownSupplierName(text: string): string | undefined {
  if (wholesalerPattern.test(text ?? "")) return wholesalerName;
  const folded = ` ${foldForComparison(text ?? "")} `;
  if (
    folded.includes(" metzgerei ") &&
    /(?:^| )(?:brandl|brandel)(?= )/.test(folded) &&
    /(?:^| )(?:kofler|koffler|kotler|kofier|ko fler)(?= )/.test(folded)
  ) {
    return butcherName;
  }
  return undefined;
}

const cjkPattern = /[\u3400-\u9fff\uf900-\ufaff\u3040-\u30ff\uac00-\ud7af]/u;
const formCodePattern = /^[A-Z0-9][A-Z0-9_-]{2,14}$/;
// Also the marker the document reader puts between pages: "--- Seite 2 ---".
const pageMarkerPattern = /^[-=\s]*(?:beleg|lieferant)?seite\s*\d+(?: von \d+)?[-=\s]*$/i;
const tableHeaderPattern = new RegExp(
  `${wordStart}(?:art\\.?\\s*nr|bezeichnung|menge|einzelpreis|gesamt)${wordEnd}`,
  "iu",
);
const legalFormPattern = new RegExp(`${wordStart}(?:gmbh|kg|ag|ug|ohg|gbr|ek|e\\.k\\.)(?![\\p{L}\\p{N}_])`, "iu");

/** True for texts that are no supplier name: OCR artefacts, form codes, page markers, table headers. */
// A reprint's or a copy's mark: "DUPLIKAT", "*** Kopie ***", "Zweitschrift", "Kundenbeleg".
const copyMarkPattern =
  /^[^\p{L}\p{N}]*(?:duplikat|kopie|rechnungskopie|zweitschrift|zweitausfertigung|kundenbeleg|kundenkopie|händlerbeleg|haendlerbeleg|copy|duplicate|reprint)[^\p{L}\p{N}]*$/iu;

export function isUnlikelySupplier(text: string): boolean {
  const trimmed = (text ?? "").trim();
  if (!trimmed) return false;
  if (copyMarkPattern.test(trimmed)) return true;
  if (cjkPattern.test(trimmed)) return true;
  if (formCodePattern.test(trimmed) && /\d/.test(trimmed)) return true;
  if (pageMarkerPattern.test(trimmed)) return true;
  if (tableHeaderPattern.test(trimmed) && !legalFormPattern.test(trimmed)) return true;
  const lower = trimmed.toLowerCase();
  return receiptKeywords.some((keyword) => lower === keyword || lower.startsWith(`${keyword} `));
}

/** The supplier name used for comparison and display, or nothing. */
export function cleanSupplierName(text: string, context = ""): string | undefined {
  const known = knownSupplierName(context);
  if (known) return known;
  const cleaned = (text ?? "").trim().replace(/\s+/g, " ");
  if (!cleaned) return undefined;
  const knownFromText = knownSupplierName(cleaned);
  if (knownFromText) return knownFromText;
  return isUnlikelySupplier(cleaned) ? undefined : cleaned;
}
