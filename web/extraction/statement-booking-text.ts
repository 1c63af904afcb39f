import { formatAmountText } from "../accounting/money";
import { escapeRegExp } from "../base/regexp";
import {
  alnumKey,
  collapse,
  dateSource,
  fold,
  magnitudeText,
  normaliseDashesAndCommas,
  word,
} from "./statement-line-text";

// The booking text and the reference of a statement booking, from the provider's fields and
// the statement's own line.

const footerCutPatterns = [
  /Kreissparkasse.*?Vorstand:/i,
  /Sparkasse.*?Vorstand:/i,
  /Vorstand:/i,
  /Vorsitzender des Verwaltungsrates:/i,
  /SWIFT-Adresse/i,
  /BLZ:\s*\d/i,
  /Girokonto\s*\d/i,
  /Amtsgericht/i,
  /USt-IdNr\./i,
  /Anstalt des öffentlichen Rechts/i,
  /Sparkassen-Finanzgruppe/i,
  /Der Kontostand kann Beträge/i,
  /Gesamtumsatzsummen/i,
  /Hinweise zum Kontoauszug:/i,
  /Sehr geehrte Kundin/i,
  /Bitte beachten Sie die Hinweise zum Kontoauszug/i,
];
const timeSource = String.raw`\d{1,2}[.:]\d{2}\s*UHR(?![\p{L}\p{N}])`;
const datumWithTimePattern = new RegExp(`${word("DATUM")}\\s*${dateSource}\\s*,?\\s*${timeSource}`, "gu");
const datumWithDatePattern = new RegExp(`${word("DATUM")}\\s*${dateSource}\\s*,?`, "gu");
const datumWordPattern = new RegExp(word("DATUM"), "gu");
const timeWithUhrPattern = new RegExp(`(?<!\\d)${timeSource}`, "gu");

function stripEnds(text: string): string {
  return text.replace(/^[,\s;:-]+|[,\s;:-]+$/g, "");
}

export function cleanStatementBookingText(text: string): string {
  let cleaned = collapse(String(text ?? ""));
  let cut = cleaned.length;
  for (const pattern of footerCutPatterns) {
    const match = pattern.exec(cleaned);
    if (match && match.index < cut) cut = match.index;
  }
  cleaned = cleaned.slice(0, cut).trim();
  cleaned = cleaned
    .replace(datumWithTimePattern, " ")
    .replace(datumWithDatePattern, " ")
    .replace(datumWordPattern, " ")
    .replace(timeWithUhrPattern, " ");
  return stripEnds(collapse(cleaned));
}

const summaryNoisePattern = new RegExp(word("datum|uhr|wert|value"), "gu");

export function isSummaryBookingText(text: string): boolean {
  const cleaned = cleanStatementBookingText(text);
  if (!cleaned) return true;
  const rest = collapse(
    fold(cleaned)
      .replace(summaryNoisePattern, " ")
      .replace(/[\d.,;:()/_-]+/g, " "),
  );
  return rest.length < 3 || !/[a-z]/.test(rest);
}

export function hasMeaningfulBookingText(text: string): boolean {
  const cleaned = cleanStatementBookingText(text);
  if (!cleaned) return false;
  return !isSummaryBookingText(cleaned) || /\d{4,}/.test(cleaned.replace(/\s+/g, ""));
}

const genericBookingTypes = new Set([
  "echtzeitueberweisung",
  "echtzeituberweisung",
  "echtzeit uberweisung",
  "sepa lastschrift",
  "sepa basislastschrift",
  "sepa firmenlastschrift",
  "sepa uberweisung",
  "ueberweisung",
  "uberweisung",
  "kartenzahlung",
  "kartenzahlung girocard",
  "dauerauftrag",
  "gutschrift",
  "lastschrift",
  "online banking",
  "zahlungseingang",
  "zahlungsausgang",
]);

/**
 * The words of booking types, which one file puts before the purpose and another leaves out or
 * words otherwise ("FOLGELASTSCHRIFT", "SEPA-Lastschrift"): they tell no two payments apart.
 */
