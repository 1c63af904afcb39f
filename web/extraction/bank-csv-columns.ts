import { excelCell, readCsvDate, splitCsvLine } from "./bank-csv-cells";
import { type BankCsvField, type BankCsvMapping, bankCsvFields, normaliseCsvHeader } from "./bank-csv-fields";
import { readAmountCell } from "./statement-amounts";

// Which column of a bank CSV export holds which field, where the header line stands, a file
// without header, and the rows that are no booking (balance, pending, declined).

// Words that name a column inside a longer name, and words that make it another column (the
// balance, a foreign or original amount, a fee).
const otherFigureWords = "saldo|kontostand|guthaben|balance|fremd|original|orig|ursprung|gebuehr|fee|kurs|rate";
const amountName = new RegExp(`^(?!.*(?:${otherFigureWords}))(?=.*(?:betrag|umsatz|amount))`);
const fuzzyColumnNames: ReadonlyArray<readonly [BankCsvField, RegExp]> = [
  ["date", /^(?!.*(?:valuta|wert|value|erstellt|created))(?=.*(?:buchungstag|buchungsdatum|datum|date))/],
  ["valueDate", /valuta|wertstellung|valuedate/],
  ["amount", amountName],
  ["bookingText", /verwendungszweck|zweck|buchungstext|beschreibung|description|purpose/],
  [
    "partner",
    /^(?!.*(?:konto|kto|iban|bic|blz|bankleitzahl|nummer|nr$|email|mail))(?=.*(?:auftraggeber|empfaenger|beguenstigter|zahlungspartner|counterparty))/,
  ],
  // "Saldo nach Buchung", "Kontostand in EUR", "Guthaben (EUR)"; not an opening or available balance.
  [
    "balance",
    /^(?!.*(?:alt|anfang|vortrag|verfueg|available|opening|start|vorher|before))(?=.*(?:saldo|kontostand|guthaben|balance))/,
  ],
  // "ZahlungsempfängerIBAN", "IBAN des Auftraggebers"; never the own account's.
  ["iban", /^(?!.*(?:auftragskonto|auftraggeberkonto|eigen|own|kontoinhaber))(?=.*iban)/],
];

// The currency a column's figures are in, behind its name: "Soll (EUR)", "Haben in EUR", "Debit [€]".
const euroSuffix = /[\s(\[]+(?:in\s+)?(?:EUR|€)[\s)\]]*$/i;

/** True when a column's name ends in its currency euro. Only a name's length is looked at: a long cell is no name. */
function namesEuro(header: string): boolean {
  return header.length <= 80 && euroSuffix.test(header);
}

/** A column's name without a currency behind it. */
function withoutEuroSuffix(header: string): string {
  return header.length <= 80 ? header.replace(euroSuffix, "") : header;
}

