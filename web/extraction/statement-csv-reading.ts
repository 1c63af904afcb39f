// A bank CSV read into the statement preview: the table read and turned into bookings. Ten
// thousand rows take a good part of a second, so the import job runs it in a worker
// (statement-csv-worker) and the window keeps answering.

import { readStatementText } from "./statement-reading";
import type { StatementParseOptions } from "./statement-text-parser";
import type { StatementPreview } from "./statement-rows";

/** The preview, or the German sentence why the file cannot be read as a bank CSV. */
export type StatementCsvReading = { preview: StatementPreview; refusal?: string };

/** Reads the CSV text where it is called. */
export function readStatementCsv(text: string, options: StatementParseOptions): StatementCsvReading {
  const reading = readStatementText(text, { type: "text/csv" }, options);
  return reading.refusal ? { preview: reading.preview, refusal: reading.refusal } : { preview: reading.preview };
}
