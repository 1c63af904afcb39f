// The worker that reads a bank CSV for the statement import (see statement-csv-reading).

import { readStatementCsv } from "./statement-csv-reading";
import type { StatementParseOptions } from "./statement-text-parser";

self.onmessage = (event: MessageEvent<{ text: string; options: StatementParseOptions }>) => {
  try {
    self.postMessage({ reading: readStatementCsv(event.data.text, event.data.options) });
  } catch (error) {
    self.postMessage({ error: error instanceof Error ? error.message : String(error) });
  }
};