export const bookingTypeWords: ReadonlySet<string> = new Set([
  ...[...genericBookingTypes].flatMap((type) => type.split(" ")),
  "basislastschrift",
  "erstlastschrift",
  "folgelastschrift",
  "einzellastschrift",
  "gutschr",
  "uberweisungsgutschrift",
  "ueberweisungsgutschrift",
  "uberweisungsauftrag",
  "kartenverfugung",
  "debit",
  "credit",
  "transfer",
]);

const severalReferencesSource = String.raw`mehrere\s+(?:referenzen|rechnungsnummern|belegnummern)`;
const severalReferencesPattern = new RegExp(severalReferencesSource, "i");
const severalReferencesWithLeadPattern = new RegExp(`\\s*(?:[-–—:]\\s*)?${severalReferencesSource}`, "i");

function mentionsSeveralReferences(text: string): boolean {
  return severalReferencesPattern.test(text);
}

/** Removes the booking's own date (three forms) and amount (German and plain form). */
function removeBookingDateAndAmount(text: string, date: string, amount: number | undefined): string {
  let result = text;
  const iso = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date ?? "");
  if (iso) {
    const forms = [
      `${iso[1]}-${iso[2]}-${iso[3]}`,
      `${iso[3]}.${iso[2]}.${iso[1]}`,
      `${iso[3]}.${iso[2]}.${iso[1].slice(2)}`,
    ];
    for (const form of forms) result = result.replace(new RegExp(word(escapeRegExp(form)), "gu"), " ");
  }
  if (amount !== undefined && Number.isFinite(amount)) {
    const german = formatAmountText(Math.abs(amount));
    const forms = [german, german.replace(/\./g, ""), magnitudeText(amount)];
    for (const form of new Set(forms)) {
      result = result.replace(new RegExp(`(?<![\\d.,])${escapeRegExp(form)}(?![\\d])`, "g"), " ");
    }
  }
  return result;
}

const anyDatePattern = new RegExp(
  `(?<!\\d)(?:\\d{4}-\\d{2}-\\d{2}|\\d{1,2}\\.\\d{1,2}\\.(?:\\d{4}|\\d{2}))(?!\\d)`,
  "g",
);
const rawNoiseWordsPattern = new RegExp(word("SOLL|HABEN|BELASTUNG|GUTSCHRIFT|AUSGANG|EINGANG|EUR"), "gu");

function rawDerivedText(raw: string, date: string, amount: number | undefined): string {
  let text = removeBookingDateAndAmount(cleanStatementBookingText(raw), date, amount);
  text = text
    .replace(anyDatePattern, " ")
    .replace(/(?<=^|\s)[+-](?=\s|$)/g, " ")
    .replace(rawNoiseWordsPattern, " ")
    .replace(/€/g, " ");
  // The Soll/Haben marker that followed the amount ("1.190,00 H").
  return stripEnds(collapse(text).replace(/\s[SH]$/, "")).slice(0, 180);
}

export interface BookingTextInput {
  bookingText?: string;
  partner?: string;
  reference?: string;
  bookingType?: string;
  rawText?: string;
  date: string;
  amount?: number;
  rawFromMatchedLine: boolean;
}

export function buildBookingText(input: BookingTextInput): string {
  const bookingText = cleanStatementBookingText(input.bookingText ?? "");
  const partner = cleanStatementBookingText(input.partner ?? "");
  const reference = cleanStatementBookingText(input.reference ?? "");
  const bookingType = cleanStatementBookingText(input.bookingType ?? "");
  const usable =
    bookingText !== "" && !isSummaryBookingText(bookingText) && !genericBookingTypes.has(alnumKey(bookingText));

  if (usable && mentionsSeveralReferences(bookingText) && hasMeaningfulBookingText(reference)) {
    return collapse(bookingText.replace(severalReferencesWithLeadPattern, ` - ${reference}`));
  }
  if (usable) return bookingText;

  const fromRaw = rawDerivedText(input.rawText ?? "", input.date, input.amount);
  if (input.rawFromMatchedLine && fromRaw && !isSummaryBookingText(fromRaw)) return fromRaw;

  const parts: string[] = [];
  if (partner && !isSummaryBookingText(partner)) parts.push(partner);
  if (hasMeaningfulBookingText(reference)) parts.push(reference);
  if (parts.length > 0) return parts.join(" - ");

  for (const candidate of [fromRaw, bookingText, bookingType]) {
    if (candidate && !isSummaryBookingText(candidate)) return candidate;
  }
  return bookingText || bookingType || "";
}

