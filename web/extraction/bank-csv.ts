import { categorizeTransaction } from "../accounting/categories";
import { roundToCents } from "../accounting/money";
import type { BankTransaction } from "../accounting/records";

// Reads a bank export in CSV form into validated booking candidates. Pure, never throws.

export type BankCsvField = "date" | "bookingText" | "amount" | "partner" | "iban" | "reference";
export type BankCsvMapping = Partial<Record<BankCsvField, string>>;

export interface BankCsvRow {
  rowNumber: number;
  raw: Record<string, string>;
  errors: string[];
  transaction?: BankTransaction;
  duplicateOf?: string;
}

export interface BankCsvParseResult {
  delimiter: ";" | ",";
  headers: string[];
  mapping: BankCsvMapping;
  requiredMissing: BankCsvField[];
  rows: BankCsvRow[];
  validRows: BankCsvRow[];
  invalidRows: BankCsvRow[];
  duplicateRows: BankCsvRow[];
  skippedEmptyRows: number;
  errors: string[];
}

export interface BankCsvOptions {
  periodId: string;
  existingTransactions?: readonly BankTransaction[];
  mapping?: BankCsvMapping;
}

interface FieldSpec {
  field: BankCsvField;
  label: string;
  synonyms: readonly string[];
}

export const bankCsvFields: readonly FieldSpec[] = [
  { field: "date", label: "Datum", synonyms: ["datum", "buchungsdatum", "valuta", "wertstellung", "date"] },
  {
    field: "bookingText",
    label: "Buchungstext",
    synonyms: ["buchungstext", "verwendungszweck", "beschreibung", "umsatztext", "text", "purpose"],
  },
  { field: "amount", label: "Betrag", synonyms: ["betrag", "umsatz", "wert", "amount"] },
  {
    field: "partner",
    label: "Zahlungspartner",
    synonyms: ["zahlungspartner", "partner", "auftraggeber", "empfaenger", "beguenstigter", "name"],
  },
  { field: "iban", label: "IBAN", synonyms: ["iban", "kontoiban", "gegenkontoiban"] },
  {
    field: "reference",
    label: "Referenz",
    synonyms: ["referenz", "kundenreferenz", "mandatsreferenz", "endtoendid", "reference"],
  },
];

const requiredFields: readonly BankCsvField[] = ["date", "bookingText", "amount"];

function labelOf(field: BankCsvField): string {
  return bankCsvFields.find((spec) => spec.field === field)?.label ?? field;
}

const umlautSpelling: Record<string, string> = { ä: "ae", ö: "oe", ü: "ue", ß: "ss" };

/** Header and key form: trimmed, lower case, umlauts spelled out, only a–z and 0–9 kept. */
export function normaliseCsvHeader(text: string): string {
  const kept = String(text ?? "").toLowerCase().replace(/[^a-z0-9äöüß]+/g, "");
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

/** A bank date as ISO text: ISO or day.month.four-digit year, and a real calendar day. */
export function readCsvDate(text: string): string | undefined {
  const iso = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  const german = iso ? null : /^(\d{1,2})\.(\d{1,2})\.(\d{4})$/.exec(text);
  const parts = iso ? [iso[1], iso[2], iso[3]] : german ? [german[3], german[2], german[1]] : undefined;
  if (!parts) return undefined;
  const year = Number(parts[0]);
  const month = Number(parts[1]);
  const day = Number(parts[2]);
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return undefined;
  return `${parts[0]}-${parts[1].padStart(2, "0")}-${parts[2].padStart(2, "0")}`;
}

/** A bank amount: German form when it has a comma, else the dot is the decimal point. */
export function readCsvAmount(text: string): number | undefined {
  let compact = text.replace(/\s+/g, "").replace("€", "");
  if (compact.includes(",")) compact = compact.replace(/\./g, "").replace(",", ".");
  if (!/^[+-]?(?:\d+(?:\.\d*)?|\.\d+)$/.test(compact)) return undefined;
  const value = Number(compact);
  return Number.isFinite(value) ? value : undefined;
}

/** Booking text, partner and reference in header form, kept apart by a separator. */
function duplicateTextKey(transaction: BankTransaction): string {
  const texts = `${transaction.bookingText ?? ""}\u0001${transaction.partner ?? ""}\u0001${transaction.reference ?? ""}`;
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
    errors: [error],
  };
}

