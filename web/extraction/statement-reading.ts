import { roundToCents } from "../accounting/money";
import type { BankTransaction } from "../accounting/records";
import { expectedCsvColumnsText, parseBankCsv, type BankCsvParseResult } from "./bank-csv";
import { labelOf } from "./bank-csv-fields";
import {
  importableStatementTransactions,
  parseStatementText,
  previewFromBankCsv,
  type StatementParseOptions,
} from "./statement-text-parser";
import { removeStoredStatementDuplicates } from "./statement-duplicates";
import { breakSentence, euroText, reconcileStatement, type ReconciliationBreak } from "./statement-reconciliation";
import type { StatementPreview } from "./statement-rows";

// The one reader of a statement file's text, used by the bank statements view, the import test
// and the invoice payment matching alike: a CSV export through the table reader, any other text
// line by line. Then the account of the import: every row that holds a date and an amount is
// either imported or named with its reason, and the counts add up. Pure, never throws.

export interface StatementFileKind {
  name?: string;
  type?: string;
}

export interface StatementReading {
  preview: StatementPreview;
  /** The sentence a CSV is refused with when its columns cannot be recognised; the preview is then empty. */
  refusal?: string;
  /** The table read from a CSV. */
  table?: BankCsvParseResult;
}

export function isStatementCsvFile(file: StatementFileKind): boolean {
  return (
    String(file.type ?? "").toLowerCase() === "text/csv" ||
    String(file.name ?? "")
      .toLowerCase()
      .endsWith(".csv")
  );
}

function emptyPreview(): StatementPreview {
  return {
    rows: [],
    incomingRows: [],
    outgoingRows: [],
    ignoredRows: [],
    invalidRows: [],
    duplicateRows: [],
    unreadRows: [],
    leftOutRows: [],
    errors: [],
  };
}

function quoted(texts: readonly string[]): string {
  return texts.map((text) => `„${text}“`).join(", ");
}

/** The refusal of a CSV whose columns were not recognised: what is missing, what the file has, what is expected. */
export function csvRefusal(table: BankCsvParseResult): string | undefined {
  if (table.headers.length === 0 && table.rows.length === 0 && table.skippedEmptyRows === 0) {
    return "Kontoauszug-CSV nicht importiert: Die Datei ist leer und enthält keine Buchungen.";
  }
  if (table.requiredMissing.length > 0) {
    const labels = table.requiredMissing.map(labelOf);
    const columns = table.headers.filter((header) => header !== "");
    const has =
      columns.length > 0
        ? ` Die Datei hat die Spalten ${quoted(columns.slice(0, 12))}${columns.length > 12 ? " …" : ""}.`
        : "";
    return `Kontoauszug-CSV nicht importiert: keine Spalten für ${labels.join(", ")} erkannt.${has} ${expectedCsvColumnsText} Bitte die Datei im Import-Test prüfen.`;
  }
  if (table.rows.length === 0 && table.errors.includes("CSV enthält keine Datenzeilen.")) {
    return "Kontoauszug-CSV nicht importiert: Die Datei enthält nur die Kopfzeile und keine Buchungszeilen.";
  }
  return undefined;
}

// Bank formats of their own: SWIFT MT940 (":20:" reference, ":25:" account, ":60F:" opening
// balance, ":61:" turnover) and ISO 20022 CAMT statements in XML.
const mt940Fields = /(?:^|\n)\s*:(?:20|21|25|28C|60[FM]|61|86|62[FM]|64):/g;
const camtPattern = /camt\.(05[234])(?:\.\d{3}\.\d{2})?|<BkToCstmr(Stmt|AcctRpt|DbtCdtNtfctn)\b/;

/** The refusal of an MT940 or CAMT file, naming the format and what to export instead; nothing for other text. */
export function bankFormatRefusal(text: string): string | undefined {
  const head = text.replace(/^\uFEFF/, "").slice(0, 20000);
  const instead =
    "Dieses Format wird nicht gelesen. Bitte im Online-Banking den Umsatz-Export als CSV (oder den Kontoauszug als PDF) herunterladen und diese Datei importieren.";
  const camt = camtPattern.exec(head);
  if (camt && /^\s*</.test(head)) {
    const kind = camt[1] ?? (camt[2] === "AcctRpt" ? "052" : camt[2] === "DbtCdtNtfctn" ? "054" : "053");
    return `Kontoauszug nicht importiert: Die Datei ist ein CAMT.${kind}-Kontoauszug (XML nach ISO 20022). ${instead}`;
  }
  if ((head.match(mt940Fields)?.length ?? 0) >= 2)
    return `Kontoauszug nicht importiert: Die Datei ist ein MT940-Kontoauszug (SWIFT-Format). ${instead}`;
  return undefined;
}