// ---------------------------------------------------------------------------------------
// References

const bankingKeywordPattern = new RegExp(
  word(
    "DATUM|WERT|VALUTA|UHR|IBAN|BIC|BLZ|KTO\\.?|KONTO|MANDAT|KARTENNR|END-TO-END|ENDTOEND|EREF|MREF|CRED|SVWZ|SEPA|GLAEUBIGER|GLÄUBIGER",
  ),
  "iu",
);
const germanDatePattern = /(?<!\d)\d{1,2}\.\d{1,2}\.(?:\d{4}|\d{2})(?!\d)/g;

export function cutAtBankingKeywords(text: string): string {
  let result = collapse(normaliseDashesAndCommas(text));
  const keyword = bankingKeywordPattern.exec(result);
  if (keyword) result = result.slice(0, keyword.index);
  return result
    .replace(germanDatePattern, " ")
    .replace(timeWithUhrPattern, " ")
    .replace(/(?<![\p{L}\p{N}])(?:TX|BATCH)[\p{L}\p{N}-]*/gu, " ")
    .trim();
}

export function looksLikeTransactionId(text: string): boolean {
  const compact = text.replace(/\s+/g, "");
  return /^-?\d{7,}-20\d{10,}$/.test(compact) || /^20\d{10,}$/.test(compact) || /^\d{8,}-\d{10,}$/.test(compact);
}

function digitsFormDate(digits: string): boolean {
  if (/^(?:19|20)\d{2}$/.test(digits)) return true;
  if (/^20\d{4}$/.test(digits)) return true;
  if (/^20\d{2}(?:0[1-9]|1[0-2])(?:0[1-9]|[12]\d|3[01])$/.test(digits)) return true;
  const eight = /^(\d{2})(\d{2})(\d{4})$/.exec(digits);
  if (eight) {
    const day = Number(eight[1]);
    const month = Number(eight[2]);
    const year = Number(eight[3]);
    if (day >= 1 && day <= 31 && month >= 1 && month <= 12 && year >= 1900 && year <= 2099) return true;
  }
  return false;
}

const referenceTokenPattern =
  /(?<![\p{L}\p{N}])\p{L}{0,8}[-/]?\d[\p{L}\p{N}]*(?:[-/]\d[\p{L}\p{N}]*)*(?![\p{L}\p{N}])/gu;

function acceptableToken(token: string): boolean {
  if (token.length < 4 || token.length > 32) return false;
  const digits = token.replace(/\D/g, "");
  if (digits.length < 4) return false;
  if (/^\d+$/.test(token) && token.length > 12) return false;
  if (/^TX[\p{L}\p{N}-]*$/u.test(token)) return false;
  if (token === "BATCH") return false;
  if (/^[A-Za-z]{2}\d{2}[A-Za-z\d]{8,}$/.test(token)) return false;
  if (looksLikeTransactionId(token)) return false;
  return !digitsFormDate(digits);
}

