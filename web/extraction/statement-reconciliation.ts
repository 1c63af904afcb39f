import { amountInCents } from "../accounting/money";
import type { BalanceFigure, StatementPreview, StatementPreviewRow } from "./statement-rows";

export type { BalanceFigure };

// A reading checked against the statement's own figures: its running balance, and its opening
// and closing balance. Pure, never throws.

const carryWords = /(?<![\p{L}])(?:(?:ü|ue)bertrag|brought forward|carried forward)/iu;
const openingWords =
  /(?<![\p{L}])(?:alter|anfangs|vortrag|saldovortrag|opening|starting|anfangsbestand|beginning)|(?:saldo|kontostand) (?:alt|vom vortag)/iu;
const closingWords = /(?<![\p{L}])(?:neuer|end|schluss|abschluss|closing|ending|endbestand)|(?:saldo|kontostand) neu/iu;

/** Whether a balance line's text opens or closes the bookings ("Alter Kontostand", "Endsaldo"); nothing when it says neither. */
export function balanceRole(text: string): BalanceFigure["role"] | undefined {
  if (carryWords.test(text)) return "carry";
  if (openingWords.test(text)) return "opening";
  if (closingWords.test(text)) return "closing";
  return undefined;
}

export interface ReconciliationBreak {
  rowNumber: number;
  raw: string;
  /** The amount read; absent for a closing balance that the bookings do not reach. */
  amount?: number;
  /** The amount the statement's balances give the row, or the closing balance the bookings give. */
  expected: number;
  /** The balance the statement prints, or its sum. */
  printed?: number;
  /** A sum line's figure: of the debits, the credits or all bookings. */
  sum?: "debit" | "credit" | "total";
}

export interface Reconciliation {
  /** The statement carries balances that the bookings were checked against. */
  checked: boolean;
  breaks: ReconciliationBreak[];
  /** The rows (by index) that may not be imported unasked: those that break a running balance, or all bookings between an opening and a closing balance that disagree. */
  held: Set<number>;
}

function isBooking(row: StatementPreviewRow): boolean {
  return row.transaction !== undefined && row.errors.length === 0 && row.leftOut === undefined;
}

/**
 * The order in which balances run: newest first when more rows fit that way, or, where no two
 * rows tell, when the opening balance stands below the bookings.
 */
function runsBackwards(rows: readonly StatementPreviewRow[]): boolean {
  const lastBooking = rows.findLastIndex(isBooking);
  const openingBelow = rows.some((row, index) => row.balance?.role === "opening" && index > lastBooking);
  const booked = rows.filter((row) => isBooking(row) && row.balanceAfter !== undefined);
  let forwards = 0;
  let backwards = 0;
  for (let index = 1; index < booked.length; index += 1) {
    const before = amountInCents(booked[index - 1].balanceAfter as number);
    const after = amountInCents(booked[index].balanceAfter as number);
    if (after - before === amountInCents(booked[index].transaction?.amount ?? 0)) forwards += 1;
    if (before - after === amountInCents(booked[index - 1].transaction?.amount ?? 0)) backwards += 1;
  }
  return backwards > forwards || (backwards === forwards && openingBelow);
}

/**
 * The check of a reading: each booking with a balance behind it must move the balance before it
 * by its amount (fees included), and the opening balance plus the bookings must give the closing
 * one. A row that breaks the running balance is held; a closing balance the bookings do not
 * reach holds every booking since the opening one, as the row at fault is not known.
 */
