import { amountInCents, roundToCents } from "../accounting/money";
import { type StatementMonth, yearOfDayMonth } from "./statement-month";

// The text forms, dates and cent figures of statement lines that every step of the statement
// reading shares.

export function collapse(text: string): string {
  return text.replace(/\s+/g, " ").trim();
}

/** Lower case, combining marks removed (ü becomes u, ß stays), white space collapsed. */
export function fold(text: string): string {
  return collapse(
    text
      .toLowerCase()
      .normalize("NFD")
      .replace(/\p{M}+/gu, ""),
  );
}

export function alnumKey(text: string): string {
  return fold(text)
    .replace(/[^a-z0-9]+/g, " ")
    .trim();
}

/** Whole-word pattern source for Unicode text: no letter or digit on either side. */
export function word(source: string): string {
  return `(?<![\\p{L}\\p{N}])(?:${source})(?![\\p{L}\\p{N}])`;
}

// Headings of online banking's turnover lists and exports: one over the bookings the bank has not
// booked yet, one over the booked ones; an account's name or the period may follow ("Vorgemerkte
// Umsätze Girokonto", "Umsätze vom 01.03.2026 bis 31.03.2026").
const turnovers = String.raw`(?:umsa(?:e)?tze|buchungen)`;
const accountSuffix = String.raw`(?: (?:girokonto|geschaftskonto|tagesgeldkonto|konto|kreditkarte|karte|vom|von|im|seit|zeitraum)\b.*)?`;
const pendingHeadingPattern = new RegExp(
  `^(?:vorgemerkt|vormerkungen?|(?:vorgemerkte|noch nicht gebuchte|offene) ${turnovers}${accountSuffix})$`,
);
const bookedHeadingPattern = new RegExp(`^(?:gebucht|(?:gebuchte )?${turnovers}${accountSuffix})$`);

/** The section a heading line opens: bookings not yet booked, or booked ones; nothing for any other line. */
export function sectionHeading(text: string): "pending" | "booked" | undefined {
  const folded = fold(text).replace(/[\s:]+$/, "");
  if (pendingHeadingPattern.test(folded)) return "pending";
  if (bookedHeadingPattern.test(folded)) return "booked";
  return undefined;
}

export function normaliseDashesAndCommas(text: string): string {
  return text.replace(/[−–—]/g, "-").replace(/[‚，]/g, ",");
}

export function normaliseStatementLine(line: string): string {
  return normaliseDashesAndCommas(line)
    .replace(/\u00a0/g, " ")
    .replace(/(?<![\p{L}\p{N}])O(?=\d)|(?<=\d)O(?![\p{L}\p{N}])|(?<=\d)O(?=\d)/gu, "0")
    .replace(/\|/g, "I")
    .replace(/[ \t]+/g, " ")
    .trim();
}

// ---------------------------------------------------------------------------------------
// Dates

// Many statements print day and month only ("02.03. 02.03. Basislastschrift ..."); the year
// comes from the month being imported.
const yearlessDateSource = String.raw`\d{2}\.\d{2}\.(?![\d.])`;
// Dates with the month's name, as German, Austrian and English statements print them
// ("2. März 2026", "02. Jän. 2026", "2 Mar 2026", "Mar 2, 2026"); the text may be folded (no umlauts).
const monthNameSource = String.raw`(?:[Jj](?:anuar|anuary|än|an|änner|anner)|[Ff]e(?:b|bruar|bruary|ber)|[Mm](?:ärz|arz|aerz|är|ar|arch)|[Aa]pr(?:il)?|[Mm]a[iy]|[Jj]un[ei]?|[Jj]ul[iy]?|[Aa]ug(?:ust)?|[Ss]ep(?:t|tember)?|[Oo][ck]t(?:ober)?|[Nn]ov(?:ember)?|[Dd]e[cz](?:ember)?)(?![\p{L}])\.?`;
const namedDateSource = String.raw`(?:\d{1,2}\.?\s?${monthNameSource}\s\d{4}|${monthNameSource}\s\d{1,2},\s\d{4})`;
export const dateSource = String.raw`(?:\d{4}-\d{2}-\d{2}|\d{2}[.\-/ ]\d{2}[.\-/ ](?:\d{4}|\d{2})|${namedDateSource}|${yearlessDateSource})`;
export const datePattern = new RegExp(`(?<!\\d)${dateSource}(?!\\d)`);
const datePatternGlobal = new RegExp(`(?<!\\d)${dateSource}(?!\\d)`, "g");
export const bookingStartPattern = new RegExp(`^\\s*${dateSource}(?![\\p{L}\\p{N}_])`, "u");
export const twoDigitYearStartPattern = /^\d{2}[.\-/ ]\d{2}[.\-/ ]\d{2}(?![\p{L}\p{N}_])/u;
export const timePattern = /(?<!\d)\d{1,2}[.:]\d{2}\s*UHR(?![\p{L}\p{N}])/u;