/**
 * The refusal of a file that is no statement text or table: a workbook, a PDF or another binary
 * file that was given a .csv or .txt name, or an MT940 or CAMT statement. Nothing for text.
 */
export function binaryFileRefusal(text: string): string | undefined {
  const format = bankFormatRefusal(text);
  if (format) return format;
  const start = text.replace(/^\uFEFF/, "").slice(0, 8);
  if (start.startsWith("PK\u0003\u0004"))
    return "Kontoauszug nicht importiert: Die Datei ist eine Arbeitsmappe (Excel-XLSX oder ODS), keine CSV- oder Textdatei. Bitte in der Tabellenkalkulation als „CSV (Trennzeichen-getrennt)“ speichern oder die CSV-Datei der Bank importieren.";
  if (start.startsWith("\u00d0\u00cf\u0011\u00e0"))
    return "Kontoauszug nicht importiert: Die Datei ist eine ältere Excel-Arbeitsmappe (XLS), keine CSV- oder Textdatei. Bitte in Excel als „CSV (Trennzeichen-getrennt)“ speichern oder die CSV-Datei der Bank importieren.";
  if (start.startsWith("%PDF"))
    return "Kontoauszug nicht importiert: Die Datei ist eine PDF-Datei mit der Endung einer Textdatei. Bitte die Datei mit der Endung .pdf importieren.";
  // Control characters other than tab, line ends and form feed: bytes, not text.
  const head = text.slice(0, 4096);
  let control = 0;
  for (const character of head) if (/[\u0000-\u0008\u000e-\u001f]/.test(character)) control += 1;
  if (head.length > 0 && control > head.length * 0.05)
    return "Kontoauszug nicht importiert: Die Datei enthält keinen lesbaren Text und ist wohl keine CSV- oder Textdatei. Bitte die CSV-Datei oder den Kontoauszug der Bank importieren.";
  return undefined;
}

/**
 * A table saved as text (Excel's "Unicode text", a tab-separated export named .txt) read as the
 * table it is, when a header line names its columns and it holds bookings; else nothing.
 */
export function statementTableText(text: string, options: StatementParseOptions): StatementPreview | undefined {
  const table = parseBankCsv(text, {
    periodId: options.periodId,
    checkDuplicates: false,
    ...(options.month ? { month: options.month } : {}),
  });
  const isTable = !table.headerless && table.requiredMissing.length === 0 && table.validRows.length > 0;
  return isTable ? previewFromBankCsv(table, options) : undefined;
}

/** A statement file's text read into rows: a CSV or a table saved as text as table, everything else as statement text. */
export function readStatementText(
  text: string,
  file: StatementFileKind,
  options: StatementParseOptions,
): StatementReading {
  const binary = binaryFileRefusal(text);
  if (binary) return { preview: emptyPreview(), refusal: binary };
  if (!isStatementCsvFile(file))
    return { preview: statementTableText(text, options) ?? parseStatementText(text, options) };
  const table = parseBankCsv(text, {
    periodId: options.periodId,
    checkDuplicates: false,
    ...(options.month ? { month: options.month } : {}),
  });
  const refusal = csvRefusal(table);
  if (refusal) return { preview: emptyPreview(), refusal, table };
  return { preview: previewFromBankCsv(table, options), table };
}

// ---------------------------------------------------------------------------------------
// The account of an import

export type LeftOutReason =
  | "otherMonth"
  | "duplicate"
  | "pending"
  | "declined"
  | "currency"
  | "balance"
  | "zero"
  | "unreadable"
  | "unreconciled"
  | "unsigned";

export interface NamedRow {
  reason: LeftOutReason;
  rowNumber: number;
  date?: string;
  /** The currency of a booking left out for it. */
  currency?: string;
}

export interface StatementAccount {
  /** The bookings to add, in row order. */
  transactions: BankTransaction[];
  /** Every other row with a date or an amount, with its reason. */
  named: NamedRow[];
  /** Rows that hold a date and an amount: transactions + named. */
  rowsRead: number;
  /** Label of the import's month, for the notice. */
  periodLabel?: string;
  /** Columns of a table that hold values but feed no field of a booking. */
  unusedColumns?: string[];
  /** Bookings that do not fit the statement's balances: imported only when the user says so. */
  held?: BankTransaction[];
  /** The row number of each held booking, in the order of `held`. */
  heldRows?: number[];
  /** Where the reading breaks the statement's balances, row by row. */
  breaks?: ReconciliationBreak[];
}