/** The columns found by the synonyms, then the user's mapping over them. */
export function mapColumns(headers: readonly string[], given: BankCsvMapping | undefined): BankCsvMapping {
  const normalised = headers.map(normaliseCsvHeader);
  const withoutEuro = headers.map((header) => normaliseCsvHeader(withoutEuroSuffix(header)));
  const mapping: BankCsvMapping = {};
  const used = new Set<number>();
  for (const spec of bankCsvFields) {
    // The earlier synonym wins: "Verwendungszweck" is the purpose even after a "Buchungstext" column.
    let index = -1;
    for (const synonym of spec.synonyms) {
      index = normalised.findIndex(
        (header, at) => !used.has(at) && (header === synonym || withoutEuro[at] === synonym),
      );
      if (index >= 0) break;
    }
    if (index < 0) continue;
    mapping[spec.field] = headers[index];
    used.add(index);
  }
  // Names no bank was seen to use, such as "Buchungstag (Datum)", "Umsatz in EUR (Soll/Haben)" or
  // "Verwendungszweck / Info": a column whose name holds a known word, when no name matched exactly.
  for (const [field, pattern] of fuzzyColumnNames) {
    if (mapping[field] !== undefined) continue;
    // A name has no figures and is short; a preamble cell ("Umsatzanzeige;Datum: 01.04.2026") is none.
    const fits = (header: string, at: number) =>
      !used.has(at) && header.length <= 40 && !/\d|anzeige/.test(header) && pattern.test(header);
    const index = normalised.findIndex(fits);
    if (index < 0) continue;
    // Of a payer's and a payee's IBAN neither is the other party's in every row.
    if (field === "iban" && normalised.some((header, at) => at > index && fits(header, at))) continue;
    mapping[field] = headers[index];
    used.add(index);
  }
  if (mapping.date === undefined && mapping.valueDate !== undefined) mapping.date = mapping.valueDate;
  // Separate payer and payee columns ("Auftraggeber" and "Empfänger", "Auftraggebername" and
  // "Empfängername") name the account owner in one of them: they are payer and payee, not the partner.
  const parties = payerPayeeColumns(headers);
  if (
    parties &&
    (mapping.partner === undefined ||
      mapping.partner === headers[parties.payer] ||
      mapping.partner === headers[parties.payee])
  ) {
    delete mapping.partner;
    mapping.payer ??= headers[parties.payer];
    mapping.payee ??= headers[parties.payee];
  }
  // Their IBANs ("Auftraggeber IBAN", "recipient_iban"): the other party's is taken by direction.
  if (mapping.payer !== undefined && mapping.payee !== undefined && mapping.iban === undefined) {
    const ibanOf = (pattern: RegExp) => headers.find((header, at) => !used.has(at) && pattern.test(normalised[at]));
    const payerIban = ibanOf(
      /^(?:auftraggeber|zahlungspflichtige|absender|sender|payer).*iban|^iban.*(?:auftraggeber|zahlungspflichtig|payer)/,
    );
    const payeeIban = ibanOf(
      /^(?:empfaenger|zahlungsempfaenger|beguenstigter|recipient|payee).*iban|^iban.*(?:empfaenger|beguenstigt|payee|recipient)/,
    );
    if (payerIban !== undefined && payeeIban !== undefined)
      [mapping.payerIban, mapping.payeeIban] = [payerIban, payeeIban];
  }
  // An account column in the first place is the own account ("IBAN;Auszugsnummer;Buchungsdatum;…",
  // "Kontonummer;Buchungstag;…") unless its name says it is the other party's.
  if (
    mapping.iban !== undefined &&
    headers.indexOf(mapping.iban) === 0 &&
    !/partner|gegen|auftraggeber|empfaenger|beguenstigt|zahlungsbeteiligt|counterparty|beneficiary|payee/.test(
      normaliseCsvHeader(mapping.iban),
    )
  ) {
    delete mapping.iban;
  }
  // A file with one text column uses it as purpose, not as booking type.
  if (mapping.bookingText === undefined && mapping.bookingType !== undefined) {
    mapping.bookingText = mapping.bookingType;
    delete mapping.bookingType;
  }
  for (const spec of bankCsvFields) {
    const header = given?.[spec.field];
    if (typeof header === "string" && headers.includes(header.trim())) mapping[spec.field] = header.trim();
  }
  return mapping;
}

/** True when at least half of a column's filled cells read as amounts ("-12,40", "20,00 USD"); an empty column passes. */
function holdsAmounts(cells: Iterable<string>): boolean {
  let filled = 0;
  let amounts = 0;
  for (const cell of cells) {
    if (cell === "" || /^[-–—]$/.test(cell)) continue;
    filled += 1;
    const figure = /^[A-Z]{3}\s*(.+)$|^(.+?)\s*[A-Z]{3}$/.exec(cell);
    if (readAmountCell(cell) !== undefined || readAmountCell(figure?.[1] ?? figure?.[2] ?? "") !== undefined)
      amounts += 1;
  }
  return amounts * 2 >= filled;
}

