import { categorizeTransaction } from "../accounting/categories";
import { roundToCents } from "../accounting/money";
import type { BankTransaction } from "../accounting/records";
import { debitCreditMarker, directionFromWords, readAmountCell, withMarker } from "./statement-amounts";
import { monthOfPeriodId, yearOfDayMonth, type StatementMonth } from "./statement-month";

// Reads a bank export in CSV form into validated booking candidates. Pure, never throws.

export type BankCsvField =
  | "date"
  | "valueDate"
  | "bookingText"
  | "bookingType"
  | "amount"
  | "debit"
  | "credit"
  | "debitCredit"
  | "partner"
  | "payer"
  | "payee"
  | "iban"
  | "reference"
  | "currency";
export type BankCsvMapping = Partial<Record<BankCsvField, string>>;

export interface BankCsvRow {
  rowNumber: number;
  raw: Record<string, string>;
  errors: string[];
  transaction?: BankTransaction;
  duplicateOf?: string;
  /** A row with a date or an amount that is no booking to import: a balance line, a pending, declined or 0,00 booking. */
  leftOut?: CsvLeftOut;
  /** A row with neither a date nor an amount, such as a note below the table: no booking. */
  noBooking?: boolean;
}

export type CsvLeftOut = "balance" | "pending" | "declined" | "zero";

export type CsvDelimiter = ";" | "," | "\t";

export interface BankCsvParseResult {
  delimiter: CsvDelimiter;
  headers: string[];
  mapping: BankCsvMapping;
  requiredMissing: BankCsvField[];
  rows: BankCsvRow[];
  validRows: BankCsvRow[];
  invalidRows: BankCsvRow[];
  duplicateRows: BankCsvRow[];
  skippedEmptyRows: number;
  /** Balance and period rows inside or below the table, which are no bookings. */
  skippedBalanceRows: number;
  /** True when the file has no header line and was read by a known column order. */
  headerless?: boolean;
  errors: string[];
}

export interface BankCsvOptions {
  periodId: string;
  existingTransactions?: readonly BankTransaction[];
  mapping?: BankCsvMapping;
  /** False: no row is marked as duplicate (the import compares with the stored bookings itself). */
  checkDuplicates?: boolean;
  /** The month of the import, for dates without year; default: the year and month at the end of `periodId`. */
  month?: StatementMonth;
}

interface FieldSpec {
  field: BankCsvField;
  label: string;
  synonyms: readonly string[];
}