export function reconcileStatement(preview: Pick<StatementPreview, "rows">): Reconciliation {
  const indexed = preview.rows.map((row, index) => ({ row, index }));
  const ordered = runsBackwards(preview.rows) ? [...indexed].reverse() : indexed;
  const breaks: ReconciliationBreak[] = [];
  const held = new Set<number>();
  let checked = false;
  // The balance in cents as far as the bookings read so far give it, and the bookings since it was printed.
  let running: number | undefined;
  let since: number[] = [];
  // The sums of the debits, the credits and all bookings since the last sum line; unknown after a
  // row whose amount is not known.
  let sums = { debit: 0, credit: 0, total: 0, rows: [] as number[], known: true };
  for (const { row, index } of indexed) {
    if (row.sums) {
      const read = { debit: -sums.debit, credit: sums.credit, total: sums.credit + sums.debit };
      if (sums.known) {
        checked = true;
        for (const kind of ["debit", "credit", "total"] as const) {
          const printed = row.sums[kind];
          if (printed === undefined || amountInCents(printed) === read[kind]) continue;
          breaks.push({ rowNumber: row.rowNumber, raw: row.raw, expected: read[kind] / 100, printed, sum: kind });
          for (const at of sums.rows) held.add(at);
        }
      }
      sums = { debit: 0, credit: 0, total: 0, rows: [], known: true };
      continue;
    }
    if (row.leftOut === "pending" || row.leftOut === "declined" || row.leftOut === "zero" || row.leftOut === "balance")
      continue;
    if (!isBooking(row)) sums.known = false;
    else {
      const amount = amountInCents(row.transaction?.amount ?? 0);
      if (amount < 0) sums.debit += amount;
      else sums.credit += amount;
      sums.rows.push(index);
    }
  }
  for (const { row, index } of ordered) {
    if (row.balance) {
      const printed = amountInCents(row.balance.amount);
      // A closing balance with no booking since the last one printed is the statement's summary
      // above its bookings ("Alter Saldo …, Neuer Saldo …"): the bookings below go from the opening one.
      if (row.balance.role === "closing" && since.length === 0) continue;
      if (row.balance.role !== "opening" && since.length > 0 && running !== undefined) {
        checked = true;
        if (printed !== running) {
          breaks.push({ rowNumber: row.rowNumber, raw: row.raw, expected: running / 100, printed: printed / 100 });
          for (const at of since) held.add(at);
        }
      }
      running = printed;
      since = [];
      continue;
    }
    if (row.leftOut === "pending" || row.leftOut === "declined" || row.leftOut === "zero") continue;
    const balance = row.balanceAfter !== undefined ? amountInCents(row.balanceAfter) : undefined;
    if (row.leftOut === "currency") {
      // Its balance may be that currency's (PayPal keeps one per currency): the check starts again.
      running = undefined;
      since = [];
      continue;
    }
    if (!isBooking(row)) {
      // A row not booked whose effect is unknown: the check starts again at the next printed balance.
      running = balance;
      since = [];
      continue;
    }
    const amount = amountInCents(row.transaction?.amount ?? 0);
    if (balance !== undefined && running !== undefined) {
      checked = true;
      if (balance - running !== amount) {
        breaks.push({
          rowNumber: row.rowNumber,
          raw: row.raw,
          amount: amount / 100,
          expected: (balance - running) / 100,
          printed: balance / 100,
        });
        held.add(index);
      }
    }
    since.push(index);
    running = balance ?? (running !== undefined ? running + amount : undefined);
  }
  breaks.sort((a, b) => a.rowNumber - b.rowNumber);
  return { checked, breaks, held };
}

function euro(value: number): string {
  const sign = value < 0 ? "−" : value > 0 ? "+" : "";
  const [whole, cents] = Math.abs(value).toFixed(2).split(".");
  return `${sign}${whole.replace(/\B(?=(\d{3})+(?!\d))/g, ".")},${cents} €`;
}

/** One German sentence per break: the row, its figures and why it does not fit. */
export function breakSentence(entry: ReconciliationBreak): string {
  if (entry.sum) {
    const what =
      entry.sum === "debit" ? "der Belastungen" : entry.sum === "credit" ? "der Gutschriften" : "der Buchungen";
    return `Zeile ${entry.rowNumber}: Die Summe ${what} laut Kontoauszug ist ${euro(entry.printed ?? 0).replace(/^[+−]/, "")}, gelesen wurden ${euro(entry.expected).replace(/^[+−]/, "")}.`;
  }
  if (entry.amount === undefined) {
    return `Zeile ${entry.rowNumber}: Der Endsaldo laut Kontoauszug ist ${euro(entry.printed ?? 0)}, aus Anfangssaldo und gelesenen Buchungen ergeben sich ${euro(entry.expected)} (Differenz ${euro(roundCents((entry.printed ?? 0) - entry.expected))}).`;
  }
  return `Zeile ${entry.rowNumber}: gelesen ${euro(entry.amount)}, laut Saldo ${euro(entry.expected)} (Saldo danach ${euro(entry.printed ?? 0)}).`;
}

function roundCents(value: number): number {
  return Math.round(value * 100) / 100;
}
