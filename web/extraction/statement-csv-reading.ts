// A bank CSV read into the statement preview: the table read and turned into bookings. Ten
// thousand rows take a good part of a second, so the import job runs it in a worker
// (statement-csv-worker) and the window keeps answering.

import { parseBankCsv } from "./bank-csv";
import { previewFromBankCsv, type StatementParseOptions, type StatementPreview } from "./statement-text-parser";

export type StatementCsvReading = { preview: StatementPreview } | { missing: number; errors: string[] };

/** Reads the CSV text where it is called. */
export function readStatementCsv(text: string, options: StatementParseOptions): StatementCsvReading {
  const table = parseBankCsv(text, { periodId: options.periodId, checkDuplicates: false });
  if (table.requiredMissing.length > 0) return { missing: table.requiredMissing.length, errors: table.errors };
  return { preview: previewFromBankCsv(table, options) };
}