// German bank exports name their columns in many ways; each header is compared in its
// normalised form. The value date stands in for a missing booking date; where a file has both a
// purpose and a "Buchungstext" column, the latter is the booking type.
export const bankCsvFields: readonly FieldSpec[] = [
  {
    field: "date",
    label: "Datum",
    synonyms: [
      "buchungstag",
      "buchungsdatum",
      "buchung",
      "datum",
      "date",
      "bookingdate",
      "transactiondate",
      "datecompletedutc",
      "datecompleted",
      "completeddate",
      "datestartedutc",
    ],
  },
  {
    field: "valueDate",
    label: "Valuta",
    synonyms: [
      "valuta",
      "valutadatum",
      "wert",
      "wertstellung",
      "wertstellungvaluta",
      "wertstellungsdatum",
      "wertstellungstag",
      "wertdatum",
      "valuedate",
    ],
  },
  {
    field: "bookingText",
    label: "Buchungstext",
    synonyms: [
      "verwendungszweck",
      "verwendungszweck1",
      "vwz1",
      "vorgangverwendungszweck",
      "buchungsdetails",
      "buchungsinfo",
      "paymentreference",
      "beschreibung",
      "umsatztext",
      "text",
      "purpose",
      "description",
      "buchungstext",
    ],
  },
  {
    field: "bookingType",
    label: "Buchungsart",
    synonyms: ["buchungstext", "umsatzart", "buchungsart", "vorgang", "transaktionstyp", "type"],
  },
  {
    field: "amount",
    label: "Betrag",
    synonyms: ["betrag", "betrageur", "betragineur", "umsatz", "umsatzineur", "umsatzeur", "amount", "amounteur"],
  },
  {
    field: "debit",
    label: "Soll",
    synonyms: [
      "soll",
      "sollbetrag",
      "belastung",
      "ausgang",
      "debit",
      "debitamount",
      "paidout",
      "moneyout",
      "withdrawal",
    ],
  },
  {
    field: "credit",
    label: "Haben",
    synonyms: [
      "haben",
      "habenbetrag",
      "gutschrift",
      "eingang",
      "credit",
      "creditamount",
      "paidin",
      "moneyin",
      "deposit",
    ],
  },
  {
    field: "debitCredit",
    label: "Soll/Haben",
    synonyms: [
      "sh",
      "sollhaben",
      "sollhabenkennzeichen",
      "kennzeichen",
      "vorzeichen",
      "debitcredit",
      "creditdebit",
      "drcr",
      "crdr",
    ],
  },
  {
    field: "partner",
    label: "Zahlungspartner",
    synonyms: [
      "zahlungspartner",
      "partner",
      "auftraggeberempfaenger",
      "beguenstigterauftraggeber",
      "beguenstigterzahlungspflichtiger",
      "empfaengerzahlungspflichtiger",
      "empfaengerauftraggeber",
      "senderempfaenger",
      "absenderempfaenger",
      "zahlungsbeteiligter",
      "namezahlungsbeteiligter",
      "partnername",
      "auftraggeber",
      "empfaenger",
      "empfaenger1",
      "empfaengername",
      "counterparty",
      "counterpartyname",
      "merchant",
      "payee",
      "beguenstigter",
      "name",
    ],
  },
  {
    field: "payer",
    label: "Zahlungspflichtige*r",
    synonyms: ["zahlungspflichtiger", "zahlungspflichtige", "payername"],
  },
  {
    field: "payee",
    label: "Zahlungsempfänger*in",
    synonyms: ["zahlungsempfaengerin", "zahlungsempfaenger", "payeename"],
  },
  {
    field: "iban",
    label: "IBAN",
    synonyms: [
      "iban",
      "kontoiban",
      "gegenkontoiban",
      "kontonummeriban",
      "ibankontonummer",
      "ibanzahlungsbeteiligter",
      "partneriban",
      "ibanauftraggeber",
      "ibanempfaenger",
      "counterpartyiban",
      "ibankontonr",
      "ibankonto",
      "ibangegenkonto",
      "gegenkonto",
      "beneficiaryiban",
      "payeeaccountnumber",
      "beneficiaryaccountnumber",
      "kontonummer",
    ],
  },
  {
    field: "reference",
    label: "Referenz",
    synonyms: [
      "referenz",
      "kundenreferenz",
      "kundenreferenzendtoend",
      "mandatsreferenz",
      "endtoendid",
      "endtoendreferenz",
      "zahlungsreferenz",
      "reference",
    ],
  },
  { field: "currency", label: "Währung", synonyms: ["waehrung", "wahrung", "currency", "whrg", "paymentcurrency"] },
];
const requiredFields: readonly BankCsvField[] = ["date", "bookingText", "amount"];

function labelOf(field: BankCsvField): string {
  return bankCsvFields.find((spec) => spec.field === field)?.label ?? field;
}

const umlautSpelling: Record<string, string> = { ä: "ae", ö: "oe", ü: "ue", ß: "ss" };

/** Header and key form: trimmed, lower case, umlauts spelled out, only a–z and 0–9 kept. */
export function normaliseCsvHeader(text: string): string {
  const kept = String(text ?? "")
    .toLowerCase()
    .replace(/[^a-z0-9äöüß]+/g, "");
  return /[äöüß]/.test(kept) ? kept.replace(/[äöüß]/g, (letter) => umlautSpelling[letter]) : kept;
}

function count(text: string, character: string): number {
  let total = 0;
  for (const entry of text) if (entry === character) total += 1;
  return total;
}

/** One CSV line split into fields; quotes switch quoting on and off, "" inside quotes is one quote. */
export function splitCsvLine(line: string, delimiter: string): string[] {
  if (!line.includes('"')) return line.split(delimiter);
  const fields: string[] = [];
  let field = "";
  let quoted = false;
  let from = 0;
  for (let index = 0; index < line.length; index += 1) {
    const character = line[index];
    if (character === '"') {
      field += line.slice(from, index);
      if (quoted && line[index + 1] === '"') {
        field += '"';
        index += 1;
      } else {
        quoted = !quoted;
      }
      from = index + 1;
    } else if (character === delimiter && !quoted) {
      fields.push(field + line.slice(from, index));
      field = "";
      from = index + 1;
    }
  }
  fields.push(field + line.slice(from));
  return fields;
}

