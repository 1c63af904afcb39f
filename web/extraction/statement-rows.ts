import type { BankTransaction } from "../accounting/records";

// What a statement reading hands on: the rows read from a file, and their split into bookings
// to import and rows named with their reason.

export interface StatementExtractionRow {
  rowNumber?: number;
  date?: string;
  amount?: number;
  bookingText?: string;
  partner?: string;
  iban?: string;
  reference?: string;
  bookingType?: string;
  raw?: string;
  statementPage?: number;
  warnings?: string[];
}

export interface StatementExtraction {
  transactions: StatementExtractionRow[];
  warnings: string[];
  rawText: string;
}

/**
 * The figure of a balance row and what it states: the balance before the bookings below it, after
 * those above, or both (a carry-over at a page break).
 */
export interface BalanceFigure {
  role: "opening" | "closing" | "carry";
  amount: number;
}

export interface StatementPreviewRow {
  previewKey: string;
  rowNumber: number;
  raw: string;
  errors: string[];
  transaction?: BankTransaction;
  duplicateOf?: string;
  /** A row that looks like a booking (a table row, or a line starting with a date) but could not be read. */
  unread?: boolean;
  /** A row with a date or an amount that is no booking to import: a balance line, a pending or a 0,00 booking. */
  leftOut?: StatementLeftOut;
  /** The currency of a booking left out for it ("USD"). */
  currency?: string;
  /** The account's balance the statement prints behind this booking. */
  balanceAfter?: number;
  /** A booking of a file that writes debits without a sign whose direction nothing in the file gives: read as a credit. */
  signUnknown?: true;
  /** The fee taken off the figure written to give the amount (a fee column beside it). */
  fee?: number;
  /** A balance row's figure and what it states: the balance before the bookings below it, or after those above. */
  balance?: BalanceFigure;
  /** A sum line's figures: the total of the debits, of the credits, or of all bookings above it. */
  sums?: StatementSums;
}

export interface StatementSums {
  debit?: number;
  credit?: number;
  total?: number;
}

export type StatementLeftOut = "balance" | "pending" | "declined" | "zero" | "currency";

export interface StatementPreview {
  rows: StatementPreviewRow[];
  incomingRows: StatementPreviewRow[];
  outgoingRows: StatementPreviewRow[];
  ignoredRows: StatementPreviewRow[];
  invalidRows: StatementPreviewRow[];
  duplicateRows: StatementPreviewRow[];
  unreadRows: StatementPreviewRow[];
  leftOutRows: StatementPreviewRow[];
  errors: string[];
  /** Columns of a table that hold values but feed no field of a booking. */
  unusedColumns?: string[];
}