/**
 * The amount column checked against its cells: one whose cells do not read as amounts (a card
 * holder's "Umsatz getätigt von" column) gives way to another column named as an amount whose
 * cells do, a booking or euro amount first; without one only a column named as an amount
 * exactly stays the amount.
 */
export function checkAmountColumn(
  headers: readonly string[],
  mapping: BankCsvMapping,
  cellsOf: (column: number) => Iterable<string>,
): void {
  if (mapping.amount === undefined || holdsAmounts(cellsOf(headers.indexOf(mapping.amount)))) return;
  const taken = new Set(Object.values(mapping));
  const candidates = headers.flatMap((header, index) => {
    const name = normaliseCsvHeader(withoutEuroSuffix(header));
    const named = amountSynonyms.includes(name) || (header.length <= 40 && amountName.test(name));
    return named && !taken.has(header) && holdsAmounts(cellsOf(index)) ? [index] : [];
  });
  const preferred =
    candidates.find((index) => namesEuro(headers[index]) || /^buchung|eur$/.test(normaliseCsvHeader(headers[index]))) ??
    candidates[0];
  if (preferred !== undefined) mapping.amount = headers[preferred];
  // A column named "Betrag" stays, so its rows are named with the cells that do not read.
  else if (!amountSynonyms.includes(normaliseCsvHeader(withoutEuroSuffix(mapping.amount)))) delete mapping.amount;
}

const currencySynonyms = bankCsvFields.find((spec) => spec.field === "currency")?.synonyms ?? [];
const otherFigurePattern = new RegExp(otherFigureWords);

/**
 * The currency column of the amount. Of several ("Saldo;Währung;Betrag;Währung",
 * "Währung;Betrag;Saldo;Währung") one right behind a balance or other figure is that figure's;
 * of the rest the one right after the amount, else the one nearest to it. -1 without one.
 */
export function amountCurrencyColumn(headers: readonly string[], amountAt: number): number {
  const normalised = headers.map(normaliseCsvHeader);
  const found = normalised.flatMap((header, index) => (currencySynonyms.includes(header) ? [index] : []));
  const own = found.filter((index) => index === 0 || !otherFigurePattern.test(normalised[index - 1]));
  const candidates = own.length > 0 ? own : found;
  if (candidates.length === 0) return -1;
  if (amountAt < 0) return candidates[0];
  if (candidates.includes(amountAt + 1)) return amountAt + 1;
  return candidates.reduce((best, index) => (Math.abs(index - amountAt) < Math.abs(best - amountAt) ? index : best));
}

export function hasAmountColumn(mapping: BankCsvMapping): boolean {
  return mapping.amount !== undefined || mapping.debit !== undefined || mapping.credit !== undefined;
}

/**
 * The header is the first line naming a date and an amount column, alone or with the line below
 * (`twoLineHeader`); lines above it are the bank's preamble.
 */
export function findHeader(lines: readonly string[], delimiter: string, given: BankCsvMapping | undefined): number {
  for (let index = 0; index < lines.length; index += 1) {
    const headers = splitCsvLine(lines[index], delimiter).map((header) => header.trim());
    const mapping = mapColumns(headers, given);
    if (mapping.date === undefined) continue;
    if (hasAmountColumn(mapping)) return index;
    const joined = twoLineHeader(headers, lines[index + 1], delimiter, given);
    if (joined && hasAmountColumn(mapColumns(joined, given))) return index;
  }
  return -1;
}

/**
 * A header over two lines, as a sheet with a merged cell saves it ("Betrag" over "Soll" and
 * "Haben"): the line below holds no date or figure and names a Soll or Haben column under the
 * amount column or under columns the line above leaves unnamed. The names of both lines, the
 * lower one's where it has one; nothing when the line below is no such line.
 */