/** True when year, month and day form a real calendar date. */
export function isCalendarDate(year: number, month: number, day: number): boolean {
  if (!Number.isInteger(year) || !Number.isInteger(month) || !Number.isInteger(day)) return false;
  if (month < 1 || month > 12 || day < 1) return false;
  const moment = new Date(0);
  moment.setUTCFullYear(year, month - 1, day);
  return moment.getUTCFullYear() === year && moment.getUTCMonth() === month - 1 && moment.getUTCDate() === day;
}

function isoFromParts(year: number, month: number, day: number): string | undefined {
  if (!isCalendarDate(year, month, day)) return undefined;
  return `${String(year).padStart(4, "0")}-${String(month).padStart(2, "0")}-${String(day).padStart(2, "0")}`;
}

const monthPrefixes = ["ja", "f", "mar", "ap", "mai", "jun", "jul", "au", "s", "o", "n", "d"];

/** The number of a month given by its German or English name or short form ("März", "Jän.", "Oct"). */
function monthOfName(name: string): number | undefined {
  const folded = fold(name).replace(/\.$/, "");
  if (folded === "may") return 5;
  if (folded.startsWith("mae")) return 3;
  const at = monthPrefixes.findIndex((prefix) => folded.startsWith(prefix));
  return at < 0 ? undefined : at + 1;
}

/**
 * A statement date as ISO text; undefined when the text is no date or no real calendar day. A
 * day and month without year take the year of the month given, across a year end the nearer one
 * (December in a January statement is the year before).
 */
export function readStatementDate(text: string, month?: StatementMonth): string | undefined {
  const trimmed = text.trim();
  const yearless = /^(\d{2})\.(\d{2})\.$/.exec(trimmed);
  if (yearless) {
    if (!month) return undefined;
    const dateMonth = Number(yearless[2]);
    return isoFromParts(yearOfDayMonth(dateMonth, month, Number(yearless[1])), dateMonth, Number(yearless[1]));
  }
  const iso = /^(\d{4})-(\d{2})-(\d{2})$/.exec(trimmed);
  if (iso) return isoFromParts(Number(iso[1]), Number(iso[2]), Number(iso[3]));
  const dayFirst = /^(\d{1,2})\.?\s?(\p{L}+)\.?\s(\d{4})$/u.exec(trimmed);
  const monthFirst = /^(\p{L}+)\.?\s(\d{1,2}),\s(\d{4})$/u.exec(trimmed);
  const named = dayFirst
    ? { day: dayFirst[1], name: dayFirst[2], year: dayFirst[3] }
    : monthFirst
      ? { day: monthFirst[2], name: monthFirst[1], year: monthFirst[3] }
      : undefined;
  if (named) {
    const monthNumber = monthOfName(named.name);
    return monthNumber === undefined ? undefined : isoFromParts(Number(named.year), monthNumber, Number(named.day));
  }
  const german = /^(\d{2})\.(\d{2})\.(\d{4}|\d{2})$/.exec(trimmed.replace(/[ /-]/g, "."));
  if (!german) return undefined;
  const year = german[3].length === 2 ? `20${german[3]}` : german[3];
  return isoFromParts(Number(year), Number(german[2]), Number(german[1]));
}

export function germanDateOf(isoDate: string): string {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(isoDate);
  return match ? `${match[3]}.${match[2]}.${match[1]}` : "";
}

// ---------------------------------------------------------------------------------------
// Amounts

export function sameCents(a: number, b: number): boolean {
  return amountInCents(a) === amountInCents(b);
}

export function magnitudeText(amount: number): string {
  return Math.abs(roundToCents(amount)).toFixed(2);
}
