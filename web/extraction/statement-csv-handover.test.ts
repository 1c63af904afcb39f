import fc from "fast-check";
import { describe, expect, it } from "vitest";
import type { BankTransaction } from "../accounting/records";
import {
  HandoverAssembler,
  handoverBrokenMessage,
  handoverMessages,
  type HandoverMessage,
} from "./statement-csv-handover";
import type { StatementCsvReading } from "./statement-csv-reading";
import type { StatementPreviewRow } from "./statement-rows";

/** Each message across a worker's boundary: cloned, its place lists moved. */
function across(messages: HandoverMessage[]): HandoverMessage[] {
  return messages.map((message) => {
    const transfer =
      message.kind === "end"
        ? [...Object.values(message.lists), ...(message.bookings ? [message.bookings] : [])].map((list) => list.buffer)
        : [];
    return structuredClone(message, { transfer });
  });
}

function assemble(messages: HandoverMessage[]): StatementCsvReading | undefined {
  const assembler = new HandoverAssembler();
  let reading: StatementCsvReading | undefined;
  for (const message of messages) {
    expect(reading).toBeUndefined();
    reading = assembler.take(message);
  }
  return reading;
}

const lists = ["incomingRows", "outgoingRows", "ignoredRows", "invalidRows", "duplicateRows", "unreadRows"] as const;

/** A reading of `count` rows, every third without a booking, its lists and account drawn from the rows. */
const readingArbitrary = fc
  .record({
    count: fc.integer({ min: 0, max: 40 }),
    picks: fc.array(fc.tuple(fc.constantFrom(...lists, "leftOutRows" as const), fc.nat()), { maxLength: 30 }),
    booked: fc.array(fc.nat(), { maxLength: 20 }),
    account: fc.boolean(),
    named: fc.array(fc.nat(), { maxLength: 5 }),
  })
  .map(({ count, picks, booked, account, named }) => {
    const rows: StatementPreviewRow[] = Array.from({ length: count }, (_, n) => ({
      previewKey: `row-${n}`,
      rowNumber: n + 2,
      raw: `0${1 + (n % 9)}.03.2026;Müller & Söhne „${n}“;-${n},50`,
      errors: n % 5 === 4 ? ["Betrag fehlt"] : [],
      ...(n % 3 === 2
        ? { leftOut: "balance" as const }
        : {
            transaction: {
              id: `bank-${n}`,
              periodId: "2026-03",
              date: `2026-03-0${1 + (n % 9)}`,
              bookingText: `Lieferung ${n}`,
              amount: -n - 0.5,
            } as BankTransaction,
          }),
    }));
    const preview = {
      rows,
      incomingRows: [] as StatementPreviewRow[],
      outgoingRows: [] as StatementPreviewRow[],
      ignoredRows: [] as StatementPreviewRow[],
      invalidRows: [] as StatementPreviewRow[],
      duplicateRows: [] as StatementPreviewRow[],
      unreadRows: [] as StatementPreviewRow[],
      leftOutRows: [] as StatementPreviewRow[],
      errors: ["Zeile 7: Datum fehlt"],
    };
    if (count > 0) for (const [list, at] of picks) preview[list].push(rows[at % count]);
    const withBookings = rows.filter((row) => row.transaction);
    const reading: StatementCsvReading = { preview };
    if (account) {
      reading.account = {
        transactions: withBookings.length
          ? booked.map((at) => withBookings[at % withBookings.length].transaction!)
          : [],
        named: named.map((at) => ({ reason: "duplicate" as const, rowNumber: at })),
        rowsRead: count,
        periodLabel: "März 2026",
      };
    }
    return reading;
  });

describe("CSV reading handed over in slices", () => {
  it("gives the reading as one message would, with the rows shared by its lists and account", () => {
    fc.assert(
      fc.property(readingArbitrary, fc.integer({ min: 1, max: 12 }), (reading, slice) => {
        const messages = handoverMessages(reading, slice);
        const rows = reading.preview.rows.length;
        if (rows > slice)
          expect(messages.filter((message) => message.kind === "rows").length).toBe(Math.ceil(rows / slice));
        const got = assemble(across(messages));
        const once = structuredClone(reading);
        expect(got).toEqual(once);
        // Shared as the clone of one message shares them.
        const placeOf = new Map(got!.preview.rows.map((row, at) => [row, at]));
        const onceAt = new Map(once.preview.rows.map((row, at) => [row, at]));
        for (const list of [...lists, "leftOutRows" as const]) {
          expect(got!.preview[list].map((row) => placeOf.get(row))).toEqual(
            once.preview[list].map((row) => onceAt.get(row)),
          );
        }
        const bookingAt = new Map(got!.preview.rows.map((row, at) => [row.transaction, at]));
        const onceBookingAt = new Map(once.preview.rows.map((row, at) => [row.transaction, at]));
        expect(got!.account?.transactions.map((booking) => bookingAt.get(booking))).toEqual(
          once.account?.transactions.map((booking) => onceBookingAt.get(booking)),
        );
      }),
      { numRuns: 200 },
    );
  });

  it("goes whole when a list holds a row the rows do not", () => {
    const row: StatementPreviewRow = { previewKey: "a", rowNumber: 2, raw: "x", errors: [] };
    const reading = {
      preview: {
        rows: [row, { ...row, previewKey: "b" }, { ...row, previewKey: "c" }],
        incomingRows: [{ ...row }],
        outgoingRows: [],
        ignoredRows: [],
        invalidRows: [],
        duplicateRows: [],
        unreadRows: [],
        leftOutRows: [],
        errors: [],
      },
    } satisfies StatementCsvReading;
    const messages = handoverMessages(reading, 1);
    expect(messages.map((message) => message.kind)).toEqual(["whole"]);
    expect(assemble(across(messages))).toEqual(reading);
  });

  it("refuses in German a handover with a slice missing, a slice too many or a place outside the rows", async () => {
    const reading = fc.sample(
      readingArbitrary.filter((r) => r.preview.rows.length >= 6 && r.account !== undefined),
      {
        numRuns: 1,
      },
    )[0];
    const messages = handoverMessages(reading, 2);
    const cases: HandoverMessage[][] = [
      messages.filter((_, at) => at !== 1),
      [messages[0], ...messages],
      messages.map((message) =>
        message.kind === "end" ? { ...message, bookings: Int32Array.from([reading.preview.rows.length + 3]) } : message,
      ),
      messages.map((message) =>
        message.kind === "end" ? { ...message, lists: { ...message.lists, ignoredRows: undefined } } : message,
      ) as HandoverMessage[],
    ];
    for (const broken of cases) expect(() => assemble(broken)).toThrow(handoverBrokenMessage);
  });
});