export function twoLineHeader(
  upper: readonly string[],
  below: string | undefined,
  delimiter: string,
  given: BankCsvMapping | undefined,
): string[] | undefined {
  if (below === undefined) return undefined;
  const lower = splitCsvLine(below, delimiter).map((cell) => excelCell(cell.trim()));
  const mapping = mapColumns(lower, given);
  if (mapping.debit === undefined && mapping.credit === undefined) return undefined;
  if (lower.some((cell) => readCsvDate(cell) !== undefined) || holdsAmount(lower)) return undefined;
  const upperMapping = mapColumns(upper, given);
  const named = new Set(Object.values(upperMapping));
  const fits = lower.every(
    (cell, index) => cell === "" || !named.has(upper[index] ?? "") || upper[index] === upperMapping.amount,
  );
  if (!fits) return undefined;
  const width = Math.max(upper.length, lower.length);
  return Array.from({ length: width }, (_, index) => lower[index] || (upper[index] ?? ""));
}

// Balance and period lines inside or below the table ("Kontostand;31.03.2026;;3.000,00",
// "Anfangssaldo", "Neuer Saldo") are no bookings.
// Sum lines below the table ("Summe;;-250,00", "Summe Soll/Haben") are no bookings either.
const balanceCellPattern = new RegExp(
  `^(?:${[
    "(?:alter|neuer|aktueller|vorl(?:ä|ae)ufiger) (?:saldo|kontostand)",
    "(?:saldo|kontostand) (?:alt|neu|aktuell)",
    "(?:anfangs|end|schluss|abschluss|gesamt|buchungs)saldo",
    "saldo ?vortrag|vortrag|saldo|kontostand|anfangsbestand|endbestand",
    "(?:ü|ue)bertrag(?: (?:auf|von|aus) (?:blatt|seite) \\d+)?",
    "zeitraum|(?:opening|closing) balance|balance",
    "verf(?:ü|ue)gbarer (?:betrag|saldo)|verf(?:ü|ue)gungsrahmen|kreditrahmen|dispositionskredit",
    "(?:zwischen|gesamt|umsatz|buchungs)?summen?(?:\\s+(?:der\\s+)?(?:soll|haben|ums(?:ä|ae)tze|buchungen|belastungen|gutschriften|lastschriften|(?:ü|ue)berweisungen|ausg(?:ä|ae)nge|eing(?:ä|ae)nge)(?:\\s*\\/\\s*(?:soll|haben))?)?",
    "gesamt(?:betrag)?|total",
  ].join("|")})(?:\\s*\\([^)]*\\))?(?:\\s+(?:vom|am|zum|per|in)\\b.*|\\s*:.*)?$`,
  "i",
);

const carriedOverCellPattern = /^(?:(?:ü|ue)bertrag|vortrag)\b/i;

/** A balance row; a carry-over ("Übertrag", "Vortrag") only without a booking date, as a dated one is a transfer. */
export function isBalanceRow(fields: readonly string[], dated: boolean): boolean {
  return fields.some(
    (field) => field.length < 60 && balanceCellPattern.test(field) && !(dated && carriedOverCellPattern.test(field)),
  );
}

/** A payment the bank refused or took back, by its status cell ("DECLINED", "REVERSED", "Storniert"): no money moved. */
export function isDeclinedRow(fields: readonly string[]): boolean {
  return fields.some((field) =>
    /^(?:declined|reverted|reversed|failed|cancell?ed|rejected|abgelehnt|storniert)$/i.test(field),
  );
}

/** A row of a booking the bank has not booked yet: "Offen" as date, or "vorgemerkt", "ausstehend" in a status cell. */
export function isPendingRow(fields: readonly string[], dateText: string): boolean {
  if (/^(?:offen|vorgemerkt|pending)$/i.test(dateText)) return true;
  return fields.some((field) =>
    /^(?:umsatz )?vorgemerkt$|^vormerkung$|^pending$|^ausstehend$|^nicht gebucht$/i.test(field),
  );
}

const figurePattern = /\d(?:,\d{2}|\.\d{2})(?!\d)/;

/** True when a cell holds an amount (German or dot decimals), not a date. */
export function holdsAmount(fields: readonly string[]): boolean {
  return fields.some(
    (field) => figurePattern.test(field) && readCsvDate(field) === undefined && readAmountCell(field) !== undefined,
  );
}

