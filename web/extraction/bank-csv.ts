// Reads a bank export in CSV form into validated booking candidates. Pure, never throws.

import { categorizeTransaction } from "../accounting/categories";
import { roundToCents } from "../accounting/money";
import type { BankTransaction } from "../accounting/records";
import { count, endsInsideQuotes, excelCell, readCsvDate, slashedDateOrder, splitCsvLine } from "./bank-csv-cells";
import {
  type AmountChoice,
  amountChoicesOf,
  amountCurrencyColumn,
  checkAmountColumn,
  findHeader,
  fixedColumnHeaders,
  isInvoiceNumberColumn,
  purposeLikeColumns,
  twoLineHeader,
  hasAmountColumn,
  headerlessHeaders,
  holdsAmount,
  ibanPattern,
  isBalanceRow,
  isDeclinedRow,
  isPendingRow,
  mapColumns,
} from "./bank-csv-columns";
import {
  type BankCsvField,
  type BankCsvMapping,
  bankCsvFields,
  labelOf,
  normaliseCsvHeader,
  requiredFields,
  umlautSpelling,
} from "./bank-csv-fields";
import {
  type DebitCredit,
  debitCreditMarker,
  directionFromWords,
  hasEnglishDecimals,
  type NumberForm,
  readAmountCell,
  withMarker,
} from "./statement-amounts";
import { sectionHeading } from "./statement-line-text";
import { balanceRole } from "./statement-reconciliation";
import type { BalanceFigure, StatementSums } from "./statement-rows";
import { type StatementMonth, monthOfPeriodId } from "./statement-month";

export interface BankCsvRow {
  rowNumber: number;
  raw: Record<string, string>;
  errors: string[];
  transaction?: BankTransaction;
  duplicateOf?: string;
  /** A row with a date or an amount that is no booking to import: a balance line, a pending, declined or 0,00 booking. */
  leftOut?: CsvLeftOut;
  /** The currency of a row left out for it ("USD"). */
  currency?: string;
  /** A row with neither a date nor an amount, such as a note below the table: no booking. */
  noBooking?: boolean;
  /** The account's balance the row's balance column shows after it. */
  balanceAfter?: number;
  /** An amount of a file that writes debits without a sign, whose direction neither a balance nor its words give: read as a credit. */
  signUnknown?: true;
  /** The fee taken off the row's figure to give its amount. */
  fee?: number;
  /** A balance row's figure and what it states. */
  balance?: BalanceFigure;
  /** A sum line's figures by column. */
  sums?: StatementSums;
}

/** Balance, pending, declined and 0,00 rows, and bookings in another currency than euro. */
export type CsvLeftOut = "balance" | "pending" | "declined" | "zero" | "currency";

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
  /** Columns that hold values but feed no field of a booking, by header ("Spalte 7" when unnamed). */
  unusedColumns: string[];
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
  /** The row number of the text's first line (a workbook sheet's row); default 1. */
  firstLineNumber?: number;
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
    unusedColumns: [],
    errors: [error],
  };
}

/** The expected columns, named in the message when a file's columns cannot be recognised. */
export const expectedCsvColumnsText =
  "Erwartet wird eine Kopfzeile mit Datum, Buchungstext oder Zahlungspartner und Betrag (oder Soll/Haben), oder eine Datei ohne Kopfzeile, deren Zeilen alle ein Datum, einen Text und Beträge in denselben Spalten enthalten.";

/**
 * Lines joined where a quoted field goes on over a line break (some banks write a purpose over
 * several lines); a quote left open for more than 20 lines is taken as a stray one.
 */
