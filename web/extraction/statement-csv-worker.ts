// The worker that reads a bank CSV for the statement import (see statement-csv-reading).

import { readStatementCsv } from "./statement-csv-reading";
import type { AccountOptions } from "./statement-reading";
import type { StatementParseOptions } from "./statement-text-parser";

self.onmessage = (event: MessageEvent<{ text: string; options: StatementParseOptions; account?: AccountOptions }>) => {
  try {
    self.postMessage({ reading: readStatementCsv(event.data.text, event.data.options, event.data.account) });
  } catch (error) {
    self.postMessage({ error: error instanceof Error ? error.message : String(error) });
  }
};