export const ibanPattern = /^[A-Z]{2}\d{2}[A-Z0-9]{8,30}$/;

/**
 * The column names of an export without header line, read from its first line: the first date is
 * the booking date, a second one the value date; the one cell with an amount is the amount; a
 * three-letter code the currency; the first other cell with letters the purpose. An IBAN there is
 * the own account ("IBAN; Text; Datum; Valuta; Betrag; Währung"). Nothing when the line has no
 * date, no purpose, or not exactly one amount.
 */
export function headerlessHeaders(fields: readonly string[]): string[] | undefined {
  const cells = fields.map((field) => field.trim());
  const headers = cells.map((_, index) => `Spalte ${index + 1}`);
  const dates = cells.flatMap((cell, index) => (readCsvDate(cell) !== undefined ? [index] : []));
  const amounts = cells.flatMap((cell, index) =>
    figurePattern.test(cell) && !dates.includes(index) && readAmountCell(cell) !== undefined ? [index] : [],
  );
  const currency = cells.findIndex((cell) => /^[A-Z]{3}$/.test(cell));
  const text = cells.findIndex(
    (cell, index) =>
      /\p{L}/u.test(cell) &&
      !dates.includes(index) &&
      !amounts.includes(index) &&
      index !== currency &&
      !ibanPattern.test(cell.replace(/\s+/g, "")),
  );
  if (dates.length === 0 || amounts.length !== 1 || text < 0) return undefined;
  headers[dates[0]] = "Buchungsdatum";
  if (dates.length > 1) headers[dates[1]] = "Valutadatum";
  headers[amounts[0]] = "Betrag";
  if (currency >= 0) headers[currency] = "Währung";
  headers[text] = "Verwendungszweck";
  return headers;
}

/**
 * The column names of an export without header line whose rows all agree on one shape: a date
 * (and a value date) in the same columns, a text column, and amounts in at most three fixed
 * columns. A column filled in every row whose changes are the other figures is the balance; two
 * columns of which each row fills one are Soll and Haben, told apart by their signs, else by the
 * balance, else by their order (Soll first). Nothing when a row departs from the shape; lines
 * of a balance and blank lines are passed over.
 */
