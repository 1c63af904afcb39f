// The worker that reads a bank CSV for the statement import (see statement-csv-reading), and
// hands the reading over in slices (see statement-csv-handover).

import { handoverMessages } from "./statement-csv-handover";
import { readStatementCsv } from "./statement-csv-reading";
import type { AccountOptions } from "./statement-reading";
import type { StatementParseOptions } from "./statement-text-parser";

self.onmessage = (event: MessageEvent<{ text: string; options: StatementParseOptions; account?: AccountOptions }>) => {
  try {
    const reading = readStatementCsv(event.data.text, event.data.options, event.data.account);
    for (const message of handoverMessages(reading)) {
      const transfer =
        message.kind === "end"
          ? [...Object.values(message.lists), ...(message.bookings ? [message.bookings] : [])]
          : [];
      self.postMessage(message, { transfer: transfer.map((places) => places.buffer) });
    }
  } catch (error) {
    self.postMessage({ kind: "failed", error: error instanceof Error ? error.message : String(error) });
  }
};