export interface MonthOfImport {
  /** "yyyy-mm-": the dates the month holds. */
  prefix: string;
  label: string;
}

export interface AccountOptions {
  periodId: string;
  /** The month the bookings go to; without one no booking counts as another month's. */
  month?: MonthOfImport;
  /** The stored bookings, for the rule that a row imported before is not imported again. */
  stored: readonly BankTransaction[];
}

/**
 * Splits the rows of a reading into the bookings to import and the named rest. This is the one
 * place the split is made: the import stores its `transactions`, the import test shows its counts.
 */
export function accountStatement(preview: StatementPreview, options: AccountOptions): StatementAccount {
  const named: NamedRow[] = [];
  const candidates = new Set(importableStatementTransactions(preview));
  const inMonth: BankTransaction[] = [];
  const held: BankTransaction[] = [];
  const heldRows: number[] = [];
  const rowOf = new Map<BankTransaction, number>();
  const reconciliation = reconcileStatement(preview);
  preview.rows.forEach((row, index) => {
    const transaction = row.transaction;
    const doubt = reconciliation.held.has(index) ? "unreconciled" : row.signUnknown ? "unsigned" : undefined;
    if (transaction && candidates.has(transaction) && doubt) {
      named.push({ reason: doubt, rowNumber: row.rowNumber, date: transaction.date });
      held.push(transaction);
      heldRows.push(row.rowNumber);
    } else if (row.leftOut)
      named.push(
        row.currency
          ? { reason: row.leftOut, rowNumber: row.rowNumber, currency: row.currency }
          : { reason: row.leftOut, rowNumber: row.rowNumber },
      );
    else if (transaction && candidates.has(transaction)) {
      rowOf.set(transaction, row.rowNumber);
      if (options.month && !transaction.date.startsWith(options.month.prefix)) {
        named.push({ reason: "otherMonth", rowNumber: row.rowNumber, date: transaction.date });
      } else inMonth.push(transaction);
    } else if (row.duplicateOf !== undefined) named.push({ reason: "duplicate", rowNumber: row.rowNumber });
    else if (row.unread === true && row.errors.length > 0)
      named.push({ reason: "unreadable", rowNumber: row.rowNumber });
  });
  const { transactions } = removeStoredStatementDuplicates(inMonth, options.stored, options.periodId);
  const kept = new Set(transactions);
  for (const transaction of inMonth) {
    if (!kept.has(transaction))
      named.push({ reason: "duplicate", rowNumber: rowOf.get(transaction) ?? 0, date: transaction.date });
  }
  named.sort((a, b) => a.rowNumber - b.rowNumber);
  const account: StatementAccount = { transactions, named, rowsRead: transactions.length + named.length };
  if (options.month) account.periodLabel = options.month.label;
  if (preview.unusedColumns && preview.unusedColumns.length > 0) account.unusedColumns = [...preview.unusedColumns];
  if (reconciliation.breaks.length > 0) account.breaks = reconciliation.breaks;
  if (held.length > 0) [account.held, account.heldRows] = [held, heldRows];
  return account;
}

/** Why bookings of an import wait for the user: they break the balances, the file gives no sign, or both. */
export type HeldKind = "balance" | "sign" | "both";

export function heldKind(account: StatementAccount): HeldKind {
  const balance = namedCount(account, "unreconciled") > 0;
  const sign = namedCount(account, "unsigned") > 0;
  return balance && sign ? "both" : sign ? "sign" : "balance";
}

/** The held bookings as a sentence's verb part ("… Buchung(en) passen nicht zu den Salden") and as a relative clause. */
export const heldWords: Record<HeldKind, { verb: string; relative: string }> = {
  balance: { verb: "passen nicht zu den Salden", relative: "die nicht zu den Salden passen" },
  sign: {
    verb: "stehen ohne erkennbares Vorzeichen in der Datei",
    relative: "deren Vorzeichen die Datei nicht angibt",
  },
  both: {
    verb: "passen nicht zu den Salden oder stehen ohne erkennbares Vorzeichen in der Datei",
    relative: "die nicht zu den Salden passen oder deren Vorzeichen die Datei nicht angibt",
  },
};

export function namedCount(account: StatementAccount, reason: LeftOutReason): number {
  let total = 0;
  for (const row of account.named) if (row.reason === reason) total += 1;
  return total;
}