export function referenceTokens(text: string, singleAllowed: boolean): string[] {
  const cut = cutAtBankingKeywords(text)
    .replace(/(?<!\d)(\d{3}) (\d{3,4})(?!\d)/g, "$1$2")
    .replace(/(?<!\d)(\d{2}) (\d{4,5})(?!\d)/g, "$1$2");
  const tokens: string[] = [];
  for (const match of cut.matchAll(referenceTokenPattern)) {
    const token = match[0].replace(/^[,.;:_/#\s-]+|[,.;:_/#\s-]+$/g, "");
    if (acceptableToken(token) && !tokens.includes(token)) tokens.push(token);
  }
  if (!singleAllowed && tokens.length < 2) return [];
  return tokens;
}

export type ReferenceKind = "raw" | "bookingText" | "reference";

export interface ReferenceCandidate {
  value: string;
  score: number;
  order: number;
}

const referenceLabelSource = [
  "(?:rechnungs|rechnung|res|re)(?:[-.\\s]*(?:nummer|num\\.?|nr\\.?))?",
  "re[-.\\s]*nr\\.?",
  "rg[-.\\s]*nr\\.?",
  "rnr",
  "invoice(?:[-.\\s]*(?:number|no|nr\\.?))?",
  "inv\\.?(?:[-.\\s]*(?:no|nr\\.?))?",
  "belegnummer",
  "beleg(?:[-.\\s]*(?:nummer|nr\\.?))?",
  "referenz",
  "ref\\.?",
  "nr\\.?",
  "no\\.?",
].join("|");
// A label is a whole word at a word start; its value starts with a letter or digit.
const labelledReferencePattern = new RegExp(
  `(?<![\\p{L}\\p{N}])(?:${referenceLabelSource})(?!\\p{L})\\s*[:#.\\-]?\\s*([\\p{L}\\p{N}][\\p{L}\\p{N}\\s,.;:_/#-]{1,120})`,
  "giu",
);

export function referenceCandidates(
  text: string,
  kind: ReferenceKind,
  date: string,
  amount: number | undefined,
): ReferenceCandidate[] {
  const prepared = collapse(removeBookingDateAndAmount(collapse(String(text ?? "")), date, amount));
  if (!prepared || mentionsSeveralReferences(prepared)) return [];
  const candidates: ReferenceCandidate[] = [];

  let labelled = 0;
  for (const match of normaliseDashesAndCommas(prepared).matchAll(labelledReferencePattern)) {
    const tokens = referenceTokens(match[1], true);
    if (tokens.length === 0) continue;
    candidates.push({ value: tokens.join(", "), score: kind === "reference" ? 130 : 125, order: labelled });
    labelled += 1;
  }

  const cut = cutAtBankingKeywords(prepared);
  const listTokens = referenceTokens(prepared, false);
  if (listTokens.length >= 2 && (/[,;]/.test(cut) || listTokens.length >= 3)) {
    candidates.push({ value: listTokens.join(", "), score: kind === "raw" ? 105 : 95, order: 50 });
  }

  if (new RegExp(word("DATUM|UHR|WERT"), "u").test(prepared)) {
    const single = referenceTokens(prepared, true);
    if (single.length === 1 && /^\d{5,10}$/.test(single[0])) {
      const at = cut.indexOf(single[0]);
      if (at >= 0 && /\p{L}/u.test(cut.slice(0, at))) {
        candidates.push({ value: single[0], score: kind === "raw" ? 90 : 75, order: 70 });
      }
    }
  }

  if (kind === "reference") {
    const cleaned = cleanStatementBookingText(prepared);
    if (cleaned && !mentionsSeveralReferences(cleaned) && !looksLikeTransactionId(cleaned)) {
      candidates.push({ value: cleaned, score: 65, order: 100 });
    }
  }
  return candidates;
}

export function chooseReference(
  reference: string | undefined,
  bookingText: string | undefined,
  rawText: string | undefined,
  date: string,
  amount: number | undefined,
): string {
  const all = [
    ...referenceCandidates(rawText ?? "", "raw", date, amount),
    ...referenceCandidates(bookingText ?? "", "bookingText", date, amount),
    ...referenceCandidates(reference ?? "", "reference", date, amount),
  ];
  const seen = new Set<string>();
  const unique = all.filter((candidate) => {
    const key = candidate.value.toLowerCase().replace(/[^\p{Ll}\p{N}]/gu, "");
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
  unique.sort((a, b) => b.score - a.score || a.order - b.order);
  if (unique.length > 0) return unique[0].value;

  const cleaned = cleanStatementBookingText(reference ?? "");
  if (mentionsSeveralReferences(cleaned)) return "";
  const severalElsewhere = mentionsSeveralReferences(bookingText ?? "") || mentionsSeveralReferences(rawText ?? "");
  if (looksLikeTransactionId(cleaned) && severalElsewhere) return "";
  return cleaned;
}