function daysInMonth(year: number, month: number): number {
  if (month === 2) return (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0 ? 29 : 28;
  return month === 4 || month === 6 || month === 9 || month === 11 ? 30 : 31;
}

// A time of day behind a date, as English and online-banking exports write it ("2026-03-02 10:14:55",
// "2026-03-02T10:14:55Z", "02.03.2026 10:14").
const timeOfDaySuffix = /(?:[T ]\d{1,2}:\d{2}(?::\d{2}(?:[.,]\d+)?)?(?:Z|[+-]\d{2}:?\d{2}| ?UTC)?)$/;

/**
 * A bank date as ISO text: ISO or day.month.year, day/month/year, day-month-year (a two-digit
 * year is 20yy), or day.month. with the year of the import's month, a time of day behind it
 * allowed; and a real calendar day.
 */
export function readCsvDate(input: string, statementMonth?: StatementMonth): string | undefined {
  const text = input.replace(timeOfDaySuffix, "");
  const iso = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  const slashed = iso ? null : /^(\d{1,2})([/-])(\d{1,2})\2(\d{4}|\d{2})$/.exec(text);
  const german: readonly string[] | null = iso
    ? null
    : slashed
      ? [slashed[0], slashed[1], slashed[3], slashed[4]]
      : /^(\d{1,2})\.(\d{1,2})\.(\d{4}|\d{2}|)$/.exec(text);
  if (german && german[3] === "" && !statementMonth) return undefined;
  const year4 =
    german && german[3] === "" && statementMonth
      ? String(yearOfDayMonth(Number(german[2]), statementMonth))
      : german && german[3].length === 2
        ? `20${german[3]}`
        : german?.[3];
  const parts = iso ? [iso[1], iso[2], iso[3]] : german && year4 ? [year4, german[2], german[1]] : undefined;
  if (!parts) return undefined;
  const year = Number(parts[0]);
  const month = Number(parts[1]);
  const day = Number(parts[2]);
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return undefined;
  return `${parts[0]}-${parts[1].padStart(2, "0")}-${parts[2].padStart(2, "0")}`;
}

/** Booking text, partner and reference in header form, kept apart by a separator. */
function duplicateTextKey(transaction: BankTransaction): string {
  const texts = `${transaction.importedBookingText ?? transaction.bookingText ?? ""}\u0001${transaction.partner ?? ""}\u0001${transaction.reference ?? ""}`;
  const kept = texts.toLowerCase().replace(/[^a-z0-9äöüß\u0001]+/g, "");
  return /[äöüß]/.test(kept) ? kept.replace(/[äöüß]/g, (letter) => umlautSpelling[letter]) : kept;
}

/**
 * Bookings by duplicate key (date, normalised booking text, amount, partner and reference).
 * Bookings are grouped by date and amount; the text part is worked out only when a group
 * already holds a booking, so distinct bookings cost no text work.
 */
class DuplicateIndex {
  private readonly groups = new Map<string, BankTransaction | BankTransaction[]>();
  private readonly textKeys = new Map<BankTransaction, string>();

  private static groupKey(transaction: BankTransaction): string {
    return `${transaction.date}|${roundToCents(transaction.amount).toFixed(2)}`;
  }

  private textKeyOf(transaction: BankTransaction): string {
    let key = this.textKeys.get(transaction);
    if (key === undefined) this.textKeys.set(transaction, (key = duplicateTextKey(transaction)));
    return key;
  }

  add(transaction: BankTransaction): void {
    const key = DuplicateIndex.groupKey(transaction);
    const group = this.groups.get(key);
    if (group === undefined) this.groups.set(key, transaction);
    else if (Array.isArray(group)) group.push(transaction);
    else this.groups.set(key, [group, transaction]);
  }

  /** The id of the last added booking with the same key. */
  find(transaction: BankTransaction): string | undefined {
    const group = this.groups.get(DuplicateIndex.groupKey(transaction));
    if (group === undefined) return undefined;
    const own = this.textKeyOf(transaction);
    const members = Array.isArray(group) ? group : [group];
    for (let index = members.length - 1; index >= 0; index -= 1) {
      if (this.textKeyOf(members[index]) === own) return members[index].id;
    }
    return undefined;
  }
}

function emptyResult(error: string): BankCsvParseResult {
  return {
    delimiter: ";",
    headers: [],
    mapping: {},
    requiredMissing: [...requiredFields],
    rows: [],
    validRows: [],
    invalidRows: [],
    duplicateRows: [],
    skippedEmptyRows: 0,
    skippedBalanceRows: 0,
    errors: [error],
  };
}

// Words that name a column inside a longer name, and words that make it another column (the
// balance, a foreign or original amount, a fee).
const otherFigureWords = "saldo|kontostand|balance|fremd|original|orig|ursprung|gebuehr|fee|kurs|rate";
const fuzzyColumnNames: ReadonlyArray<readonly [BankCsvField, RegExp]> = [
  ["date", /^(?!.*(?:valuta|wert|value|erstellt|created))(?=.*(?:buchungstag|buchungsdatum|datum|date))/],
  ["valueDate", /valuta|wertstellung|valuedate/],
  ["amount", new RegExp(`^(?!.*(?:${otherFigureWords}))(?=.*(?:betrag|umsatz|amount))`)],
  ["bookingText", /verwendungszweck|zweck|buchungstext|beschreibung|description|purpose/],
  [
    "partner",
    /^(?!.*(?:konto|iban|bic|blz|bankleitzahl|nummer|nr$))(?=.*(?:auftraggeber|empfaenger|beguenstigter|zahlungspartner|counterparty))/,
  ],
];

/** The columns found by the synonyms, then the user's mapping over them. */
function mapColumns(headers: readonly string[], given: BankCsvMapping | undefined): BankCsvMapping {
  const normalised = headers.map(normaliseCsvHeader);
  const mapping: BankCsvMapping = {};
  const used = new Set<number>();
  for (const spec of bankCsvFields) {
    // The earlier synonym wins: "Verwendungszweck" is the purpose even after a "Buchungstext" column.
    let index = -1;
    for (const synonym of spec.synonyms) {
      index = normalised.findIndex((header, at) => !used.has(at) && header === synonym);
      if (index >= 0) break;
    }
    if (index < 0) continue;
    mapping[spec.field] = headers[index];
    used.add(index);
  }
  // Names no bank was seen to use, such as "Buchungstag (Datum)", "Umsatz in EUR (Soll/Haben)" or
  // "Verwendungszweck / Info": a column whose name holds a known word, when no name matched exactly.
  for (const [field, pattern] of fuzzyColumnNames) {
    if (mapping[field] !== undefined) continue;
    // A name has no figures and is short; a preamble cell ("Umsatzanzeige;Datum: 01.04.2026") is none.
    const index = normalised.findIndex(
      (header, at) => !used.has(at) && header.length <= 40 && !/\d|anzeige/.test(header) && pattern.test(header),
    );
    if (index < 0) continue;
    mapping[field] = headers[index];
    used.add(index);
  }
  if (mapping.date === undefined && mapping.valueDate !== undefined) mapping.date = mapping.valueDate;
  // Separate "Auftraggeber" and "Empfänger" columns (an older export) name the account owner in
  // one of them: they are payer and payee, not the partner.
  const payerAt = normalised.indexOf("auftraggeber");
  const payeeAt = normalised.indexOf("empfaenger");
  if (payerAt >= 0 && payeeAt >= 0 && (mapping.partner === headers[payerAt] || mapping.partner === headers[payeeAt])) {
    delete mapping.partner;
    mapping.payer ??= headers[payerAt];
    mapping.payee ??= headers[payeeAt];
  }
  // An account column in the first place is the own account ("IBAN;Auszugsnummer;Buchungsdatum;…",
  // "Kontonummer;Buchungstag;…") unless its name says it is the other party's.
  if (
    mapping.iban !== undefined &&
    headers.indexOf(mapping.iban) === 0 &&
    !/partner|gegen|auftraggeber|empfaenger|beguenstigt|zahlungsbeteiligt|counterparty|beneficiary|payee/.test(
      normaliseCsvHeader(mapping.iban),
    )
  ) {
    delete mapping.iban;
  }
  // A file with one text column uses it as purpose, not as booking type.
  if (mapping.bookingText === undefined && mapping.bookingType !== undefined) {
    mapping.bookingText = mapping.bookingType;
    delete mapping.bookingType;
  }
  for (const spec of bankCsvFields) {
    const header = given?.[spec.field];
    if (typeof header === "string" && headers.includes(header.trim())) mapping[spec.field] = header.trim();
  }
  return mapping;
}

function hasAmountColumn(mapping: BankCsvMapping): boolean {
  return mapping.amount !== undefined || mapping.debit !== undefined || mapping.credit !== undefined;
}

/** The header is the first line naming a date and an amount column; lines above it are the bank's preamble. */
function findHeader(lines: readonly string[], delimiter: string, given: BankCsvMapping | undefined): number {
  for (let index = 0; index < lines.length; index += 1) {
    const mapping = mapColumns(
      splitCsvLine(lines[index], delimiter).map((header) => header.trim()),
      given,
    );
    if (mapping.date !== undefined && hasAmountColumn(mapping)) return index;
  }
  return -1;
}

// Balance and period lines inside or below the table ("Kontostand;31.03.2026;;3.000,00",
// "Anfangssaldo", "Neuer Saldo") are no bookings.
// Sum lines below the table ("Summe;;-250,00", "Summe Soll/Haben") are no bookings either.
const balanceCellPattern =
  /^(?:(?:alter|neuer|aktueller) (?:saldo|kontostand)|anfangssaldo|endsaldo|schlusssaldo|saldovortrag|saldo vortrag|saldo|kontostand|(?:ü|ue)bertrag|zeitraum|(?:opening|closing) balance|(?:gesamt)?summen?(?:\s+(?:der\s+)?(?:soll|haben|umsätze|umsaetze|buchungen|belastungen|gutschriften)(?:\s*\/\s*(?:soll|haben))?)?|gesamt(?:betrag)?|total)(?:\s+(?:vom|am|zum|per|in)\b.*|\s*:.*)?$/i;

const carriedOverCellPattern = /^(?:ü|ue)bertrag\b/i;

/** A balance row; a carry-over ("Übertrag") only without a booking date, as a dated one is a transfer. */
function isBalanceRow(fields: readonly string[], dated: boolean): boolean {
  return fields.some(
    (field) => field.length < 60 && balanceCellPattern.test(field) && !(dated && carriedOverCellPattern.test(field)),
  );
}

/** A payment the bank refused or took back, by its status cell ("DECLINED", "REVERTED"): no money moved. */
function isDeclinedRow(fields: readonly string[]): boolean {
  return fields.some((field) => /^(?:declined|reverted|failed|cancell?ed|rejected|abgelehnt)$/i.test(field));
}

/** A row of a booking the bank has not booked yet: "Offen" as date, or "vorgemerkt" in a status cell. */
function isPendingRow(fields: readonly string[], dateText: string): boolean {
  if (/^(?:offen|vorgemerkt|pending)$/i.test(dateText)) return true;
  return fields.some((field) => /^(?:umsatz )?vorgemerkt$|^vormerkung$|^pending$|^nicht gebucht$/i.test(field));
}

const figurePattern = /\d(?:,\d{2}|\.\d{2})(?!\d)/;

/** True when a cell holds an amount (German or dot decimals), not a date. */
function holdsAmount(fields: readonly string[]): boolean {
  return fields.some(
    (field) => figurePattern.test(field) && readCsvDate(field) === undefined && readAmountCell(field) !== undefined,
  );
}

const ibanPattern = /^[A-Z]{2}\d{2}[A-Z0-9]{8,30}$/;

/**
 * The column names of an export without header line, read from its first line: the first date is
 * the booking date, a second one the value date; the one cell with an amount is the amount; a
 * three-letter code the currency; the first other cell with letters the purpose. An IBAN there is
 * the own account ("IBAN; Text; Datum; Valuta; Betrag; Währung"). Nothing when the line has no
 * date, no purpose, or not exactly one amount.
 */
function headerlessHeaders(fields: readonly string[]): string[] | undefined {
  const cells = fields.map((field) => field.trim());
  const headers = cells.map((_, index) => `Spalte ${index + 1}`);
  const dates = cells.flatMap((cell, index) => (readCsvDate(cell) !== undefined ? [index] : []));
  const amounts = cells.flatMap((cell, index) =>
    figurePattern.test(cell) && !dates.includes(index) && readAmountCell(cell) !== undefined ? [index] : [],
  );
  const currency = cells.findIndex((cell) => /^[A-Z]{3}$/.test(cell));
  const text = cells.findIndex(
    (cell, index) =>
      /\p{L}/u.test(cell) &&
      !dates.includes(index) &&
      !amounts.includes(index) &&
      index !== currency &&
      !ibanPattern.test(cell.replace(/\s+/g, "")),
  );
  if (dates.length === 0 || amounts.length !== 1 || text < 0) return undefined;
  headers[dates[0]] = "Buchungsdatum";
  if (dates.length > 1) headers[dates[1]] = "Valutadatum";
  headers[amounts[0]] = "Betrag";
  if (currency >= 0) headers[currency] = "Währung";
  headers[text] = "Verwendungszweck";
  return headers;
}

/** The expected columns, named in the message when a file's columns cannot be recognised. */
export const expectedCsvColumnsText =
  "Erwartet wird eine Kopfzeile mit Datum, Buchungstext oder Zahlungspartner und Betrag (oder Soll/Haben), oder eine Datei ohne Kopfzeile, deren Zeilen ein Datum, einen Text und genau einen Betrag enthalten.";

/**
 * Lines joined where a quoted field goes on over a line break (some banks write a purpose over
 * several lines); a quote left open for more than 20 lines is taken as a stray one.
 */
function joinQuotedLineBreaks(physical: readonly string[], lines: string[], lineNumbers: number[]): void {
  for (let index = 0; index < physical.length; index += 1) {
    let line = physical[index];
    const start = index;
    if (line.includes('"') && count(line, '"') % 2 === 1) {
      let end = index + 1;
      let joined = line;
      while (end < physical.length && end - index <= 20) {
        joined = `${joined}\n${physical[end]}`;
        if (count(physical[end], '"') % 2 === 1) break;
        end += 1;
      }
      if (end < physical.length && end - index <= 20) {
        line = joined;
        index = end;
      }
    }
    lines.push(line);
    lineNumbers.push(start + 1);
  }
}

export function parseBankCsv(text: string, options: BankCsvOptions): BankCsvParseResult {
  const trimmed = String(text ?? "")
    .replace(/^\uFEFF/, "")
    .trim();
  if (!trimmed) return emptyResult("CSV ist leer. Bitte Kontoauszugsdaten einfügen.");
  const lines: string[] = [];
  const lineNumbers: number[] = [];
  // Line ends of any platform: CRLF, LF, or CR alone (older Mac exports).
  joinQuotedLineBreaks(trimmed.split(/\r\n|\r|\n/), lines, lineNumbers);
  // The delimiter the first line uses most is tried first; semicolon before comma before tab.
  const candidates = ([";", ",", "\t"] as const)
    .map((candidate, order) => ({ candidate, order, uses: count(lines[0], candidate) }))
    .sort((a, b) => b.uses - a.uses || a.order - b.order)
    .map((entry) => entry.candidate);
  let delimiter: CsvDelimiter = candidates[0];
  let headerIndex = -1;
  for (const candidate of candidates) {
    headerIndex = findHeader(lines, candidate, options.mapping);
    if (headerIndex >= 0) {
      delimiter = candidate;
      break;
    }
  }
  let headers: string[];
  let headerless = false;
  // Without a header, the first line of bookings (below a few lines of account details) names the columns.
  let inferred: { headers: string[]; at: number; delimiter: CsvDelimiter } | undefined;
  for (let at = 0; headerIndex < 0 && !inferred && at < Math.min(lines.length, 10); at += 1) {
    for (const candidate of candidates) {
      const found = count(lines[at], candidate) > 0 ? headerlessHeaders(splitCsvLine(lines[at], candidate)) : undefined;
      if (found) {
        inferred = { headers: found, at, delimiter: candidate };
        break;
      }
    }
  }
  if (headerIndex >= 0) {
    headers = splitCsvLine(lines[headerIndex], delimiter).map((header) => header.trim());
  } else if (inferred) {
    headerless = true;
    headerIndex = inferred.at - 1;
    delimiter = inferred.delimiter;
    headers = inferred.headers;
  } else {
    headerIndex = 0;
    headers = splitCsvLine(lines[0], delimiter).map((header) => header.trim());
  }
  const mapping = mapColumns(headers, options.mapping);
  // A booking's text falls back on its partner and reference: any of these columns will do.
  const hasTextColumn = (["bookingText", "partner", "payer", "payee", "reference"] as const).some(
    (field) => mapping[field] !== undefined,
  );
  const requiredMissing = requiredFields.filter((field) =>
    field === "amount"
      ? !hasAmountColumn(mapping)
      : field === "bookingText"
        ? !hasTextColumn
        : mapping[field] === undefined,
  );
  if (lines.length - headerIndex < 2) {
    return { ...emptyResult("CSV enthält keine Datenzeilen."), delimiter, headers, mapping, requiredMissing };
  }
  const amountAt = mapping.amount !== undefined ? headers.indexOf(mapping.amount) : -1;
  const columnOf = (field: BankCsvField): number => {
    const header = mapping[field];
    if (header === undefined) return -1;
    // Of two currency columns (one for the balance, one for the amount) the one after the amount.
    const after = field === "currency" && amountAt >= 0 ? headers.indexOf(header, amountAt + 1) : -1;
    return after >= 0 ? after : headers.indexOf(header);
  };
  const columns = Object.fromEntries(bankCsvFields.map((spec) => [spec.field, columnOf(spec.field)])) as Record<
    BankCsvField,
    number
  >;
  // A nameless column right after the amount ("", "+/-") holds the Soll/Haben marker (an "S" or "H", a sign).
  if (
    columns.debitCredit < 0 &&
    amountAt >= 0 &&
    amountAt + 1 < headers.length &&
    normaliseCsvHeader(headers[amountAt + 1]) === ""
  )
    columns.debitCredit = amountAt + 1;
  // An export whose amount column carries no sign in any row (and no Soll/Haben column beside it)
  // gives a booking's direction by its words: an unsigned "Lastschrift" is a debit.
  const unsignedAmounts =
    columns.amount >= 0 &&
    columns.debitCredit < 0 &&
    lines.slice(headerIndex + 1).every((line) => {
      const cell = splitCsvLine(line, delimiter)[columns.amount] ?? "";
      return !/^\s*"?\s*[-−–]|[-−–]\s*"?\s*$|\b[sS]\s*"?\s*$/.test(cell);
    });
  const headerKey = headers.map(normaliseCsvHeader).join("|");
  // A purpose over numbered columns ("VWZ1;VWZ2;VWZ3", "Verwendungszweck 1;…") is read as one.
  const numberedPurpose = /^(?:vwz|verwendungszweck|verwendungszweckzeile)\d+$/;
  const purposeColumns =
    columns.bookingText >= 0 && numberedPurpose.test(normaliseCsvHeader(headers[columns.bookingText]))
      ? headers.flatMap((header, index) => (numberedPurpose.test(normaliseCsvHeader(header)) ? [index] : []))
      : [columns.bookingText];
  const statementMonth = options.month ?? monthOfPeriodId(options.periodId);

  const checkDuplicates = options.checkDuplicates !== false;
  const stored = new DuplicateIndex();
  if (checkDuplicates) for (const booking of options.existingTransactions ?? []) if (booking) stored.add(booking);
  const earlier = new DuplicateIndex();

  const rows: BankCsvRow[] = [];
  let skippedEmptyRows = 0;
  let skippedBalanceRows = 0;
  for (let lineIndex = headerIndex + 1; lineIndex < lines.length; lineIndex += 1) {
    const fields = splitCsvLine(lines[lineIndex], delimiter);
    let blank = true;
    for (let index = 0; index < fields.length; index += 1) {
      const field = fields[index].includes("\n") ? fields[index].replace(/\s+/g, " ").trim() : fields[index].trim();
      fields[index] = field;
      if (field !== "") blank = false;
    }
    const rowNumber = lineNumbers[lineIndex];
    const raw: Record<string, string> = {};
    for (let index = 0; index < headers.length; index += 1) raw[headers[index]] = fields[index] ?? "";
    if (blank) {
      skippedEmptyRows += 1;
      continue;
    }
    const dated = columns.date >= 0 && readCsvDate(fields[columns.date] ?? "", statementMonth) !== undefined;
    if (isBalanceRow(fields, dated)) {
      skippedBalanceRows += 1;
      // Named in the notice when it holds a figure; a bare "Zeitraum" line says nothing.
      if (holdsAmount(fields)) rows.push({ rowNumber, raw, errors: [], leftOut: "balance" });
      continue;
    }
    const value = (field: BankCsvField): string => (columns[field] >= 0 ? (fields[columns[field]] ?? "") : "");
    const dateText = value("date") || value("valueDate");
    const date = dateText ? readCsvDate(dateText, statementMonth) : undefined;
    // The header repeated above a further section of the export.
    if (date === undefined && fields.map(normaliseCsvHeader).join("|") === headerKey) {
      skippedEmptyRows += 1;
      continue;
    }
    if (isPendingRow(fields, value("date"))) {
      rows.push({ rowNumber, raw, errors: [], leftOut: "pending" });
      continue;
    }
    if (isDeclinedRow(fields)) {
      rows.push({ rowNumber, raw, errors: [], leftOut: "declined" });
      continue;
    }

    const errors = requiredMissing.map((field) => `Pflichtspalte fehlt: ${labelOf(field)}`);
    if (!dateText) errors.push("Datum fehlt.");
    else if (!date) errors.push(`Datum ungültig: "${dateText}". Erwartet TT.MM.JJJJ oder JJJJ-MM-TT.`);
    let purpose = purposeColumns
      .map((index) => (index >= 0 ? (fields[index] ?? "") : ""))
      .filter((part) => part !== "")
      .join(" ");
    // Exports without partner column name the party in the purpose: "Auftraggeber: Name Buchungstext: …".
    let namedPartner = "";
    if (columns.partner < 0 && columns.payer < 0 && columns.payee < 0) {
      const named =
        /^(?:Auftraggeber|Empfänger|Zahlungsempfänger|Zahlungspflichtiger):\s*(.+?)\s+Buchungstext:\s*(.*)$/i.exec(
          purpose,
        );
      if (named) [namedPartner, purpose] = [named[1].trim(), named[2].trim() || named[1].trim()];
      else if (/^Buchungstext:\s*/i.test(purpose)) purpose = purpose.replace(/^Buchungstext:\s*/i, "");
    }
    const bookingType = value("bookingType");
    const bookingText =
      purpose && bookingType && normaliseCsvHeader(bookingType) !== normaliseCsvHeader(purpose)
        ? `${bookingType} - ${purpose}`
        : purpose || bookingType;
    const amountErrors: string[] = [];
    const read = readRowAmount(value, amountErrors);
    const amount =
      unsignedAmounts && read !== undefined && directionFromWords(bookingText) === "debit" ? -Math.abs(read) : read;
    const partner = bookingPartner(value, columns, amount ?? 0) || namedPartner;
    const reference = value("reference");
    const referenceText = reference.toUpperCase() === "NOTPROVIDED" ? "" : reference;
    if (!bookingText && !partner && !referenceText) errors.push("Buchungstext fehlt.");
    errors.push(...amountErrors);
    const currency = value("currency").toUpperCase();
    if (currency && currency !== "EUR" && currency !== "€") {
      errors.push(`Währung ${currency} wird nicht übernommen. Es werden nur Euro-Buchungen importiert.`);
    }

    const row: BankCsvRow = { rowNumber, raw, errors };
    if (date === undefined && !holdsAmount(fields)) row.noBooking = true;
    if (errors.length === 0 && date !== undefined && amount !== undefined && roundToCents(amount) === 0) {
      row.leftOut = "zero";
    } else if (errors.length === 0 && date !== undefined && amount !== undefined) {
      const rounded = roundToCents(amount);
      const text = bookingText || [partner, referenceText].filter((part) => part !== "").join(" ");
      const transaction: BankTransaction = {
        id: `bank-${options.periodId}-${rowNumber}-${Math.abs(rounded).toFixed(2)}`,
        periodId: options.periodId,
        date,
        bookingText: text,
        amount: rounded,
        direction: rounded >= 0 ? "incoming" : "outgoing",
        category: categorizeTransaction({ bookingText: text, partner: partner || undefined, amount: rounded }),
        status: "new",
      };
      if (partner) transaction.partner = partner;
      // Banks fill empty cells with placeholders: an account "0000000000", a reference "NOTPROVIDED".
      const iban = value("iban").replace(/\s+/g, "").toUpperCase();
      if (ibanPattern.test(iban)) transaction.iban = iban;
      if (referenceText) transaction.reference = referenceText;
      row.transaction = transaction;

      if (checkDuplicates) {
        const duplicate = stored.find(transaction) ?? earlier.find(transaction);
        if (duplicate !== undefined) {
          row.duplicateOf = duplicate;
          row.errors.push(`Mögliches Duplikat zu ${duplicate}.`);
        }
        earlier.add(transaction);
      }
    }
    rows.push(row);
  }

  const columnErrors = requiredMissing.map(
    (field) => `Pflichtspalte fehlt: ${labelOf(field)}. Bitte Spaltenmapping prüfen.`,
  );
  const result: BankCsvParseResult = {
    delimiter,
    headers,
    mapping,
    requiredMissing,
    rows,
    validRows: rows.filter((row) => row.transaction !== undefined && row.errors.length === 0),
    invalidRows: rows.filter((row) => row.errors.length > 0 && row.duplicateOf === undefined),
    duplicateRows: rows.filter((row) => row.duplicateOf !== undefined),
    skippedEmptyRows,
    skippedBalanceRows,
    errors: [...columnErrors, ...rows.flatMap((row) => row.errors.map((error) => `Zeile ${row.rowNumber}: ${error}`))],
  };
  if (headerless) result.headerless = true;
  return result;
}

type CellValue = (field: BankCsvField) => string;

/** The amount of a row: its amount column with a sign or Soll/Haben marker, else the Soll or Haben column. */
function readRowAmount(value: CellValue, errors: string[]): number | undefined {
  const amountText = value("amount");
  if (amountText) {
    const amount = readAmountCell(amountText);
    if (amount === undefined) errors.push(`Betrag ungültig: "${amountText}". Erwartet z.B. -123,45.`);
    return amount === undefined ? undefined : withMarker(amount, debitCreditMarker(value("debitCredit")));
  }
  let found: number | undefined;
  for (const [field, marker] of [
    ["debit", "debit"],
    ["credit", "credit"],
  ] as const) {
    const text = value(field);
    // A dash stands for an empty cell in some exports.
    if (!text || /^[-–—]$/.test(text)) continue;
    const amount = readAmountCell(text);
    if (amount === undefined) {
      errors.push(`Betrag ungültig: "${text}". Erwartet z.B. -123,45.`);
      return undefined;
    }
    if (found === undefined || found === 0) found = withMarker(amount, marker);
  }
  if (found === undefined) errors.push("Betrag fehlt.");
  return found;
}

/**
 * The other party of a booking. A file with a payer and a payee column names the account owner
 * in one of them: an outgoing booking's partner is the payee, an incoming one's the payer.
 */
function bookingPartner(value: CellValue, columns: Record<BankCsvField, number>, amount: number): string {
  const partner = value("partner");
  if (partner || (columns.payer < 0 && columns.payee < 0)) return partner;
  if (columns.payer >= 0 && columns.payee >= 0) return amount < 0 ? value("payee") : value("payer");
  return value("payer") || value("payee");
}
