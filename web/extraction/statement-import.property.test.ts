import fc from "fast-check";
import { afterEach, describe, expect, it } from "vitest";
import { MemoryStorage } from "../store/memory-storage";
import type { WorkspaceData } from "../store/types";
import { readDocumentText } from "./document-text";
import { currentStatementImportJob, dismissStatementImportJob, startStatementImportJob } from "./statement-import-job";
import { storedWholeText } from "../store/stored-parts";

// Generated bank exports through the statement import job: every row with a date and an amount
// is imported or named in the notice, the notice's counts add up to the rows read, and every
// imported booking has the amount and sign it was written with.

const key = "zantor-data-v1:property";
const periodId = "2026-03";

afterEach(() => dismissStatementImportJob());

interface Booking {
  kind: "booking";
  day: number;
  /** 2, 3 or 4: only March is the import's month. */
  month: number;
  cents: number;
  purpose: string;
  partner: string;
  pending: boolean;
  /** Named, never converted, where the export has a currency column. */
  currency: string;
}

interface Balance {
  kind: "balance";
  cents: number;
}

/** A payment the bank refused (English exports' "DECLINED" state): named, never imported. */
interface Declined {
  kind: "declined";
  day: number;
  cents: number;
}

type Row = Booking | Balance | Declined;

// "card": a card statement that writes a charge as a positive figure.
type Shape = "signed" | "marker" | "debitCredit" | "english" | "card";

const words = [
  "Miete",
  "Strom",
  "Büro",
  "Müller",
  "Überweisung",
  "Gebühr",
  "Kartenzahlung",
  "Größe",
  "Honorar",
  "Abschlag",
];
const numberOnly = ["RE-2026-016", "2026-0147", "4711"];

const purposeArb = fc.oneof(
  fc.array(fc.constantFrom(...words), { minLength: 1, maxLength: 4 }).map((list) => list.join(" ")),
  fc.constantFrom(...numberOnly),
  fc.constantFrom('Monitor 24" Zoll', 'Kabel 3/4"'),
  // Quoted in the file: a purpose over two lines, or with the delimiter in it.
  fc.tuple(fc.constantFrom(...words), fc.constantFrom(...numberOnly)).map(([word, number]) => `${word}\n${number}`),
  fc.tuple(fc.constantFrom(...words), fc.constantFrom(...words)).map(([a, b]) => `${a}; ${b}`),
);

const bookingArb: fc.Arbitrary<Booking> = fc.record({
  kind: fc.constant("booking" as const),
  day: fc.integer({ min: 1, max: 28 }),
  month: fc.constantFrom(3, 3, 3, 3, 2, 4),
  cents: fc.oneof(
    { weight: 4, arbitrary: fc.integer({ min: -2_000_00, max: 2_000_00 }) },
    { weight: 2, arbitrary: fc.integer({ min: -250_000_00, max: 250_000_00 }) },
    { weight: 1, arbitrary: fc.constant(0) },
  ),
  purpose: purposeArb,
  partner: fc.constantFrom("", "Bäckerei Krümel OHG", "Stadtwerke Nordheim", "Jörg Weißmann"),
  pending: fc.integer({ min: 0, max: 4 }).map((value) => value === 0),
  currency: fc.constantFrom("EUR", "EUR", "EUR", "EUR", "EUR", "USD", "CHF"),
});

const balanceArb: fc.Arbitrary<Balance> = fc.record({
  kind: fc.constant("balance" as const),
  cents: fc.integer({ min: 0, max: 10_000_000_00 }),
});

const declinedArb: fc.Arbitrary<Declined> = fc.record({
  kind: fc.constant("declined" as const),
  day: fc.integer({ min: 1, max: 28 }),
  cents: fc.integer({ min: -5_000_00, max: -1 }),
});

type DateForm = "dotted" | "shortYear" | "iso" | "slashed";