/** A booking as the notice names it: its date, text and partner, with its amount or without. */
function bookingLabel(booking: BankTransaction, withAmount: boolean): string {
  const parts = [germanDate(booking.date), booking.bookingText, booking.partner ?? ""];
  if (withAmount) parts.push(euroText(booking.amount));
  return parts.filter((part) => part !== "").join(", ");
}

function germanDate(date: string): string {
  return date.split("-").reverse().join(".");
}

function listed(texts: readonly string[]): string {
  return texts.length > 5 ? `${texts.slice(0, 5).join(", ")} …` : texts.join(", ");
}

/** One German sentence per reason a row was left out, in a fixed order; duplicates excepted. */
export function leftOutSentences(account: StatementAccount): string[] {
  const rows = (reason: LeftOutReason) => account.named.filter((row) => row.reason === reason);
  const sentences: string[] = [];
  // First, as the user has to decide on these rows.
  const unreconciled = rows("unreconciled");
  if (unreconciled.length > 0 || (account.breaks?.length ?? 0) > 0) {
    // Each held booking named once, with its date, text and partner: at its break, or after them.
    const unreconciledRows = new Set(unreconciled.map((row) => row.rowNumber));
    const heldAt = new Map(
      (account.heldRows ?? []).flatMap((row, index) =>
        unreconciledRows.has(row) ? [[row, account.held?.[index]] as const] : [],
      ),
    );
    const named = new Set<number>();
    const figures = (account.breaks ?? []).slice(0, 5).map((entry) => {
      const booking = entry.amount !== undefined && entry.kind === undefined ? heldAt.get(entry.rowNumber) : undefined;
      if (!booking) return breakSentence(entry);
      named.add(entry.rowNumber);
      return breakSentence(entry, bookingLabel(booking, false));
    });
    const others = [...heldAt].filter(([row]) => !named.has(row));
    if (others.length > 0)
      figures.push(
        `Betroffen: ${others
          .slice(0, 5)
          .map(([row, booking]) => `Zeile ${row} (${booking ? bookingLabel(booking, true) : ""})`)
          .join(", ")}${others.length > 5 ? " …" : ""}.`,
      );
    const more = (account.breaks?.length ?? 0) > 5 ? " …" : "";
    sentences.push(
      unreconciled.length > 0
        ? `${unreconciled.length} Buchung(en) passen nicht zu den Salden des Kontoauszugs und wurden nicht importiert. ${figures.join(" ")}${more} Bitte prüfen: wie gelesen importieren oder weglassen.`
        : `Die gelesenen Buchungen passen nicht zu den Salden des Kontoauszugs. ${figures.join(" ")}${more}`,
    );
  }
  const unsigned = rows("unsigned");
  if (unsigned.length > 0) {
    const heldAt = new Map((account.heldRows ?? []).map((row, index) => [row, account.held?.[index]]));
    const affected = unsigned
      .slice(0, 5)
      .map(({ rowNumber }) => {
        const booking = heldAt.get(rowNumber);
        return `Zeile ${rowNumber} (${booking ? bookingLabel(booking, true) : ""})`;
      })
      .join(", ");
    sentences.push(
      `${unsigned.length} Buchung(en) stehen ohne Vorzeichen in der Datei, und weder eine Soll/Haben-Angabe noch ein Saldo noch der Buchungstext zeigt, ob es eine Gutschrift oder eine Belastung ist; sie wurden nicht importiert. Betroffen: ${affected}${unsigned.length > 5 ? " …" : ""}. Bitte prüfen: wie gelesen (als Gutschrift) importieren oder weglassen.`,
    );
  }
  const outside = rows("otherMonth");
  if (outside.length > 0) {
    const dates = [...new Set(outside.map((row) => row.date ?? ""))].sort().map(germanDate);
    sentences.push(
      `${outside.length} Buchung(en) außerhalb von ${account.periodLabel ?? "diesem Monat"} wurden nicht importiert (${listed(dates)}). Bitte im passenden Monat importieren.`,
    );
  }
  const pending = rows("pending");
  if (pending.length > 0) {
    sentences.push(
      `${pending.length} vorgemerkte Buchung(en) sind von der Bank noch nicht gebucht und wurden nicht importiert.`,
    );
  }
  const declined = rows("declined");
  if (declined.length > 0) {
    sentences.push(
      `${declined.length} abgelehnte oder zurückgenommene Zahlung(en) wurden nicht ausgeführt und nicht importiert.`,
    );
  }
  const foreign = rows("currency");
  if (foreign.length > 0) {
    const codes = [...new Set(foreign.map((row) => row.currency ?? ""))].filter((code) => code !== "").sort();
    sentences.push(
      `${foreign.length} Buchung(en) in anderer Währung als Euro (${listed(codes)}) wurden nicht importiert, da Beträge nicht umgerechnet werden.`,
    );
  }
  const zero = rows("zero");
  if (zero.length > 0) sentences.push(`${zero.length} Buchung(en) über 0,00 € wurden nicht importiert.`);
  const balance = rows("balance");
  if (balance.length > 0) {
    sentences.push(`${balance.length} Saldo- oder Kontostandszeile(n) sind keine Buchungen und wurden übergangen.`);
  }
  const unread = rows("unreadable");
  if (unread.length > 0) {
    const lines = listed(unread.map((row) => String(row.rowNumber)));
    sentences.push(
      `${unread.length} Zeile(n) konnten nicht gelesen werden und wurden nicht importiert (Zeile ${lines}). Bitte im Import-Test prüfen.`,
    );
  }
  const unused = account.unusedColumns ?? [];
  if (unused.length > 0)
    sentences.push(`${unused.length === 1 ? "Spalte" : "Spalten"} ${quoted(unused)} nicht übernommen.`);
  return sentences;
}