function joinQuotedLineBreaks(physical: readonly string[], lines: string[], lineNumbers: number[]): void {
  for (let index = 0; index < physical.length; index += 1) {
    let line = physical[index];
    const start = index;
    if (line.includes('"') && endsInsideQuotes(line)) {
      let end = index + 1;
      let joined = line;
      while (end < physical.length && end - index <= 20) {
        joined = `${joined}\n${physical[end]}`;
        if (!endsInsideQuotes(physical[end], true)) break;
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
  let inferred: { headers: string[]; at: number; delimiter: CsvDelimiter; fixed?: boolean } | undefined;
  for (let at = 0; headerIndex < 0 && !inferred && at < Math.min(lines.length, 10); at += 1) {
    for (const candidate of candidates) {
      if (count(lines[at], candidate) === 0) continue;
      const cells = (line: string) => splitCsvLine(line, candidate).map((cell) => excelCell(cell.trim()));
      const fixed = fixedColumnHeaders(lines.slice(at).map(cells));
      const found = fixed ?? headerlessHeaders(splitCsvLine(lines[at], candidate));
      if (found) {
        inferred = { headers: found, at, delimiter: candidate, ...(fixed ? { fixed: true } : {}) };
        break;
      }
    }
  }
  if (headerIndex >= 0) {
    headers = splitCsvLine(lines[headerIndex], delimiter).map((header) => header.trim());
    const lower = twoLineHeader(headers, lines[headerIndex + 1], delimiter, options.mapping);
    if (lower) {
      headers = lower;
      headerIndex += 1;
    }
  } else if (
    inferred &&
    (unknownHeaderAbove(lines, inferred.at, inferred.delimiter) ||
      (!inferred.fixed && figuresBesideAmount(lines, inferred)))
  ) {
    // Figures in two columns, or a header of unknown names over more columns than the first
    // booking fills, may be Soll and Haben: read as one amount column, a debit would be a credit.
    headerIndex = unknownHeaderAbove(lines, inferred.at, inferred.delimiter) ? inferred.at - 1 : inferred.at;
    delimiter = inferred.delimiter;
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
  let layout = tableLayout(headers, lines, headerIndex, delimiter, options.mapping);
  const { mapping, requiredMissing } = layout;
  if (lines.length - headerIndex < 2) {
    return { ...emptyResult("CSV enthält keine Datenzeilen."), delimiter, headers, mapping, requiredMissing };
  }
  const statementMonth = options.month ?? monthOfPeriodId(options.periodId);
  const lineOffset = Number.isInteger(options.firstLineNumber) ? (options.firstLineNumber as number) - 1 : 0;
  const checkDuplicates = options.checkDuplicates !== false;
  const stored = new DuplicateIndex();
  if (checkDuplicates) for (const booking of options.existingTransactions ?? []) if (booking) stored.add(booking);
  const earlier = new DuplicateIndex();

  const rows: BankCsvRow[] = [];
  const unused = new Set<string>();
  // The fee taken into each row's amount, for the balances to confirm.
  const feesAdded = new Map<BankCsvRow, number>();
  // What each pending row would book.
  const pendingBookings = new Map<BankCsvRow, BankTransaction>();
  // Rows of a table that writes no amount with a sign, each with whether its words gave its direction.
  const unsignedRows = new Map<BankCsvRow, UnsignedRead>();
  let skippedEmptyRows = 0;
  let skippedBalanceRows = 0;
  // Below a "Vorgemerkte Umsätze" heading the bank's pending bookings, until one over booked ones.
  let pendingSection = false;
  for (let lineIndex = headerIndex + 1; lineIndex < lines.length; lineIndex += 1) {
    const fields = splitCsvLine(lines[lineIndex], delimiter);
    let blank = true;
    for (let index = 0; index < fields.length; index += 1) {
      // Line breaks and runs of blanks inside a cell (a purpose padded to fixed columns) are one blank.
      const cell = fields[index];
      const field = excelCell(
        cell.includes("\n") || cell.includes("  ") ? cell.replace(/\s+/g, " ").trim() : cell.trim(),
      );
      fields[index] = field;
      if (field !== "") blank = false;
    }
    const rowNumber = lineNumbers[lineIndex] + lineOffset;
    const raw: Record<string, string> = {};
    for (let index = 0; index < layout.headers.length; index += 1) raw[layout.headers[index]] = fields[index] ?? "";
    if (blank) {
      skippedEmptyRows += 1;
      continue;
    }
    let { columns } = layout;
    const dated =
      columns.date >= 0 && readCsvDate(fields[columns.date] ?? "", statementMonth, layout.dateOrder) !== undefined;
    // A header line below the first: repeated above a further page, or naming the columns of a
    // further account's table (a card's bookings below the current account's).
    if (!dated && isHeaderLine(fields, options.mapping)) {
      const lower = twoLineHeader(fields, lines[lineIndex + 1], delimiter, options.mapping);
      const names = lower ?? fields;
      if (lower) {
        lineIndex += 1;
        skippedEmptyRows += 1;
      }
      const key = names.map(normaliseCsvHeader).join("|");
      if (key !== layout.headerKey) layout = tableLayout(names, lines, lineIndex, delimiter, options.mapping);
      skippedEmptyRows += 1;
      continue;
    }
    // A heading line holds no figure; a bare status word ("vorgemerkt") is one only on a line of its own.
    const filled = dated ? [] : fields.filter((field) => field !== "");
    const heading = filled.length > 0 ? sectionHeading(filled[0]) : undefined;
    if (heading && (filled.length === 1 || (/\s/.test(filled[0]) && !holdsAmount(fields)))) {
      pendingSection = heading === "pending";
      skippedEmptyRows += 1;
      continue;
    }
    ({ columns } = layout);
    const { purposeColumns, purposeFallbacks, nameColumn } = layout;
    if (isBalanceRow(fields, dated)) {
      skippedBalanceRows += 1;
      // Named in the notice when it holds a figure; a bare "Zeitraum" line says nothing.
      if (holdsAmount(fields))
        rows.push({
          rowNumber,
          raw,
          errors: [],
          leftOut: "balance",
          ...balanceOfRow(fields),
          ...sumsOfRow(fields, columns, layout),
        });
      continue;
    }
    for (let index = 0; index < fields.length; index += 1) {
      if (fields[index] !== "" && !layout.used.has(index)) unused.add(layout.headers[index] || `Spalte ${index + 1}`);
    }
    // Of several amount columns the row's euro one.
    const choice = layout.amountChoices ? chooseAmount(layout.amountChoices, fields) : undefined;
    if (choice)
      columns = { ...columns, amount: choice.column, currency: choice.euroHeader ? -1 : choice.currencyColumn };
    const value = (field: BankCsvField): string => (columns[field] >= 0 ? (fields[columns[field]] ?? "") : "");
    const dateText = value("date") || value("valueDate");
    const date = dateText ? readCsvDate(dateText, statementMonth, layout.dateOrder) : undefined;
    const pending = pendingSection || isPendingRow(fields, value("date"));
    if (!pending && isDeclinedRow(fields)) {
      rows.push({ rowNumber, raw, errors: [], leftOut: "declined" });
      continue;
    }

    const errors = layout.requiredMissing.map((field) => `Pflichtspalte fehlt: ${labelOf(field)}`);
    if (!dateText) errors.push("Datum fehlt.");
    else if (!date) errors.push(`Datum ungültig: "${dateText}". Erwartet TT.MM.JJJJ oder JJJJ-MM-TT.`);
    let purpose = purposeColumns
      .map((index) => (index >= 0 ? (fields[index] ?? "") : ""))
      .filter((part) => part !== "")
      .join(" ");
    for (const index of purpose === "" ? purposeFallbacks : []) purpose ||= fields[index] ?? "";
    // Further columns that say what the booking was for ("Zahlungsgrund", "Belegdaten", "Details").
    for (const index of layout.extraPurpose) {
      const extra = fields[index] ?? "";
      if (extra !== "" && !purpose.toLowerCase().includes(extra.toLowerCase()))
        purpose = purpose ? `${purpose} ${extra}` : extra;
    }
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
    const read = readRowAmount(value, amountErrors, layout.form);
    const unsigned = layout.unsignedAmounts && !layout.chargesPositive;
    const byWords = unsigned ? directionFromWords(bookingText) : undefined;
    const signed =
      read === undefined ? undefined : layout.chargesPositive ? -read : byWords === "debit" ? -Math.abs(read) : read;
    // A fee beside a gross amount moved the account too.
    const fee = columns.fee >= 0 && !layout.netAmount ? readAmountCell(value("fee"), layout.form) : undefined;
    const amount = signed !== undefined && fee !== undefined ? signed - Math.abs(fee) : signed;
    const balanceAfter = columns.balance >= 0 ? readAmountCell(value("balance"), layout.form) : undefined;
    const partnerCell = withoutStrayQuotes(bookingPartner(value, columns, amount ?? 0) || namedPartner);
    // A partner cell that is empty or holds the other party's IBAN ("Counterparty" beside
    // "Name") gives way to the "Name" column; the IBAN is kept as the booking's.
    const partnerIban = partnerCell.replace(/\s+/g, "").toUpperCase();
    const partner =
      partnerCell === "" || ibanPattern.test(partnerIban)
        ? nameColumn >= 0
          ? (fields[nameColumn] ?? "")
          : ""
        : partnerCell;
    const reference = value("reference");
    const referenceText = reference.toUpperCase() === "NOTPROVIDED" ? "" : reference;
    if (!bookingText && !partner && !referenceText) errors.push("Buchungstext fehlt.");
    // A figure with another currency's code ("20,00 USD") is that currency's amount.
    const coded = amountErrors.length > 0 ? foreignCodedAmount(value, layout.form) : undefined;
    if (!coded) errors.push(...amountErrors);
    const currency = coded?.currency ?? currencyCode(value("currency"));

    const row: BankCsvRow = { rowNumber, raw, errors };
    if (unsigned && read !== undefined) unsignedRows.set(row, { words: byWords, minus: read < 0 });
    if (balanceAfter !== undefined) row.balanceAfter = balanceAfter;
    if (fee !== undefined && fee !== 0) feesAdded.set(row, Math.abs(fee));
    if (date === undefined && !holdsAmount(fields) && !looksLikeBookingCells(value)) row.noBooking = true;
    if (errors.length === 0 && date !== undefined && currency !== "EUR") {
      // Never converted: the notice names the row with its currency.
      row.leftOut = "currency";
      row.currency = currency;
    } else if (errors.length === 0 && date !== undefined && amount !== undefined && roundToCents(amount) === 0) {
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
      const iban = (value("iban") || value(rounded < 0 ? "payeeIban" : "payerIban")).replace(/\s+/g, "").toUpperCase();
      if (ibanPattern.test(iban)) transaction.iban = iban;
      else if (partner !== partnerCell) transaction.iban = partnerIban;
      if (referenceText) transaction.reference = referenceText;
      row.transaction = transaction;

      if (pending) {
        // Kept aside with what it would book: a hold the balance has taken already is booked below.
        pendingBookings.set(row, transaction);
        delete row.transaction;
      } else if (checkDuplicates) {
        const duplicate = stored.find(transaction) ?? earlier.find(transaction);
        if (duplicate !== undefined) {
          row.duplicateOf = duplicate;
          row.errors.push(`Mögliches Duplikat zu ${duplicate}.`);
        }
        earlier.add(transaction);
      }
    }
    if (pending) {
      row.errors = [];
      row.leftOut = "pending";
      delete row.noBooking;
      delete row.currency;
    }
    rows.push(row);
  }
  bookHeldPending(rows, pendingBookings);
  signUnsignedRows(rows, unsignedRows, headerless, options.periodId);
  // Where the running balance moved by the amount alone, the fee was inside it already.
  if (feesAdded.size > 0 && balanceFits(rows, feesAdded) > balanceFits(rows)) {
    for (const [row, fee] of feesAdded) {
      if (row.transaction)
        row.transaction = withAmount(row.transaction, row.transaction.amount + fee, options.periodId, row.rowNumber);
    }
  } else for (const [row, fee] of feesAdded) if (row.transaction) row.fee = fee;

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
    unusedColumns: [...unused],
    errors: [...columnErrors, ...rows.flatMap((row) => row.errors.map((error) => `Zeile ${row.rowNumber}: ${error}`))],
  };
  if (headerless) result.headerless = true;
  return result;
}

/** How one table of a file is read: its header, which column holds what, and how its figures are written. */
interface TableLayout {
  headers: string[];
  headerKey: string;
  mapping: BankCsvMapping;
  requiredMissing: BankCsvField[];
  columns: Record<BankCsvField, number>;
  purposeColumns: number[];
  /** Further purpose columns, read where the purpose is empty ("Verwendungszweck" empty, "Buchungs-Info" not). */
  purposeFallbacks: number[];
  /** A "Name" column beside a partner column, for rows whose partner cell is empty or an IBAN. */
  nameColumn: number;
  /** No amount in the table carries a sign: the booking's words give its direction. */
  unsignedAmounts: boolean;
  form: NumberForm;
  /** A card statement that writes a charge as a positive figure and a payment to the card as a negative one. */
  chargesPositive: boolean;
  /** The order of day and month in the table's dates with slashes or dashes. */
  dateOrder: "day" | "month";
  /** Several amount columns in different currencies; the euro one is booked. */
  amountChoices?: AmountChoice[];
  /** Columns whose text is added to the purpose. */
  extraPurpose: number[];
  /** The amount column is the net amount, with any fee inside. */
  netAmount: boolean;
  /** Every column read into a field. */
  used: Set<number>;
}

/** True when a line names a date and an amount column: the header of a table. */
function isHeaderLine(fields: readonly string[], given: BankCsvMapping | undefined): boolean {
  const mapping = mapColumns(fields, given);
  return mapping.date !== undefined && hasAmountColumn(mapping);
}

const purposeSynonyms = bankCsvFields.find((spec) => spec.field === "bookingText")?.synonyms ?? [];
const currencyColumnNames = new Set(bankCsvFields.find((spec) => spec.field === "currency")?.synonyms ?? []);

// A purpose over numbered columns ("VWZ1;VWZ2;VWZ3", "Verwendungszweck 1;…") is read as one.
const numberedPurpose = /^(?:vwz|verwendungszweck|verwendungszweckzeile)\d+$/;

/** The layout of the table whose header stands at `headerIndex`, with the rows below it. */
function tableLayout(
  headers: string[],
  lines: readonly string[],
  headerIndex: number,
  delimiter: CsvDelimiter,
  given: BankCsvMapping | undefined,
): TableLayout {
  const mapping = mapColumns(headers, given);
  if (!given?.amount)
    checkAmountColumn(headers, mapping, function* (column) {
      // The cells of this table's rows with a date: up to a further table's header.
      const dateAt = mapping.date !== undefined ? headers.indexOf(mapping.date) : -1;
      for (let lineIndex = headerIndex + 1; lineIndex < lines.length; lineIndex += 1) {
        const cells = splitCsvLine(lines[lineIndex], delimiter);
        if (!/\d/.test(cells[dateAt] ?? "")) {
          if (
            isHeaderLine(
              cells.map((cell) => cell.trim()),
              given,
            )
          )
            return;
          continue;
        }
        yield excelCell((cells[column] ?? "").trim());
      }
    });
  // A booking's text falls back on its partner and reference: any of these columns will do.
  const mapped = new Set(Object.values(mapping).map((header) => headers.indexOf(header)));
  const hasTextColumn =
    (["bookingText", "partner", "payer", "payee", "reference"] as const).some(
      (field) => mapping[field] !== undefined,
    ) || purposeLikeColumns(headers, mapped).length > 0;
  const requiredMissing = requiredFields.filter((field) =>
    field === "amount"
      ? !hasAmountColumn(mapping)
      : field === "bookingText"
        ? !hasTextColumn
        : mapping[field] === undefined,
  );
  const amountAt = mapping.amount !== undefined ? headers.indexOf(mapping.amount) : -1;
  const columnOf = (field: BankCsvField): number => {
    const header = mapping[field];
    if (header === undefined) return -1;
    const currencyAt = field === "currency" ? amountCurrencyColumn(headers, amountAt) : -1;
    return currencyAt >= 0 ? currencyAt : headers.indexOf(header);
  };
  const columns = Object.fromEntries(bankCsvFields.map((spec) => [spec.field, columnOf(spec.field)])) as Record<
    BankCsvField,
    number
  >;
  const foreignColumns: number[] = [];
  // Beside Soll and Haben columns, an amount behind a foreign currency ("Fremdwährung;Betrag") is
  // the foreign figure, not the euro amount.
  if (
    columns.amount >= 0 &&
    (columns.debit >= 0 || columns.credit >= 0) &&
    /^(?:fremd|original|orig)(?:waehrung|wahrung|currency)$/.test(normaliseCsvHeader(headers[columns.amount - 1] ?? ""))
  ) {
    foreignColumns.push(columns.amount - 1, columns.amount);
    columns.amount = -1;
  }
  // A nameless column right after the amount ("", "+/-") holds the Soll/Haben marker (an "S" or "H", a sign).
  if (
    columns.debitCredit < 0 &&
    amountAt >= 0 &&
    amountAt + 1 < headers.length &&
    normaliseCsvHeader(headers[amountAt + 1]) === ""
  )
    columns.debitCredit = amountAt + 1;
  // An export whose amount column carries no sign in any row (and no Soll/Haben column beside it)
  // gives a booking's direction by its words: an unsigned "Lastschrift" is a debit. The first
  // figure with decimals tells a file's number form: English decimals ("12.40") make "1,500"
  // fifteen hundred, German ones "1.500".
  const amountColumns = [columns.amount, columns.debit, columns.credit].filter((column) => column >= 0);
  let unsignedAmounts = columns.amount >= 0 && columns.debitCredit < 0;
  let numberForm: NumberForm | undefined;
  for (let lineIndex = headerIndex + 1; lineIndex < lines.length; lineIndex += 1) {
    if (!unsignedAmounts && numberForm !== undefined) break;
    const cells = splitCsvLine(lines[lineIndex], delimiter);
    const amountCell = excelCell((cells[columns.amount] ?? "").trim());
    if (unsignedAmounts && /^\s*"?\s*[-−–(]|[-−–)]\s*"?\s*$|\b[sS]\s*"?\s*$/.test(amountCell)) unsignedAmounts = false;
    for (const column of numberForm === undefined ? amountColumns : []) {
      const cell = cells[column] ?? "";
      // A figure in another currency ("20.00 USD") may be written in that country's form.
      if (foreignCodePattern.test(cell)) continue;
      if (hasEnglishDecimals(cell)) numberForm = "english";
      else if (/\d,\d{1,2}(?!\d)/.test(cell)) numberForm = "german";
      if (numberForm !== undefined) break;
    }
  }
  // Without such a figure, an English export (comma or tab between English column names) groups
  // thousands by commas: its "1,500" is fifteen hundred.
  const englishExport =
    delimiter !== ";" &&
    amountColumns.length > 0 &&
    amountColumns.every((column) => englishAmountNames.test(normaliseCsvHeader(headers[column] ?? "")));
  const form: NumberForm = numberForm ?? (englishExport ? "english" : "german");
  const purposeColumns =
    columns.bookingText >= 0 && numberedPurpose.test(normaliseCsvHeader(headers[columns.bookingText]))
      ? headers.flatMap((header, index) => (numberedPurpose.test(normaliseCsvHeader(header)) ? [index] : []))
      : [columns.bookingText];
  const nameColumn = headers.findIndex(
    (header, index) => index !== columns.partner && normaliseCsvHeader(header) === "name",
  );
  const names = headers.map(normaliseCsvHeader);
  const purposeFallbacks = purposeSynonyms.flatMap((synonym) =>
    names.flatMap((name, index) =>
      name === synonym && !purposeColumns.includes(index) && index !== columns.bookingType ? [index] : [],
    ),
  );
  const amountChoices = given?.amount ? undefined : amountChoicesOf(headers);
  const used = new Set<number>([
    ...Object.values(columns).filter((column) => column >= 0),
    ...purposeColumns.filter((column) => column >= 0),
    ...purposeFallbacks,
    ...(nameColumn >= 0 ? [nameColumn] : []),
    ...foreignColumns,
    ...(amountChoices ?? [])
      .flatMap((choice) => [choice.column, choice.currencyColumn])
      .filter((column) => column >= 0),
  ]);
  // A currency column right behind a balance or fee is that figure's.
  for (const column of [columns.balance, columns.fee]) {
    if (column >= 0 && currencyColumnNames.has(normaliseCsvHeader(headers[column + 1] ?? ""))) used.add(column + 1);
  }
  const extraPurpose = purposeLikeColumns(headers, used);
  for (const column of extraPurpose) used.add(column);
  // An invoice number column is the reference where none is named.
  const invoiceColumn = extraPurpose.find((column) => isInvoiceNumberColumn(headers[column]));
  if (columns.reference < 0 && invoiceColumn !== undefined) {
    columns.reference = invoiceColumn;
    extraPurpose.splice(extraPurpose.indexOf(invoiceColumn), 1);
  }
  const dateColumns = [columns.date, columns.valueDate].filter((column) => column >= 0);
  const dateCells = function* () {
    for (let lineIndex = headerIndex + 1; lineIndex < lines.length; lineIndex += 1) {
      const cells = splitCsvLine(lines[lineIndex], delimiter);
      for (const column of dateColumns) yield excelCell((cells[column] ?? "").trim());
    }
  };
  return {
    headers,
    headerKey: headers.map(normaliseCsvHeader).join("|"),
    dateOrder: dateColumns.length > 0 ? slashedDateOrder(dateCells()) : "day",
    mapping,
    requiredMissing,
    columns,
    purposeColumns,
    purposeFallbacks,
    nameColumn,
    unsignedAmounts,
    form,
    chargesPositive: writesChargesPositive(headers, lines, headerIndex, delimiter, columns, form),
    ...(amountChoices ? { amountChoices } : {}),
    extraPurpose,
    netAmount: columns.amount >= 0 && /^(?:netto|nettobetrag|net)$/.test(normaliseCsvHeader(headers[columns.amount])),
    used,
  };
}

// Columns only a card statement has; the first names the issuer's export whose charges are positive.
const chargeStatementColumns = /^(?:erscheintaufihrerabrechnungals|appearsonyourstatementas)$/;
const cardColumns = /^(?:karteninhaber(?:in)?|kartennummer|kartennr|cardmember|cardholder|cardnumber)$/;
// A payment to the card or a refund of a charge: money onto the card account.
const cardCreditWords =
  /zahlung erhalten|besten dank|payment received|thank you|gutschrift|erstattung|rückerstattung|refund|credit/i;

/**
 * True for a card statement that books a charge as a positive figure: the issuer's export named
 * by its columns, or a card export whose payments and refunds are its only negative figures.
 */
function writesChargesPositive(
  headers: readonly string[],
  lines: readonly string[],
  headerIndex: number,
  delimiter: CsvDelimiter,
  columns: Record<BankCsvField, number>,
  form: NumberForm,
): boolean {
  const names = headers.map(normaliseCsvHeader);
  if (names.some((name) => chargeStatementColumns.test(name))) return true;
  if (columns.amount < 0 || !names.some((name) => cardColumns.test(name))) return false;
  let credits = 0;
  let charges = 0;
  for (let lineIndex = headerIndex + 1; lineIndex < lines.length; lineIndex += 1) {
    const cells = splitCsvLine(lines[lineIndex], delimiter);
    if (readCsvDate(excelCell((cells[columns.date] ?? "").trim())) === undefined) continue;
    const amount = readAmountCell(excelCell((cells[columns.amount] ?? "").trim()), form);
    if (amount === undefined || amount === 0) continue;
    const creditWords = cardCreditWords.test(cells[columns.bookingText] ?? "");
    // A refund or payment written positive, or a charge written negative: the usual signs.
    if (creditWords === amount > 0) return false;
    if (creditWords) credits += 1;
    else charges += 1;
  }
  return credits > 0 && charges > 0;
}

/**
 * True when the line above a file's first booking names its columns, some of which that booking
 * leaves empty: as many cells, more of them filled, and no figures ("Datum;Text;Minus;Plus").
 */
function unknownHeaderAbove(lines: readonly string[], at: number, delimiter: CsvDelimiter): boolean {
  if (at < 1) return false;
  const above = splitCsvLine(lines[at - 1], delimiter).map((cell) => cell.trim());
  const booking = splitCsvLine(lines[at], delimiter).map((cell) => cell.trim());
  const filled = (cells: readonly string[]) => cells.filter((cell) => cell !== "").length;
  return above.length === booking.length && filled(above) > filled(booking) && above.every((cell) => !/\d/.test(cell));
}

/** True when a dated row of a file without header has no amount in the amount column but a figure in another. */
function figuresBesideAmount(
  lines: readonly string[],
  inferred: { headers: string[]; at: number; delimiter: CsvDelimiter },
): boolean {
  const dateAt = inferred.headers.indexOf("Buchungsdatum");
  const amountAt = inferred.headers.indexOf("Betrag");
  return lines.slice(inferred.at).some((line) => {
    const cells = splitCsvLine(line, inferred.delimiter).map((cell) => excelCell(cell.trim()));
    if (readCsvDate(cells[dateAt] ?? "") === undefined || (cells[amountAt] ?? "") !== "") return false;
    return holdsAmount(cells.filter((_cell, index) => index !== dateAt));
  });
}

const foreignCodePattern = /(?<![A-Za-z])(?!EUR)[A-Z]{3}(?![A-Za-z])/;

const englishAmountNames =
  /^(?:amount|net|debit|credit|paidout|paidin|moneyout|moneyin|withdrawal|deposit|debitamount|creditamount)(?:eur)?$/;

type CellValue = (field: BankCsvField) => string;

/** The currency a cell names, as its code; a cell without one is the account's euro. */
function currencyCode(text: string): string {
  const code = text.trim().toUpperCase();
  return code === "" || code === "€" || code === "EURO" ? "EUR" : code;
}

/** The amount cell of a row that writes its figure with another currency's code, "20,00 USD" or "USD -20,00". */
function foreignCodedAmount(value: CellValue, form: NumberForm): { currency: string } | undefined {
  const text = value("amount") || value("debit") || value("credit");
  const match = /^([A-Z]{3})\s*([^A-Z]+)$|^([^A-Z]+?)\s*([A-Z]{3})$/.exec(text.trim());
  const code = match?.[1] ?? match?.[4];
  const figure = match?.[2] ?? match?.[3];
  if (!code || !figure || code === "EUR" || readAmountCell(figure, form) === undefined) return undefined;
  return { currency: code };
}

/**
 * True when the date or amount cell of a row looks like one though it could not be read: figures
 * and separators without words ("=02.03.2026", "12,40 ?"). Such a row is named as unreadable; a
 * note below the table is not.
 */
function looksLikeBookingCells(value: CellValue): boolean {
  return (["date", "amount", "debit", "credit"] as const).some((field) => /^[^\p{L}]*\d[^\p{L}]*$/u.test(value(field)));
}

/** The amount of a row: its amount column with a sign or Soll/Haben marker, else the Soll or Haben column. */
function readRowAmount(value: CellValue, errors: string[], form: NumberForm): number | undefined {
  const amountText = value("amount");
  if (amountText) {
    const amount = readAmountCell(amountText, form);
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
    const amount = readAmountCell(text, form);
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

/** A name without the quotes of a broken quoting (`Firma"` from `"Max";Firma";`): an unpaired quote is no part of it. */
function withoutStrayQuotes(name: string): string {
  return count(name, '"') % 2 === 1 ? name.replace(/"/g, "").replace(/\s+/g, " ").trim() : name;
}

/** Of several amount columns, the filled one in euros; else the first filled one, whose currency names the row. */
function chooseAmount(choices: readonly AmountChoice[], fields: readonly string[]): AmountChoice {
  const filled = choices.filter((choice) => (fields[choice.column] ?? "") !== "");
  const euro = filled.find(
    (choice) => choice.euroHeader || currencyCode(fields[choice.currencyColumn] ?? "") === "EUR",
  );
  return euro ?? filled[0] ?? choices[0];
}

/** The figure of a balance row and whether it opens or closes the bookings. */
function balanceOfRow(fields: readonly string[]): { balance?: BalanceFigure } {
  const text = fields.join(" ");
  const role = balanceRole(text);
  if (!role) return {};
  for (let index = fields.length - 1; index >= 0; index -= 1) {
    const figure = readCsvDate(fields[index]) === undefined ? readAmountCell(fields[index]) : undefined;
    // A Soll/Haben marker may stand in the cell behind the figure.
    if (figure !== undefined && /\d[.,]\d{2}(?!\d)/.test(fields[index]))
      return { balance: { role, amount: withMarker(figure, debitCreditMarker(fields[index + 1])) } };
  }
  return {};
}

const releaseWords = /r(?:ü|ue)ckbuchung|freigabe|aufhebung|release|reversal/i;
const holdWords = /einbehalt|autorisierung|authori[sz]ation|\bhold\b|reservierung/i;

/**
 * Pending rows that moved the balance column (PayPal's hold "Einbehaltung für offene
 * Autorisierung" takes the money off "Guthaben" at once) are booked, as the account moved by
 * them; the release of a hold left out is left out with it.
 */
function bookHeldPending(rows: BankCsvRow[], pending: ReadonlyMap<BankCsvRow, BankTransaction>): void {
  if (pending.size === 0) return;
  const cents = (value: number) => Math.round(value * 100);
  const amountOf = (row: BankCsvRow) => row.transaction?.amount ?? pending.get(row)?.amount;
  const balanced = rows.filter(
    (row) => row.balanceAfter !== undefined && row.leftOut !== "currency" && amountOf(row) !== undefined,
  );
  let forwards = 0;
  let backwards = 0;
  for (let index = 1; index < balanced.length; index += 1) {
    const change = cents(balanced[index].balanceAfter as number) - cents(balanced[index - 1].balanceAfter as number);
    if (change === cents(amountOf(balanced[index]) as number)) forwards += 1;
    if (-change === cents(amountOf(balanced[index - 1]) as number)) backwards += 1;
  }
  const step = backwards > forwards ? 1 : -1;
  const left = new Set<BankTransaction>();
  balanced.forEach((row, index) => {
    const booking = pending.get(row);
    const before = balanced[index + step];
    if (!booking || before === undefined) return;
    if (cents(row.balanceAfter as number) - cents(before.balanceAfter as number) !== cents(booking.amount)) return;
    row.transaction = booking;
    delete row.leftOut;
  });
  for (const [row, booking] of pending)
    if (row.leftOut === "pending" && holdWords.test(booking.bookingText)) left.add(booking);
  if (left.size === 0) return;
  for (const row of rows) {
    const release = row.transaction;
    if (!release || row.leftOut !== undefined || !releaseWords.test(release.bookingText)) continue;
    const hold = [...left].find((booking) => cents(booking.amount) === -cents(release.amount));
    if (!hold) continue;
    left.delete(hold);
    delete row.transaction;
    delete row.duplicateOf;
    row.errors = [];
    row.leftOut = "pending";
  }
}

/**
 * How many rows in a row the running balance confirms: each booking's amount is the change from
 * the balance before it (oldest first) or after it (newest first), the better of both orders.
 * With `feesBack` the fees are taken out of the amounts again.
 */
function balanceFits(rows: readonly BankCsvRow[], feesBack?: ReadonlyMap<BankCsvRow, number>): number {
  const booked = rows.filter((row) => row.transaction !== undefined && row.balanceAfter !== undefined);
  const cents = (value: number) => Math.round(value * 100);
  const amount = (row: BankCsvRow) => cents((row.transaction?.amount ?? 0) + (feesBack?.get(row) ?? 0));
  let forwards = 0;
  let backwards = 0;
  for (let index = 1; index < booked.length; index += 1) {
    const change = cents(booked[index].balanceAfter as number) - cents(booked[index - 1].balanceAfter as number);
    if (change === amount(booked[index])) forwards += 1;
    if (-change === amount(booked[index - 1])) backwards += 1;
  }
  return Math.max(forwards, backwards);
}

/**
 * The directions of bookings a table writes without a sign: where the running balance (or an
 * opening balance before it) moved by a booking's size, the move's direction, in the order (oldest
 * or newest first) that more bookings fit; else the booking's words. A booking neither tells is
 * marked `signUnknown` once the file is known to write debits unsigned (it has no header, or a
 * debit was told): it stays a doubt until the user decides.
 */
function signUnsignedRows(
  rows: BankCsvRow[],
  unsignedRows: ReadonlyMap<BankCsvRow, UnsignedRead>,
  headerless: boolean,
  periodId: string,
): void {
  // A figure read with a minus (the amount of several columns a table chose) shows the file signs its amounts.
  if ([...unsignedRows.values()].some((read) => read.minus)) return;
  const booked = rows.filter((row) => row.transaction !== undefined && unsignedRows.has(row));
  if (booked.length === 0) return;
  const cents = (value: number) => Math.round(value * 100);
  // The move of the balance into each booking, read in one order: 0 where none fits its size.
  const moves = (order: readonly BankCsvRow[]): Map<BankCsvRow, number> => {
    const found = new Map<BankCsvRow, number>();
    let before: number | undefined;
    for (const row of order) {
      if (row.balance?.role === "opening") before = cents(row.balance.amount);
      if (row.transaction === undefined || row.errors.length > 0) continue;
      const after = row.balanceAfter === undefined ? undefined : cents(row.balanceAfter);
      const size = Math.abs(cents(row.transaction.amount));
      if (
        unsignedRows.has(row) &&
        before !== undefined &&
        after !== undefined &&
        size > 0 &&
        Math.abs(after - before) === size
      )
        found.set(row, Math.sign(after - before));
      before = after;
    }
    return found;
  };
  const forwards = moves(rows);
  const backwards = moves([...rows].reverse());
  const byBalance = backwards.size > forwards.size ? backwards : forwards;
  // A debit told by a balance or by words shows the file writes debits without a sign.
  let debitTold = false;
  for (const row of booked) {
    const transaction = row.transaction as BankTransaction;
    const direction = byBalance.get(row);
    if (direction !== undefined && Math.sign(transaction.amount) !== direction)
      row.transaction = withAmount(transaction, -transaction.amount, periodId, row.rowNumber);
    if (direction === -1 || unsignedRows.get(row)?.words === "debit") debitTold = true;
  }
  if (!headerless && !debitTold) return;
  for (const row of booked)
    if (!byBalance.has(row) && unsignedRows.get(row)?.words === undefined) row.signUnknown = true;
}

/** A row of a table without signed amounts: the direction its words gave, and whether its figure read with a minus. */
interface UnsignedRead {
  words: DebitCredit | undefined;
  minus: boolean;
}

/** The booking with another amount: its id, direction and category follow the amount. */
function withAmount(
  transaction: BankTransaction,
  amount: number,
  periodId: string,
  rowNumber: number,
): BankTransaction {
  const rounded = roundToCents(amount);
  return {
    ...transaction,
    id: `bank-${periodId}-${rowNumber}-${Math.abs(rounded).toFixed(2)}`,
    amount: rounded,
    direction: rounded >= 0 ? "incoming" : "outgoing",
    category: categorizeTransaction({
      bookingText: transaction.bookingText,
      partner: transaction.partner,
      amount: rounded,
    }),
  };
}

const sumCellPattern = /^(?:gesamt|umsatz|buchungs)?summen?(?:\s+(?:der\s+)?ums(?:ä|ae)tze)?$|^total$/i;

/** The figures of a sum line ("Summe;;;19,99;595,00") in the Soll, Haben or amount column. */
function sumsOfRow(
  fields: readonly string[],
  columns: Record<BankCsvField, number>,
  layout: Pick<TableLayout, "form" | "chargesPositive">,
): { sums?: StatementSums } {
  if (!fields.some((field) => sumCellPattern.test(field))) return {};
  const figure = (column: number) =>
    column >= 0 && fields[column] ? readAmountCell(fields[column], layout.form) : undefined;
  const sums: StatementSums = {};
  const debit = figure(columns.debit);
  const credit = figure(columns.credit);
  const total = figure(columns.amount);
  if (debit !== undefined) sums.debit = Math.abs(debit);
  if (credit !== undefined) sums.credit = Math.abs(credit);
  // The total written as the file writes its amounts: a Soll/Haben marker beside it, a card's charges positive.
  if (total !== undefined) {
    const marked = withMarker(total, debitCreditMarker(fields[columns.debitCredit]));
    sums.total = layout.chargesPositive ? -marked : marked;
  }
  return Object.keys(sums).length > 0 ? { sums } : {};
}