const statementArb = fc.record({
  shape: fc.constantFrom<Shape>("signed", "marker", "debitCredit", "english", "card"),
  delimiter: fc.constantFrom(";", ",", "\t"),
  dateForm: fc.constantFrom<DateForm>("dotted", "shortYear", "iso", "slashed"),
  sumLine: fc.boolean(),
  preamble: fc.subarray([
    "Umsätze Girokonto",
    "Kontoinhaber:;Erika Muster",
    "Zeitraum:;01.03.2026 - 31.03.2026",
    "Kunde: Muster, Erika",
  ]),
  rows: fc.array(
    fc.oneof(
      { weight: 5, arbitrary: bookingArb },
      { weight: 1, arbitrary: balanceArb },
      { weight: 1, arbitrary: declinedArb },
    ),
    { minLength: 1, maxLength: 12 },
  ),
  encoding: fc.constantFrom(
    "utf-8",
    "utf-8-bom",
    "windows-1252",
    "iso-8859-15",
    "utf-16le",
    "utf-16le-nobom",
    "mac-roman",
  ),
  lineEnd: fc.constantFrom("\r\n", "\n", "\r"),
  quoteAll: fc.boolean(),
  // Whole euros without cents ("1.500" for fifteen hundred), as a spreadsheet saves them.
  wholeEuros: fc.boolean(),
  // Dates and amounts as Excel's text cells: ="02.03.2026".
  excelCells: fc.boolean(),
  // From this row on, a second account's table below a blank line, its own title and a header
  // with the first two columns swapped.
  secondTableAt: fc.option(fc.nat(12), { nil: undefined }),
  // Pending bookings below the booked ones under a "Vorgemerkte Umsätze" heading, without a status.
  pendingHeading: fc.boolean(),
  // Soll and Haben below one "Umsatz" cell merged over both, as a spreadsheet saves it.
  twoLineHeader: fc.boolean(),
  // Amounts written with the euro sign behind them.
  euroSign: fc.boolean(),
});

/** Currency columns: only these shapes name a booking's currency. */
const currencyShapes: ReadonlySet<Shape> = new Set(["debitCredit", "english"]);

type Statement = typeof statementArb extends fc.Arbitrary<infer T> ? T : never;

function german(cents: number): string {
  const magnitude = Math.abs(cents);
  const whole = String(Math.floor(magnitude / 100)).replace(/\B(?=(\d{3})+(?!\d))/g, ".");
  return `${whole},${String(magnitude % 100).padStart(2, "0")}`;
}

/** English form: commas group thousands, a point before the cents. */
function english(cents: number): string {
  const magnitude = Math.abs(cents);
  const whole = String(Math.floor(magnitude / 100)).replace(/\B(?=(\d{3})+(?!\d))/g, ",");
  return `${cents < 0 ? "-" : ""}${whole}.${String(magnitude % 100).padStart(2, "0")}`;
}

function date(day: number, month: number, form: DateForm = "dotted"): string {
  // Days past the month's end roll into the next month (a value date after a booking date).
  const rolled = new Date(Date.UTC(2026, month - 1, day));
  [day, month] = [rolled.getUTCDate(), rolled.getUTCMonth() + 1];
  const [dd, mm] = [String(day).padStart(2, "0"), String(month).padStart(2, "0")];
  if (form === "iso") return `2026-${mm}-${dd}`;
  if (form === "slashed") return `${dd}/${mm}/2026`;
  return `${dd}.${mm}.${form === "shortYear" ? "26" : "2026"}`;
}

const excelMark = "\u0000excel:";

