// A bank CSV read into the statement preview: the table read and turned into bookings, and the
// rows accounted for against the month's stored bookings. Ten thousand rows take a good part of a
// second, so the import job runs it in a worker (statement-csv-worker) and the window keeps
// answering.

import type { BankTransaction } from "../accounting/records";
import { accountStatement, readStatementText, type AccountOptions, type StatementAccount } from "./statement-reading";
import type { StatementParseOptions } from "./statement-text-parser";
import type { StatementPreview } from "./statement-rows";

/**
 * The preview, or the German sentence why the file cannot be read as a bank CSV; with the
 * account of its rows when the stored bookings were given.
 */
export type StatementCsvReading = { preview: StatementPreview; refusal?: string; account?: StatementAccount };

/** The stored bookings an account needs: the month's imported ones, so a worker gets no more. */
export function accountedBookings(stored: readonly BankTransaction[], periodId: string): BankTransaction[] {
  return stored.filter((booking) => booking.importSource === "statement_pdf" && booking.periodId === periodId);
}

/** Reads the CSV text where it is called, and accounts for its rows when `account` is given. */
export function readStatementCsv(
  text: string,
  options: StatementParseOptions,
  account?: AccountOptions,
): StatementCsvReading {
  const reading = readStatementText(text, { type: "text/csv" }, options);
  if (reading.refusal) return { preview: reading.preview, refusal: reading.refusal };
  return account
    ? { preview: reading.preview, account: accountStatement(reading.preview, account) }
    : { preview: reading.preview };
}
