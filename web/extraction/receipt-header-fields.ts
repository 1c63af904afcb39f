import {
  cleanSupplierName,
  isUnlikelySupplier,
  knownSupplierName,
  receiptKeywords,
  wordStart,
} from "../accounting/supplier-names";
import { digitCount, labelPattern } from "./receipt-amount-labels";

// The supplier, the invoice date and the invoice number of a receipt text.

const keywordPatterns = receiptKeywords.map((keyword) => new RegExp(labelPattern(keyword), "iu"));
const lineDatePattern = /\d{2}[./-]\d{2}[./-]\d{2,4}/;

// A document's title, also as a compound or with its number: "Taxi-Quittung", "Quittung Nr. 17".
const documentTitle =
  /^(?:(?:[\p{L}]+-?)?(?:quittung|rechnung|beleg|gutschrift)|kassenbon|bon|receipt|invoice)(?: *(?:nr\.?|no\.?|nummer)? *[:#]? *[A-Za-z0-9./-]*\d[A-Za-z0-9./-]*)?$/iu;

function isSupplierLine(line: string): boolean {
  if (line.length < 3 || line.length > 80) return false;
  if (documentTitle.test(line)) return false;
  if ((line.match(/[A-Za-zÄÖÜäöüß]/g) ?? []).length < 3) return false;
  if (digitCount(line) > 6) return false;
  const unusual = (line.match(/[^A-Za-zÄÖÜäöüß0-9 .,&+/()_-]/g) ?? []).length;
  if (unusual > Math.max(2, 0.15 * line.length)) return false;
  if (isUnlikelySupplier(line)) return false;
  if (lineDatePattern.test(line)) return false;
  return !keywordPatterns.some((pattern) => pattern.test(line));
}

// A marketplace invoice names its seller: "Verkauft von: Elektro Versand GmbH", "Sold by Acme Ltd".
const sellerLabel = /^(?:verkauft von|verkäufer|verkaeufer|sold by|rechnungssteller|lieferant)\b *:? *(?=\S)/iu;

/** The sellers a marketplace file names, each once: more than one means more than one invoice. */
export function namedSellers(lines: readonly string[]): string[] {
  const sellers: string[] = [];
  for (const line of lines) {
    const label = sellerLabel.exec(line);
    const named = label ? cleanSupplierName(line.slice(label[0].length)) : undefined;
    if (named && !sellers.some((seller) => seller.toLowerCase() === named.toLowerCase())) sellers.push(named);
  }
  return sellers;
}

/**
 * The columns of each line where the text keeps its layout (pdftotext -layout): a wide gap of
 * blanks or a tab parts them ("Hotel Seeblick        Rechnung"). Lines as `receiptLines` gives them.
 */
export function lineColumns(text: string): string[][] {
  return (text ?? "")
    .replace(/\r/g, "\n")
    .replace(/\|/g, " ")
    .split("\n")
    .filter((line) => line.trim() !== "")
    .map((line) =>
      line
        .trim()
        .split(/ {3,}|\t/)
        .map((cell) => cell.replace(/\s+/g, " ").trim())
        .filter(Boolean),
    );
}

// The document's title in a column of its own, with its number or not: "Rechnung", "Quittung Nr. 12".
const titleColumn =
  /^(?:rechnung|rechnungskopie|quittung|beleg|kassenbeleg|kassenbon|bon|gutschrift|invoice|tax invoice|receipt)(?: *(?:nr\.?|no\.?|nummer|number))?(?: *[:#]? *[A-Za-z0-9./-]*\d[A-Za-z0-9./-]*)?$/iu;

/** The name beside the document's title on a line of columns; nothing on any other line. */
function nameBesideTitle(columns: readonly string[]): string | undefined {
  if (columns.length < 2 || !columns.some((column) => titleColumn.test(column))) return undefined;
  return columns.find((column) => !titleColumn.test(column) && isSupplierLine(column));
}

/**
 * The supplier: a seller named by its label, else the first line that names it in a column
 * beside the document's title (`columns`, as `lineColumns` gives them) or that can be a name.
 */
export function findSupplier(
  lines: readonly string[],
  columns: readonly (readonly string[])[] = [],
): string | undefined {
  const known = knownSupplierName(lines.join("\n"));
  if (known) return known;
  for (const line of lines) {
    const label = sellerLabel.exec(line);
    const named = label ? line.slice(label[0].length) : "";
    if (named && isSupplierLine(named)) return cleanSupplierName(named);
  }
  for (const [index, line] of lines.entries()) {
    const name = nameBesideTitle(columns[index] ?? []) ?? (isSupplierLine(line) ? line : undefined);
    if (name) return cleanSupplierName(name);
  }
  return undefined;
}

function isoDate(day: string, month: string, year: string): string | undefined {
  if (year.length === 3) return undefined;
  const fullYear = year.length === 2 ? `20${year}` : year.padStart(4, "0");
  const [y, m, d] = [Number(fullYear), Number(month), Number(day)];
  if (m < 1 || m > 12 || d < 1) return undefined;
  const daysInMonth = new Date(Date.UTC(y, m, 0)).getUTCDate();
  if (d > daysInMonth) return undefined;
  return `${fullYear}-${month.padStart(2, "0")}-${day.padStart(2, "0")}`;
}

const monthNames = [
  "jan",
  "feb",
  "mär|mar|maer",
  "apr",
  "mai|may",
  "jun",
  "jul",
  "aug",
  "sep",
  "okt|oct",
  "nov",
  "dez|dec",
];
const monthWord = new RegExp(`^(?:${monthNames.map((names, index) => `(?<m${index + 1}>${names})`).join("|")})`, "iu");
// Month names written out in full or as their usual abbreviation, German and English.
const monthName =
  /^(?:jan(?:uar|uary)?|feb(?:ruar|ruary)?|m(?:är|ae)rz|mar(?:ch)?|apr(?:il)?|ma[iy]|jun[ie]?|jul[iy]?|aug(?:ust)?|sept?(?:ember)?|o[ck]t(?:ober)?|nov(?:ember)?|de[cz](?:ember)?)$/iu;
const datePatterns = [
  /(?<![\d.,-])(\d{1,2})(?: ?[./] ?|-)(\d{1,2})(?: ?[./] ?|-)(\d{2,4})(?![\d.,]*\d|-\d)/g,
  /(?<![\d.,/])(20\d{2})([-/.])(\d{1,2})\2(\d{1,2})(?![\d.,/]*\d)/g,
  /(?<![\d.,])(\d{1,2})(?:\.? *|-)(\p{L}{3,10})(?:\.? +|-)(\d{4})(?!\d)/gu,
  // "March 1, 2026", "Mar 15 2026", as suppliers abroad write it.
  /(?<!\p{L})(\p{L}{3,9})\.? +(\d{1,2})(?:st|nd|rd|th)?,? +(\d{4})(?!\d)/gu,
];
// The labels of a date, best first: the invoice's own; a date, the supply's; another (an order's,
// a due date) only where nothing else is dated.
const dateLabels = [
  /(?:rechnungsdatum|rechnungstag|belegdatum|invoice date)[^\d\n]{0,25}$/iu,
  /(?:(?<![\p{L}])datum|(?<![\p{L}])date|lieferdatum|leistungsdatum)[^\d\n]{0,25}$/iu,
];
const otherDateLabel =
  /(?:auftrags|bestell|f(?:ä|ae)lligkeits|zahlungs|buchungs|druck|ablauf|geburts)(?:datum|tag)[^\d\n]{0,25}$/iu;

/** Every date in the text with where it stands, as ISO; an unreal one ("31.02.2026") as nothing. */
function datesIn(text: string): { at: number; date?: string }[] {
  const found: { at: number; date?: string }[] = [];
  datePatterns.forEach((pattern, form) => {
    for (const match of text.matchAll(pattern)) {
      let date: string | undefined;
      if (form === 0) date = isoDate(match[1], match[2], match[3]);
      else if (form === 1) date = isoDate(match[4], match[3], match[1]);
      else {
        const [word, day] = form === 2 ? [match[2], match[1]] : [match[1], match[2]];
        if (form === 3 && !monthName.test(word)) continue;
        const groups = monthWord.exec(word)?.groups ?? {};
        const month = Object.keys(groups).find((key) => groups[key] !== undefined);
        if (!month) continue;
        date = isoDate(day, month.slice(1), match[3]);
      }
      found.push({ at: match.index, date });
    }
  });
  return found.sort((a, b) => a.at - b.at);
}

/**
 * The date after the best date label ("Rechnungsdatum" before "Lieferdatum"), else the first
 * date no other label names ("Auftragsdatum"), else the first date of the text; nothing when
 * that one is unreal.
 */
export function findInvoiceDate(text: string): string | undefined {
  const dates = datesIn(text);
  const before = (at: number) => text.slice(Math.max(0, at - 40), at);
  for (const label of dateLabels) {
    const labelled = dates.find(({ at }) => label.test(before(at)));
    if (labelled) return labelled.date;
  }
  return (dates.find(({ at }) => !otherDateLabel.test(before(at))) ?? dates[0])?.date;
}

// The number after its label must contain a digit, so "Beleg-Nr. 4711" gives 4711 and not "Nr.".
const invoiceNumberPattern = new RegExp(
  wordStart +
    "(?:rechnung(?: +|-)?nr\\.?|rechnungsnummer|rechnungsnr\\.?|rg\\.? *nr\\.?|belegnummer|beleg(?:[ -]*(?:nr|nummer)\\.?)?" +
    "|invoice(?: *(?:no\\.?|number))?)" +
    "[\\s:=#-]*" +
    "(?=[A-Za-z0-9./_-]*\\d)([A-Za-z0-9][A-Za-z0-9./_-]{2,})",
  "iu",
);

// The number of a card slip ("Beleg 1122", "Beleg-Nr. 1122" beside the terminal's data) is the
// terminal's, not the invoice's.
const cardSlipWords =
  /kartenzahlung|karten-?zahlung|girocard|ec-?karte|terminal|trace|genehmigung|visa|mastercard|maestro|kontaktlos/iu;

export function findInvoiceNumber(text: string): string | undefined {
  const pattern = new RegExp(invoiceNumberPattern.source, "giu");
  for (const match of text.matchAll(pattern)) {
    const label = match[0].slice(0, match[0].length - match[1].length).toLowerCase();
    if (label.startsWith("beleg")) {
      const around = text.slice(Math.max(0, match.index - 120), match.index + match[0].length + 120);
      if (cardSlipWords.test(around)) continue;
    }
    return match[1].trim();
  }
  return undefined;
}

/** Whether the text marks the rate with "%"; OCR may glue it to an abbreviation ("inkl.19%MwSt"). */
export function hasRateMarker(text: string, rate: number): boolean {
  return new RegExp(`(?:^|[^\\d.,]|(?<=\\p{L}{2})\\.)${rate}(?:[.,]0{1,2})? *%`, "u").test(text);
}