/**
 * The notice of an import: the bookings imported and skipped, every other reason, and the rows
 * read, so the figures add up. `target` names where the bookings went (" in <business>, <month>").
 */
export function statementNotice(account: StatementAccount, imported: number, target = ""): string {
  const skipped = namedCount(account, "duplicate");
  const notes = leftOutSentences(account);
  const otherNamed = account.named.length - skipped;
  if (otherNamed > 0) notes.push(`Gelesen: ${account.rowsRead} Buchungszeile(n).`);
  const tail = notes.length > 0 ? ` ${notes.join(" ")}` : "";
  if (imported > 0 && skipped > 0) {
    return `${imported} neue Buchung(en)${target} importiert. ${skipped} bereits vorhandene Buchung(en) wurden übersprungen.${tail}`;
  }
  if (imported > 0) return `${imported} Buchung(en) wurden ausgewertet und automatisch${target} importiert.${tail}`;
  if (skipped > 0) return `Keine neuen Buchungen importiert. ${skipped} Buchung(en) waren bereits vorhanden.${tail}`;
  if (notes.length > 0) return `Keine Buchungen importiert.${tail}`;
  return "Kontoauszug wurde gelesen, aber keine buchbaren Positionen erkannt.";
}

/** The short form for the frame's banner, which shows the step. */
export function leftOutHint(account: StatementAccount): string {
  const parts: string[] = [];
  const outside = namedCount(account, "otherMonth");
  if (outside > 0) parts.push(`${outside} außerhalb von ${account.periodLabel ?? "diesem Monat"}`);
  const pending = namedCount(account, "pending");
  if (pending > 0) parts.push(`${pending} vorgemerkt`);
  const declined = namedCount(account, "declined");
  if (declined > 0) parts.push(`${declined} abgelehnt`);
  const foreign = namedCount(account, "currency");
  if (foreign > 0) parts.push(`${foreign} in anderer Währung`);
  const zero = namedCount(account, "zero");
  if (zero > 0) parts.push(`${zero} über 0,00 €`);
  const balance = namedCount(account, "balance");
  if (balance > 0) parts.push(`${balance} Saldozeile(n)`);
  const unread = namedCount(account, "unreadable");
  if (unread > 0) parts.push(`${unread} Zeile(n) nicht gelesen`);
  const unreconciled = namedCount(account, "unreconciled");
  if (unreconciled > 0) parts.push(`${unreconciled} passen nicht zum Saldo`);
  const unsigned = namedCount(account, "unsigned");
  if (unsigned > 0) parts.push(`${unsigned} ohne erkennbares Vorzeichen`);
  return parts.length > 0 ? ` Nicht importiert: ${parts.join(", ")}.` : "";
}

/** The incoming bookings of a reading (amount above 0), for the payment matching; a debit never pays an invoice. */
export function incomingStatementBookings(
  preview: StatementPreview,
): Array<{ transaction: BankTransaction; index: number }> {
  const incoming: Array<{ transaction: BankTransaction; index: number }> = [];
  // A booking that breaks the statement's balances, or whose sign the file does not give, may carry a wrong sign.
  const { held } = reconcileStatement(preview);
  preview.rows.forEach((row, index) => {
    const transaction = row.transaction;
    if (!transaction || row.leftOut || row.errors.length > 0 || held.has(index) || row.signUnknown) return;
    if (roundToCents(transaction.amount) > 0) incoming.push({ transaction, index });
  });
  return incoming;
}