export function parseBankCsv(text: string, options: BankCsvOptions): BankCsvParseResult {
  const trimmed = String(text ?? "").trim();
  if (!trimmed) return emptyResult("CSV ist leer. Bitte Kontoauszugsdaten einfügen.");
  const lines = trimmed.split(/\r?\n/);
  const delimiter: ";" | "," = count(lines[0], ";") >= count(lines[0], ",") ? ";" : ",";
  if (lines.length < 2) return emptyResult("CSV enthält keine Datenzeilen.");

  const headers = splitCsvLine(lines[0], delimiter).map((header) => header.trim());
  const normalisedHeaders = headers.map(normaliseCsvHeader);
  const mapping: BankCsvMapping = {};
  for (const spec of bankCsvFields) {
    const index = normalisedHeaders.findIndex((header) => spec.synonyms.includes(header));
    if (index >= 0) mapping[spec.field] = headers[index];
  }
  for (const spec of bankCsvFields) {
    const given = options.mapping?.[spec.field];
    if (typeof given === "string" && headers.includes(given.trim())) mapping[spec.field] = given.trim();
  }
  const requiredMissing = requiredFields.filter((field) => mapping[field] === undefined);
  const columnOf = (field: BankCsvField): number => {
    const header = mapping[field];
    return header === undefined ? -1 : headers.indexOf(header);
  };
  const columns = Object.fromEntries(bankCsvFields.map((spec) => [spec.field, columnOf(spec.field)])) as Record<
    BankCsvField,
    number
  >;

  const stored = new DuplicateIndex();
  for (const booking of options.existingTransactions ?? []) if (booking) stored.add(booking);
  const earlier = new DuplicateIndex();

  const rows: BankCsvRow[] = [];
  let skippedEmptyRows = 0;
  for (let lineIndex = 1; lineIndex < lines.length; lineIndex += 1) {
    const fields = splitCsvLine(lines[lineIndex], delimiter);
    let blank = true;
    for (let index = 0; index < fields.length; index += 1) {
      const field = fields[index].trim();
      fields[index] = field;
      if (field !== "") blank = false;
    }
    if (blank) {
      skippedEmptyRows += 1;
      continue;
    }
    const rowNumber = lineIndex + 1;
    const raw: Record<string, string> = {};
    for (let index = 0; index < headers.length; index += 1) raw[headers[index]] = fields[index] ?? "";
    const value = (field: BankCsvField): string => (columns[field] >= 0 ? (fields[columns[field]] ?? "") : "");

    const errors = requiredMissing.map((field) => `Pflichtspalte fehlt: ${labelOf(field)}`);
    const dateText = value("date");
    const date = dateText ? readCsvDate(dateText) : undefined;
    if (!dateText) errors.push("Datum fehlt.");
    else if (!date) errors.push(`Datum ungültig: "${dateText}". Erwartet TT.MM.JJJJ oder JJJJ-MM-TT.`);
    const bookingText = value("bookingText");
    if (!bookingText) errors.push("Buchungstext fehlt.");
    const amountText = value("amount");
    const amount = amountText ? readCsvAmount(amountText) : undefined;
    if (!amountText) errors.push("Betrag fehlt.");
    else if (amount === undefined) errors.push(`Betrag ungültig: "${amountText}". Erwartet z.B. -123,45.`);

    const row: BankCsvRow = { rowNumber, raw, errors };
    if (errors.length === 0 && date !== undefined && amount !== undefined) {
      const rounded = roundToCents(amount);
      const partner = value("partner");
      const transaction: BankTransaction = {
        id: `bank-${options.periodId}-${rowNumber}-${Math.abs(rounded).toFixed(2)}`,
        periodId: options.periodId,
        date,
        bookingText,
        amount: rounded,
        direction: rounded >= 0 ? "incoming" : "outgoing",
        category: categorizeTransaction({ bookingText, partner: partner || undefined, amount: rounded }),
        status: "new",
      };
      if (partner) transaction.partner = partner;
      const iban = value("iban");
      if (iban) transaction.iban = iban;
      const reference = value("reference");
      if (reference) transaction.reference = reference;
      row.transaction = transaction;

      const duplicate = stored.find(transaction) ?? earlier.find(transaction);
      if (duplicate !== undefined) {
        row.duplicateOf = duplicate;
        row.errors.push(`Mögliches Duplikat zu ${duplicate}.`);
      }
      earlier.add(transaction);
    }
    rows.push(row);
  }

  const columnErrors = requiredMissing.map(
    (field) => `Pflichtspalte fehlt: ${labelOf(field)}. Bitte Spaltenmapping prüfen.`,
  );
  return {
    delimiter,
    headers,
    mapping,
    requiredMissing,
    rows,
    validRows: rows.filter((row) => row.transaction !== undefined && row.errors.length === 0),
    invalidRows: rows.filter((row) => row.errors.length > 0 && row.duplicateOf === undefined),
    duplicateRows: rows.filter((row) => row.duplicateOf !== undefined),
    skippedEmptyRows,
    errors: [...columnErrors, ...rows.flatMap((row) => row.errors.map((error) => `Zeile ${row.rowNumber}: ${error}`))],
  };
}
