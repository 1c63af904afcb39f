import type { StatementCsvReading } from "./statement-csv-reading";
import type { StatementPreview, StatementPreviewRow } from "./statement-rows";

// A CSV reading handed from the worker to the page in slices: the preview's rows a slice a
// message (each message is a task of the page, so no task takes all of them in), then the rest
// with the row lists and the account's bookings as places in the rows. The page gets the same
// objects shared as one message would give: each list holds the rows themselves, and each of
// the account's bookings is its row's booking.

/** Rows a message carries. */
export const handoverSlice = 1000;

const rowLists = [
  "incomingRows",
  "outgoingRows",
  "ignoredRows",
  "invalidRows",
  "duplicateRows",
  "unreadRows",
  "leftOutRows",
] as const;
type RowList = (typeof rowLists)[number];

export type HandoverMessage =
  | { kind: "whole"; reading: StatementCsvReading }
  | { kind: "rows"; rows: StatementPreviewRow[] }
  | {
      kind: "end";
      rowCount: number;
      reading: StatementCsvReading;
      lists: Record<RowList, Int32Array>;
      bookings?: Int32Array;
    };

export const handoverBrokenMessage =
  "Kontoauszug-CSV konnte nicht gelesen werden: Die Übergabe der gelesenen Zeilen war unvollständig.";

/** The messages of a reading; one with the whole reading when it is short or its parts are not the rows'. */
export function handoverMessages(reading: StatementCsvReading, slice: number = handoverSlice): HandoverMessage[] {
  const rows = reading.preview?.rows;
  if (!Array.isArray(rows) || rows.length <= slice) return [{ kind: "whole", reading }];
  const placeOf = new Map<StatementPreviewRow, number>();
  const rowOf = new Map<object, number>();
  for (let index = 0; index < rows.length; index += 1) {
    const row = rows[index];
    if (placeOf.has(row)) return [{ kind: "whole", reading }];
    placeOf.set(row, index);
    const booking = row.transaction;
    if (booking) {
      if (rowOf.has(booking)) return [{ kind: "whole", reading }];
      rowOf.set(booking, index);
    }
  }
  const places = (list: readonly object[], of: Map<object, number>): Int32Array | undefined => {
    const out = new Int32Array(list.length);
    for (let index = 0; index < list.length; index += 1) {
      const place = of.get(list[index]);
      if (place === undefined) return undefined;
      out[index] = place;
    }
    return out;
  };
  const lists = {} as Record<RowList, Int32Array>;
  for (const name of rowLists) {
    const found = places(reading.preview[name] ?? [], placeOf);
    if (!found) return [{ kind: "whole", reading }];
    lists[name] = found;
  }
  const bookings = reading.account ? places(reading.account.transactions, rowOf) : undefined;
  if (reading.account && !bookings) return [{ kind: "whole", reading }];
  const messages: HandoverMessage[] = [];
  for (let from = 0; from < rows.length; from += slice)
    messages.push({ kind: "rows", rows: rows.slice(from, from + slice) });
  const preview: StatementPreview = { ...reading.preview, rows: [] };
  for (const name of rowLists) preview[name] = [];
  messages.push({
    kind: "end",
    rowCount: rows.length,
    reading: {
      ...reading,
      preview,
      ...(reading.account ? { account: { ...reading.account, transactions: [] } } : {}),
    },
    lists,
    ...(bookings ? { bookings } : {}),
  });
  return messages;
}

/** The page's side: takes the messages in order and gives the reading with the last one. */
export class HandoverAssembler {
  private rows: StatementPreviewRow[] = [];

  /** The reading once complete, else undefined; throws on a message that does not fit. */
  take(message: HandoverMessage): StatementCsvReading | undefined {
    if (message.kind === "whole") return message.reading;
    if (message.kind === "rows") {
      if (!Array.isArray(message.rows)) throw new Error(handoverBrokenMessage);
      for (const row of message.rows) this.rows.push(row);
      return undefined;
    }
    const rows = this.rows;
    this.rows = [];
    if (
      message.kind !== "end" ||
      rows.length !== message.rowCount ||
      !message.reading?.preview ||
      !rowLists.every((name) => message.lists?.[name] instanceof Int32Array)
    ) {
      throw new Error(handoverBrokenMessage);
    }
    const rowAt = (place: number) => {
      const row = rows[place];
      if (row === undefined) throw new Error(handoverBrokenMessage);
      return row;
    };
    const preview: StatementPreview = { ...message.reading.preview, rows };
    for (const name of rowLists) preview[name] = Array.from(message.lists[name], rowAt);
    const { account } = message.reading;
    if (!account) return { ...message.reading, preview };
    if (!(message.bookings instanceof Int32Array)) throw new Error(handoverBrokenMessage);
    const transactions = Array.from(message.bookings, (place) => {
      const booking = rowAt(place).transaction;
      if (!booking) throw new Error(handoverBrokenMessage);
      return booking;
    });
    return { ...message.reading, preview, account: { ...account, transactions } };
  }
}