export function fixedColumnHeaders(rows: ReadonlyArray<readonly string[]>): string[] | undefined {
  const shapes = rows
    .map((row) => row.map((cell) => cell.trim()))
    .filter((cells) => cells.some((cell) => cell !== "") && !isBalanceRow(cells, false));
  if (shapes.length === 0) return undefined;
  const width = shapes[0].length;
  const isDate = (cell: string) => readCsvDate(cell) !== undefined;
  const isAmount = (cell: string) => figurePattern.test(cell) && !isDate(cell) && readAmountCell(cell) !== undefined;
  const first = shapes[0];
  const dates = first.flatMap((cell, index) => (isDate(cell) ? [index] : []));
  if (dates.length === 0) return undefined;
  const amountColumns = new Set<number>();
  for (const cells of shapes) {
    if (cells.length !== width || !isDate(cells[dates[0]])) return undefined;
    let filled = 0;
    cells.forEach((cell, index) => {
      if (index !== dates[0] && index !== dates[1] && isAmount(cell)) {
        amountColumns.add(index);
        filled += 1;
      }
    });
    if (filled === 0) return undefined;
  }
  const figures = [...amountColumns].sort((a, b) => a - b);
  if (figures.length > 3) return undefined;
  const valueAt = (cells: readonly string[], column: number) =>
    isAmount(cells[column] ?? "") ? (readAmountCell(cells[column]) as number) : undefined;
  // Every row's text in one column that never holds a figure or a date.
  const text = first.findIndex(
    (cell, index) =>
      /\p{L}/u.test(cell) &&
      !dates.includes(index) &&
      !amountColumns.has(index) &&
      !/^[A-Z]{3}$/.test(cell) &&
      !ibanPattern.test(cell.replace(/[\s'"]+/g, "")) &&
      shapes.every((cells) => !isDate(cells[index]) && !isAmount(cells[index])),
  );
  if (text < 0) return undefined;
  const cents = (value: number) => Math.round(value * 100);
  // Figures written without a sign in every row: a balance then moves by their size either way.
  const unsigned = (column: number) => shapes.every((cells) => (valueAt(cells, column) ?? 0) >= 0);
  // The balance moves by the row's own figure (`sign` -1: the first of two columns is Soll).
  const movesBy = (balance: number, others: readonly number[], sign: 1 | -1 = 1): boolean => {
    const bySize = others.length === 1 && unsigned(others[0]);
    let fits = 0;
    for (let index = 1; index < shapes.length; index += 1) {
      const change = cents(valueAt(shapes[index], balance) ?? NaN) - cents(valueAt(shapes[index - 1], balance) ?? NaN);
      const own = (row: readonly string[]) =>
        others.reduce((sum, column, at) => {
          const value = valueAt(row, column);
          if (value === undefined) return sum;
          return sum + (others.length === 2 ? (at === 0 ? sign * -Math.abs(value) : sign * Math.abs(value)) : value);
        }, 0);
      if (
        bySize
          ? Math.abs(change) === cents(own(shapes[index])) || Math.abs(change) === cents(own(shapes[index - 1]))
          : change === cents(own(shapes[index])) || -change === cents(own(shapes[index - 1]))
      )
        fits += 1;
    }
    return shapes.length > 1 && fits === shapes.length - 1;
  };
  // The column filled in every row that moves by the others' figures, -1 without one.
  const balanceColumn = (sign: 1 | -1) =>
    figures.find(
      (column) =>
        shapes.every((cells) => valueAt(cells, column) !== undefined) &&
        movesBy(
          column,
          figures.filter((other) => other !== column),
          sign,
        ),
    ) ?? -1;
  let balance = -1;
  if (figures.length > 1) {
    balance = balanceColumn(1);
    // Soll and Haben unsigned: the balance may tell them apart the other way round.
    if (balance < 0 && figures.length === 3) {
      balance = balanceColumn(-1);
      if (balance >= 0) {
        const [debit, credit] = figures.filter((other) => other !== balance).reverse();
        return named(width, dates, text, first, { balance, debit, credit });
      }
    }
    if (figures.length === 3 && balance < 0) return undefined;
  }
  const amounts = figures.filter((column) => column !== balance);
  if (amounts.length === 1) return named(width, dates, text, first, { balance, amount: amounts[0] });
  // Two columns of which each row fills exactly one.
  if (shapes.some((cells) => amounts.filter((column) => valueAt(cells, column) !== undefined).length !== 1))
    return undefined;
  const negative = (column: number) =>
    shapes.every((cells) => (valueAt(cells, column) ?? -1) < 0 || (cells[column] ?? "") === "");
  const [left, right] = amounts;
  const [debit, credit] = negative(right) && !negative(left) ? [right, left] : [left, right];
  return named(width, dates, text, first, { balance, debit, credit });
}

function named(
  width: number,
  dates: readonly number[],
  text: number,
  first: readonly string[],
  figures: { balance: number; amount?: number; debit?: number; credit?: number },
): string[] {
  const headers = Array.from({ length: width }, (_, index) => `Spalte ${index + 1}`);
  headers[dates[0]] = "Buchungsdatum";
  if (dates.length > 1) headers[dates[1]] = "Valutadatum";
  headers[text] = "Verwendungszweck";
  const currency = first.findIndex((cell) => /^[A-Z]{3}$/.test(cell));
  if (currency >= 0) headers[currency] = "Währung";
  if (figures.amount !== undefined) headers[figures.amount] = "Betrag";
  if (figures.debit !== undefined) headers[figures.debit] = "Soll";
  if (figures.credit !== undefined) headers[figures.credit] = "Haben";
  if (figures.balance >= 0) headers[figures.balance] = "Saldo";
  return headers;
}

/** One of several amount columns, with the column or header that names its currency. */
export interface AmountChoice {
  column: number;
  /** The column holding this amount's currency; -1 without one. */
  currencyColumn: number;
  /** The header says the figures are euros ("Betrag (EUR)", "Amount EUR"). */
  euroHeader: boolean;
}

const amountSynonyms = bankCsvFields.find((spec) => spec.field === "amount")?.synonyms ?? [];
// A currency column before a foreign amount: "Fremdwährung;Betrag", "Originalwährung;Betrag".
const currencyBefore = /^(?:fremd|original|orig)?(?:waehrung|wahrung|currency|whrg)$/;

/**
 * The amount columns of a file that has several under amount names ("…;Fremdwährung;Betrag;Kurs;
 * Betrag;Währung"), each with its currency: the currency column right behind it, else one right
 * before it; a header naming euros is euros. Nothing for a file with one amount column.
 */
export function amountChoicesOf(headers: readonly string[]): AmountChoice[] | undefined {
  const normalised = headers.map(normaliseCsvHeader);
  const withoutEuro = headers.map((header) => normaliseCsvHeader(withoutEuroSuffix(header)));
  const found = normalised.flatMap((name, index) =>
    amountSynonyms.includes(name) || amountSynonyms.includes(withoutEuro[index]) ? [index] : [],
  );
  if (found.length < 2) return undefined;
  return found.map((column) => ({
    column,
    currencyColumn: currencySynonyms.includes(normalised[column + 1] ?? "")
      ? column + 1
      : currencyBefore.test(normalised[column - 1] ?? "")
        ? column - 1
        : -1,
    euroHeader: namesEuro(headers[column]) || /eur$/.test(normalised[column]),
  }));
}

// Columns whose text says what a booking was for: read into its booking text.
const purposeLikeName =
  /zahlungsgrund|buchungsinfo|beschreibung|belegdaten|details|verwendung|zweck|betreff|mitteilung|nachricht|description|purpose|buchungstext|umsatztext|text$|rechnungsnummer|rechnungsnr|invoice/;
const invoiceNumberName = /^(?:rechnungsnummer|rechnungsnr|invoicenumber|invoiceno|invoiceid|invoice)$/;

/** The columns beyond the mapped ones whose names say they hold a purpose, an invoice number or a reference. */
export function purposeLikeColumns(headers: readonly string[], used: ReadonlySet<number>): number[] {
  return headers.flatMap((header, index) =>
    !used.has(index) && purposeLikeName.test(normaliseCsvHeader(header)) ? [index] : [],
  );
}

/** True for a column of invoice numbers, which is the booking's reference where the file has no reference column. */
export function isInvoiceNumberColumn(header: string): boolean {
  return invoiceNumberName.test(normaliseCsvHeader(header));
}

// Separate payer and payee columns name the account owner in one of them: "Auftraggebername" and
// "Empfängername", "Zahlungspflichtiger" and "Zahlungsempfänger", "Sender" and "Recipient".
const payerName =
  /^(?:auftraggeber|zahlungspflichtige|absender|sender|payer)(?!.*(?:konto|iban|bic|blz|nummer|nr$|adresse|land|ort))/;
const payeeName =
  /^(?:empfaenger|zahlungsempfaenger|beguenstigter|recipient|payee)(?!.*(?:konto|iban|bic|blz|nummer|nr$|adresse|land|ort))/;

/** The payer's and the payee's name column, when a file has both; nothing otherwise. */
export function payerPayeeColumns(headers: readonly string[]): { payer: number; payee: number } | undefined {
  const normalised = headers.map(normaliseCsvHeader);
  const payer = normalised.findIndex((name) => payerName.test(name));
  const payee = normalised.findIndex((name) => payeeName.test(name));
  // A combined column ("Auftraggeber/Empfänger") is the partner.
  if (payer < 0 || payee < 0 || /empfaenger|beguenstigt/.test(normalised[payer])) return undefined;
  return { payer, payee };
}