function csvText(statement: Statement): string {
  const nl = statement.lineEnd;
  const special = new RegExp(`[${statement.delimiter}"\r\n]`);
  const cell = (text: string) => {
    if (text.startsWith(excelMark)) {
      const inner = text.slice(excelMark.length);
      return statement.quoteAll ? `"=""${inner}"""` : `="${inner}"`;
    }
    // A quote inside a field is written as it is where the export quotes nothing ("24\" Monitor").
    const bare = !statement.quoteAll && !text.startsWith('"') && !special.test(text.replace(/"/g, ""));
    return bare ? text : statement.quoteAll || special.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
  };
  const excel = (text: string) => (statement.excelCells && text !== "" ? `${excelMark}${text}` : text);
  let second = false;
  const line = (cells: string[]) =>
    (second ? [cells[1], cells[0], ...cells.slice(2)] : cells)
      .map((text) => cell(text.replace(/\n/g, nl)))
      .join(statement.delimiter);
  const lines = statement.preamble.map((text) => text.replace(/;/g, statement.delimiter));
  const headers: Record<Shape, string[]> = {
    signed: ["Buchungstag", "Verwendungszweck", "Auftraggeber/Empfänger", "Betrag", "Info"],
    marker: ["Buchungstag", "Valuta", "Empfänger/Zahlungspflichtiger", "Vorgang/Verwendungszweck", "Umsatz", " "],
    debitCredit: [
      "Buchungstag",
      "Umsatzart",
      "Begünstigter / Auftraggeber",
      "Verwendungszweck",
      "Soll",
      "Haben",
      "Währung",
    ],
    english: ["Date", "Description", "State", "Amount", "Currency"],
    card: ["Datum", "Beschreibung", "Betrag", "Erscheint auf Ihrer Abrechnung als", "Status"],
  };
  const twoLines = statement.twoLineHeader && statement.shape === "debitCredit";
  const pushHeader = () => {
    if (!twoLines) lines.push(line(headers[statement.shape]));
    else {
      const [date, type, partner, purpose, , , currency] = headers.debitCredit;
      lines.push(
        line([date, type, partner, purpose, "Umsatz", "", currency]),
        line(["", "", "", "", "Soll", "Haben", ""]),
      );
    }
  };
  pushHeader();
  const headed = statement.pendingHeading && statement.shape !== "english";
  const euro = (figure: string) => (statement.euroSign && statement.shape !== "card" ? `${figure} €` : figure);
  const later: Booking[] = [];
  // A closing balance shows what the first one and the bookings since give, as a bank prints it.
  const printed = new Map<Row, number>();
  let running: number | undefined;
  for (const row of statement.rows) {
    if (row.kind === "booking" && !row.pending && running !== undefined) running += row.cents;
    if (row.kind === "balance") printed.set(row, (running ??= row.cents));
  }
  const write = (row: Row, index: number) => {
    if (index === statement.secondTableAt) {
      lines.push("", `Umsätze Kreditkarte${statement.delimiter}Zeitraum: 01.03.2026 - 31.03.2026`);
      second = true;
      pushHeader();
    }
    if (statement.shape === "card") {
      // Charges positive, payments and refunds negative; no currency column.
      const amount = row.kind === "balance" ? german(row.cents) : `${row.cents > 0 ? "-" : ""}${german(row.cents)}`;
      if (row.kind === "balance") lines.push(line(["", "Saldo", amount, "", ""]));
      else if (row.kind === "declined")
        lines.push(line([date(row.day, 3, statement.dateForm), "Karte", amount, "", "abgelehnt"]));
      else
        lines.push(
          line([
            excel(date(row.day, row.month, statement.dateForm)),
            row.purpose,
            excel(amount),
            row.partner,
            row.pending ? "vorgemerkt" : "",
          ]),
        );
      return;
    }
    if (row.kind === "declined") {
      const when = date(row.day, 3, statement.shape === "english" ? "iso" : statement.dateForm);
      const amount = statement.shape === "english" ? english(row.cents) : `-${german(row.cents)}`;
      if (statement.shape === "english") lines.push(line([when, "Card payment", "DECLINED", amount, "EUR"]));
      if (statement.shape === "signed") lines.push(line([when, "Kartenzahlung", "", amount, "abgelehnt"]));
      if (statement.shape === "marker")
        lines.push(line([when, when, "", "Kartenzahlung abgelehnt", german(row.cents), "S", "abgelehnt"]));
      if (statement.shape === "debitCredit")
        lines.push(line([when, "Kartenzahlung", "", "abgelehnt", german(row.cents), "", "abgelehnt"]));
      return;
    }
    if (row.kind === "balance") {
      const cents = printed.get(row) ?? row.cents;
      if (statement.shape === "english") {
        lines.push(line(["2026-03-31", "Closing balance", "", english(cents), "EUR"]));
        return;
      }
      const amount = german(cents);
      if (statement.shape === "signed") lines.push(line(["Kontostand", "31.03.2026", "", amount, ""]));
      if (statement.shape === "marker")
        lines.push(line(["31.03.2026", "", "", "Endsaldo", amount, cents < 0 ? "S" : "H"]));
      if (statement.shape === "debitCredit") lines.push(line(["31.03.2026", "Kontostand", "", "", "", amount, "EUR"]));
      return;
    }
    const when = excel(date(row.day, row.month, statement.shape === "english" ? "iso" : statement.dateForm));
    if (statement.shape === "english") {
      const state = row.pending ? "PENDING" : "COMPLETED";
      lines.push(line([when, row.purpose, state, excel(english(row.cents)), row.currency]));
      return;
    }
    const bookingDate = row.pending && statement.shape === "marker" ? "offen" : when;
    const figure = german(row.cents);
    const amount = euro(statement.wholeEuros && row.cents % 100 === 0 ? figure.slice(0, -3) : figure);
    if (statement.shape === "signed") {
      const negative = row.day % 3 === 0 ? `(${amount})` : row.day % 2 === 0 ? `-${amount}` : `${amount}-`;
      const signed = excel(row.cents < 0 ? negative : amount);
      lines.push(line([when, row.purpose, row.partner, signed, row.pending ? "Umsatz vorgemerkt" : "Umsatz gebucht"]));
    }
    // The value date up to four days behind the booking date, across the month's end too.
    const valueDate = excel(date(row.day + (row.day % 4), row.month, statement.dateForm));
    if (statement.shape === "marker")
      lines.push(line([bookingDate, valueDate, row.partner, row.purpose, excel(amount), row.cents < 0 ? "S" : "H"]));
    if (statement.shape === "debitCredit") {
      const debit = row.cents < 0 ? excel(amount) : "";
      const credit = row.cents < 0 ? "" : excel(amount);
      const bookingDay = row.pending ? "vorgemerkt" : when;
      lines.push(line([bookingDay, "SEPA", row.partner, row.purpose, debit, credit, row.currency]));
    }
  };
  for (const [index, row] of statement.rows.entries()) {
    if (headed && row.kind === "booking" && row.pending) later.push(row);
    else write(row, index);
  }
  // A sum line below the table: no booking, named with the balance lines.
  if (statement.sumLine) {
    const total = statement.rows.reduce((sum, row) => sum + (row.kind === "booking" ? row.cents : 0), 0);
    const figure = statement.shape === "english" ? english(total) : `${total < 0 ? "-" : ""}${german(total)}`;
    if (statement.shape === "english") lines.push(line(["", "Total", "", figure, "EUR"]));
    else if (statement.shape === "card") lines.push(line(["", "Summe", german(-total), "", ""]));
    else if (statement.shape === "debitCredit") lines.push(line(["Summe", "", "", "", "", figure, "EUR"]));
    else if (statement.shape === "marker")
      lines.push(line(["Summe", "", "", "", german(total), total < 0 ? "S" : "H"]));
    else lines.push(line(["Summe", "", "", figure, ""]));
  }
  if (later.length > 0) {
    lines.push("", "Vorgemerkte Umsätze");
    pushHeader();
    for (const row of later) write({ ...row, pending: false }, -1);
  }
  return lines.join(nl) + nl;
}

const windows1252 = new Map([
  ...[..."äöüÄÖÜß"].map((character): [string, number] => [character, character.charCodeAt(0)]),
  ["€", 0x80],
]);
const latin9 = new Map([...windows1252, ["€", 0xa4]]);
const macRoman = new Map(
  [..."äöüÄÖÜß€"].map((character, index) => [character, [0x8a, 0x9a, 0x9f, 0x80, 0x85, 0x86, 0xa7, 0xdb][index]]),
);

function encode(text: string, encoding: Statement["encoding"]): Uint8Array<ArrayBuffer> {
  if (encoding === "utf-16le" || encoding === "utf-16le-nobom") {
    const mark = encoding === "utf-16le" ? 2 : 0;
    const bytes = new Uint8Array(mark + text.length * 2);
    if (mark) bytes.set([0xff, 0xfe]);
    for (let index = 0; index < text.length; index += 1) {
      const unit = text.charCodeAt(index);
      bytes.set([unit & 0xff, unit >> 8], mark + index * 2);
    }
    return bytes;
  }
  if (encoding === "windows-1252" || encoding === "iso-8859-15" || encoding === "mac-roman") {
    const table = encoding === "mac-roman" ? macRoman : encoding === "iso-8859-15" ? latin9 : windows1252;
    return new Uint8Array([...text].map((character) => table.get(character) ?? character.charCodeAt(0)));
  }
  const bytes = new TextEncoder().encode(text);
  if (encoding === "utf-8") return bytes;
  const withMark = new Uint8Array(bytes.length + 3);
  withMark.set([0xef, 0xbb, 0xbf]);
  withMark.set(bytes, 3);
  return withMark;
}

function expectedImports(statement: Statement): Array<[string, number]> {
  return statement.rows
    .filter((row): row is Booking => row.kind === "booking")
    .filter((row) => row.month === 3 && row.cents !== 0 && !row.pending)
    .filter((row) => row.currency === "EUR" || !currencyShapes.has(statement.shape))
    .map((row) => [`2026-03-${String(row.day).padStart(2, "0")}`, row.cents / 100]);
}

function freshStorage(): MemoryStorage {
  const storage = new MemoryStorage();
  const march = {
    activePeriodId: periodId,
    periods: [{ id: periodId, label: "März 2026", year: 2026, month: 3, status: "open" }],
    receipts: [],
    bankTransactions: [],
    importBatches: [],
    salesEntries: [],
  } as unknown as WorkspaceData;
  storage.setItem(key, JSON.stringify(march));
  return storage;
}

async function runImport(storage: MemoryStorage, bytes: Uint8Array<ArrayBuffer>, name = "umsaetze.csv") {
  dismissStatementImportJob();
  const file = new File([bytes], name, { type: name.endsWith(".csv") ? "text/csv" : "text/plain" });
  await startStatementImportJob(
    file,
    { periodId, dataStorageKey: key },
    {
      storage: () => storage,
      dispatch: () => undefined,
      notify: () => undefined,
      saveFile: async () => ({
        id: "statement-1",
        kind: "statement",
        fileName: file.name,
        mimeType: file.type,
        size: file.size,
        fingerprint: null,
        createdAt: "",
        dataUrl: "",
      }),
      readDocumentText,
    },
  );
  const stored = JSON.parse(storedWholeText(storage, key) ?? "{}") as WorkspaceData;
  return { job: currentStatementImportJob(), bookings: stored.bankTransactions ?? [] };
}

/** The counts of a notice: the figures its sentences start with, and the rows it says were read. */
function noticeCounts(message: string): { counted: number; read: number | undefined } {
  let counted = 0;
  let read: number | undefined;
  for (const sentence of message.split(/(?<=\.)\s+/)) {
    const readMatch = /^Gelesen: (\d+) Buchungszeile/.exec(sentence);
    if (readMatch) read = Number(readMatch[1]);
    const figure = /^(\d+) /.exec(sentence);
    if (figure) counted += Number(figure[1]);
  }
  return { counted, read };
}

describe("statement import of generated exports", () => {
  it("imports or names every row with a date and an amount, with the amounts and signs as written", async () => {
    await fc.assert(
      fc.asyncProperty(statementArb, async (statement) => {
        const bytes = encode(csvText(statement), statement.encoding);
        const rowsRead = statement.rows.length + (statement.sumLine ? 1 : 0);
        const expected = expectedImports(statement);
        const storage = freshStorage();

        const first = await runImport(storage, bytes);
        const imported = first.bookings.map((booking): [string, number] => [booking.date, booking.amount]);
        expect(imported).toEqual(expected);
        expect(first.job?.rowCount ?? 0).toBe(expected.length);
        const firstCounts = noticeCounts(first.job?.message ?? "");
        if (rowsRead > expected.length) expect(firstCounts.read).toBe(rowsRead);
        expect(firstCounts.counted).toBe(rowsRead);

        // The same file again adds nothing; its rows are now named as already imported.
        const second = await runImport(storage, bytes);
        expect(second.bookings).toHaveLength(expected.length);
        expect(second.job?.rowCount ?? 0).toBe(0);
        expect(second.job?.skippedDuplicateCount ?? 0).toBe(expected.length);
        expect(noticeCounts(second.job?.message ?? "").counted).toBe(rowsRead);
      }),
      { numRuns: 120 },
    );
  });

  // Two exports of one account whose periods overlap by whole days, as a bookkeeper downloads
  // them: the second adds exactly the bookings the first lacks. Twin payments (same day, amount
  // and text) stay two; a booking pending in the first export and booked in the second is added.
  it("adds from an overlapping second export exactly the bookings the first lacked", async () => {
    await fc.assert(
      fc.asyncProperty(
        statementArb,
        fc.integer({ min: 1, max: 28 }),
        fc.integer({ min: 0, max: 27 }),
        fc.array(fc.nat(11), { maxLength: 3 }),
        async (base, firstUntil, overlap, twins) => {
          const rows = base.rows.flatMap((row, index) => (twins.includes(index) ? [row, row] : [row]));
          const dayOf = (row: Row) => (row.kind === "balance" ? 0 : row.day);
          const secondFrom = Math.max(1, firstUntil - overlap);
          const first: Statement = {
            ...base,
            secondTableAt: undefined,
            rows: rows.filter((row) => dayOf(row) <= firstUntil),
          };
          const secondRows = rows
            .filter((row) => dayOf(row) >= secondFrom)
            .map((row) => (row.kind === "booking" ? { ...row, pending: false } : row));
          const second: Statement = { ...base, secondTableAt: undefined, rows: secondRows };
          const storage = freshStorage();
          const imported = (statement: Statement) =>
            expectedImports(statement).map(([day, amount]) => `${day} ${amount}`);
          await runImport(storage, encode(csvText(first), first.encoding));
          const { job, bookings } = await runImport(
            storage,
            encode(csvText(second), second.encoding),
            "umsaetze-2.csv",
          );
          // Rows imported from the first file, then every booked row of the second that the first did not import.
          const fromFirst = imported(first);
          const left = [...fromFirst];
          const added = imported(second).filter((entry) => {
            const at = left.indexOf(entry);
            if (at >= 0) left.splice(at, 1);
            return at < 0;
          });
          expect(bookings.map((booking) => `${booking.date} ${booking.amount}`).sort()).toEqual(
            [...fromFirst, ...added].sort(),
          );
          expect(job?.rowCount ?? 0).toBe(added.length);
          expect(job?.skippedDuplicateCount ?? 0).toBe(imported(second).length - added.length);
        },
      ),
      { numRuns: 80 },
    );
  });

  // The bank's CSV export and its statement PDF of the same month hold the same bookings in
  // other words (booking type, partner and purpose in one text or in columns): whichever is
  // imported second adds nothing.
  it("imports the bookings of a CSV export and of the statement text of the same account once", async () => {
    await fc.assert(
      fc.asyncProperty(statementArb, fc.boolean(), async (statement, textFirst) => {
        const csv = encode(csvText(statement), statement.encoding);
        const booked = statement.rows
          .filter((row): row is Booking => row.kind === "booking")
          .filter((row) => row.month === 3 && row.cents !== 0 && !row.pending)
          .filter((row) => row.currency === "EUR" || !currencyShapes.has(statement.shape));
        const lines = ["Kontoauszug 3/2026 Seite 1 von 1", "Bu-Tag Wert Vorgang Betrag"];
        for (const row of booked) {
          const day = date(row.day, 3);
          const purpose = row.purpose.replace(/[;\n]/g, " ");
          const type = row.cents < 0 ? "Lastschrift" : "Gutschrift";
          lines.push(
            `${day} ${day} ${type} ${row.partner}`.trim(),
            `${purpose} ${german(row.cents)} ${row.cents < 0 ? "S" : "H"}`,
          );
        }
        const text = new TextEncoder().encode(lines.join("\n"));
        const storage = freshStorage();
        const files: Array<[Uint8Array<ArrayBuffer>, string]> = [
          [csv, "umsaetze.csv"],
          [text, "kontoauszug.txt"],
        ];
        if (textFirst) files.reverse();
        const first = await runImport(storage, ...files[0]);
        expect(first.bookings).toHaveLength(booked.length);
        const second = await runImport(storage, ...files[1]);
        expect(second.bookings).toHaveLength(booked.length);
        expect(second.job?.rowCount ?? 0).toBe(0);
        expect(second.job?.skippedDuplicateCount ?? 0).toBe(booked.length);
      }),
      { numRuns: 80 },
    );
  });

  // Statement text as a PDF's text layer gives it: dates with or without year, purposes over two
  // lines, Soll/Haben markers, thousands grouped by dots or blanks, and balance lines before,
  // between and behind bookings.
  const textStatementArb = fc.record({
    preamble: fc.subarray([
      "Kontoauszug 3/2026 Seite 1 von 1",
      "Kontoinhaber: Erika Muster",
      "Bu-Tag Wert Vorgang Betrag",
    ]),
    rows: fc.array(
      fc.oneof(
        {
          weight: 5,
          arbitrary: fc.tuple(
            bookingArb,
            fc.boolean(),
            fc.boolean(),
            fc.boolean(),
            fc.option(fc.nat(500_000_00), { nil: undefined }),
          ),
        },
        { weight: 1, arbitrary: balanceArb },
        { weight: 1, arbitrary: fc.constant("page" as const) },
      ),
      { minLength: 1, maxLength: 10 },
    ),
    // S/H markers, a sign behind the figure ("80,00-"), or unsigned figures with the running
    // balance behind them, which gives their sign.
    // Or unsigned figures laid out in a Soll and a Haben column under a header naming them.
    signs: fc.constantFrom("marker", "trailing", "runningBalance", "columns"),
    // The names of the Soll and Haben columns.
    columnNames: fc.constantFrom(["Soll", "Haben"], ["Belastung in EUR", "Gutschrift in EUR"], ["Ausgang", "Eingang"]),
    openingCents: fc.integer({ min: -50_000_00, max: 1_000_000_00 }),
    encoding: fc.constantFrom("utf-8", "utf-8-bom", "windows-1252", "utf-16le", "utf-16le-nobom", "mac-roman"),
    lineEnd: fc.constantFrom("\r\n", "\n", "\r"),
  });

  function signedGerman(cents: number): string {
    return `${cents < 0 ? "-" : ""}${german(cents)}`;
  }

  function grouped(cents: number, blank: boolean): string {
    const text = german(cents);
    return blank ? text.replace(/\./g, " ") : text;
  }

  it("reads statement text the same way: imported or named, amounts and signs as written", async () => {
    await fc.assert(
      fc.asyncProperty(textStatementArb, async (statement) => {
        const lines = [...statement.preamble];
        const bookings: Booking[] = [];
        const running = statement.signs === "runningBalance";
        const columns = statement.signs === "columns";
        // Text up to character 70, the Soll figures end at 82 below the end of the Soll column's
        // name, the Haben figures at 96 right of the Haben column's start at 86.
        const placed = (text: string, figure: string, credit: boolean) =>
          text.padEnd(70) + (credit ? " ".repeat(12) + figure.padStart(14) : figure.padStart(12));
        const [debitName, creditName] = statement.columnNames;
        if (columns) lines.push(`${"Bu-Tag Wert Vorgang".padEnd(82 - debitName.length)}${debitName}    ${creditName}`);
        let balance = statement.openingCents;
        let namedLines = 0;
        if (running) {
          lines.push(`Kontostand am 01.03.2026 ${signedGerman(balance)}`);
          namedLines += 1;
        }
        let page = 1;
        for (const row of statement.rows) {
          if (row === "page") {
            // A page break: the carry-over is named, the next page's header is no booking.
            page += 1;
            lines.push(`Übertrag ${signedGerman(balance)}`, `Kontoauszug 3/2026 Seite ${page} von 12`);
            namedLines += 1;
            continue;
          }
          if (!Array.isArray(row)) {
            lines.push(`neuer Kontostand vom 31.03.2026 ${signedGerman(balance)}`);
            namedLines += 1;
            continue;
          }
          const [booking, withoutYear, twoLines, blankThousands, purposeFigure] = row;
          // A pending booking carries the status line of online banking's printed list below it; a
          // currency stands behind a signed figure.
          const written = {
            ...booking,
            purpose: booking.purpose.replace(/[;\n]/g, " "),
            currency: statement.signs === "trailing" ? booking.currency : "EUR",
          };
          bookings.push(written);
          const day = date(written.day, written.month);
          const shown = withoutYear ? day.slice(0, 6) : day;
          const figure = grouped(written.cents, blankThousands);
          // A pending booking is not in the balance yet.
          if (!written.pending) balance += written.cents;
          const amount =
            statement.signs === "marker"
              ? `${figure} ${written.cents < 0 ? "S" : "H"}`
              : statement.signs === "trailing"
                ? `${figure}${written.cents < 0 ? "-" : written.day % 2 === 0 ? "+" : ""}${written.currency === "EUR" ? "" : ` ${written.currency}`}`
                : `${figure} ${signedGerman(balance)}`;
          const withAmount = (text: string) =>
            columns ? placed(text, figure, written.cents >= 0) : `${text} ${amount}`;
          if (twoLines)
            lines.push(`${shown} ${shown} Überweisung ${written.partner}`.trim(), withAmount(written.purpose));
          else lines.push(withAmount(`${shown} ${written.purpose}`));
          // A purpose line below the amount that names another figure.
          if (purposeFigure !== undefined) lines.push(`Teilzahlung von ${german(purposeFigure)} EUR`);
          if (written.pending) lines.push("Umsatz vorgemerkt");
        }
        const text = lines.join(statement.lineEnd) + statement.lineEnd;
        const bytes = encode(text, statement.encoding);
        const expected = bookings
          .filter((row) => row.month === 3 && row.cents !== 0 && row.currency === "EUR" && !row.pending)
          .map((row): [string, number] => [`2026-03-${String(row.day).padStart(2, "0")}`, row.cents / 100]);
        const storage = freshStorage();
        const { job, bookings: stored } = await runImport(storage, bytes, "auszug.txt");
        expect(stored.map((booking): [string, number] => [booking.date, booking.amount])).toEqual(expected);
        expect(noticeCounts(job?.message ?? "").counted).toBe(bookings.length + namedLines);
      }),
      { numRuns: 120 },
    );
  });
});
