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
  /** What a printed balance row states: a carry-over is named as such. */
  role?: BalanceFigure["role"];
  /**
   * "gap": the amount read is no misreading of what the balances give, so a booking is missing
   * between `after` and this row (the difference in `expected`); "balance": this row's printed
   * balance is off while the next row's agrees with both amounts.
   */
  kind?: "gap" | "balance";
  /** The row of the balance before a gap. */
  after?: number;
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
  // The row whose balance `running` was last set from.
  let runningRow = 0;
  for (let at = 0; at < ordered.length; at += 1) {
    const { row, index } = ordered[at];
    if (row.balance) {
      const printed = amountInCents(row.balance.amount);
      // A closing balance with no booking since the last one printed is the statement's summary
      // above its bookings ("Alter Saldo …, Neuer Saldo …"): the bookings below go from the opening one.
      if (row.balance.role === "closing" && since.length === 0) continue;
      if (row.balance.role !== "opening" && since.length > 0 && running !== undefined) {
        checked = true;
        if (printed !== running) {
          breaks.push({
            rowNumber: row.rowNumber,
            raw: row.raw,
            expected: running / 100,
            printed: printed / 100,
            role: row.balance.role,
          });
          for (const booking of since) held.add(booking);
        }
      }
      running = printed;
      runningRow = row.rowNumber;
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
      runningRow = row.rowNumber;
      since = [];
      continue;
    }
    const amount = amountInCents(row.transaction?.amount ?? 0);
    since.push(index);
    if (balance === undefined || running === undefined) {
      running = balance ?? (running !== undefined ? running + amount : undefined);
      if (balance !== undefined) runningRow = row.rowNumber;
      continue;
    }
    checked = true;
    const change = balance - running;
    if (change !== amount) {
      const next = nextBooking(ordered, at);
      const nextAmount = amountInCents(next?.transaction?.amount ?? 0);
      if (next?.balanceAfter !== undefined && amountInCents(next.balanceAfter) - running === amount + nextAmount) {
        // This balance alone is off: the next one agrees with both amounts.
        breaks.push({
          rowNumber: row.rowNumber,
          raw: row.raw,
          amount: amount / 100,
          expected: (running + amount) / 100,
          printed: balance / 100,
          kind: "balance",
        });
        running += amount;
        runningRow = row.rowNumber;
        continue;
      }
      // The figure as written is what was misread, a fee beside it read right.
      const fee = amountInCents(row.fee ?? 0);
      if (misread(amount, change) || (fee !== 0 && misread(amount + fee, change + fee))) {
        breaks.push({
          rowNumber: row.rowNumber,
          raw: row.raw,
          amount: amount / 100,
          expected: change / 100,
          printed: balance / 100,
        });
        held.add(index);
      } else {
        breaks.push({
          rowNumber: row.rowNumber,
          raw: row.raw,
          amount: amount / 100,
          expected: (change - amount) / 100,
          printed: balance / 100,
          kind: "gap",
          after: runningRow,
        });
      }
    }
    running = balance;
    runningRow = row.rowNumber;
  }
  breaks.sort((a, b) => a.rowNumber - b.rowNumber);
  return { checked, breaks, held };
}

/** The next row the running balance is checked at: a booking with nothing but left-out rows before it. */
function nextBooking(
  ordered: ReadonlyArray<{ row: StatementPreviewRow }>,
  at: number,
): StatementPreviewRow | undefined {
  for (let next = at + 1; next < ordered.length; next += 1) {
    const { row } = ordered[next];
    if (row.leftOut === "pending" || row.leftOut === "declined" || row.leftOut === "zero") continue;
    return isBooking(row) ? row : undefined;
  }
  return undefined;
}

/** True when two figures in cents differ by one cent, or one digit dropped or added. */
function offByDigit(read: string, meant: string): boolean {
  const [shorter, longer] = read.length < meant.length ? [read, meant] : [meant, read];
  if (longer.length - shorter.length !== 1) return false;
  for (let cut = 0; cut < longer.length; cut += 1)
    if (longer.slice(0, cut) + longer.slice(cut + 1) === shorter) return true;
  return false;
}

/**
 * True when an amount read (in cents) is what a reader makes of the one the balances give: its
 * sign flipped, one cent off, two neighbouring digits swapped, a digit dropped or added. Any
 * other difference is a booking missing from the reading.
 */
export function misread(read: number, meant: number): boolean {
  if (read === -meant || Math.abs(read - meant) === 1) return true;
  if (Math.sign(read) !== Math.sign(meant)) return false;
  const [a, b] = [String(Math.abs(read)), String(Math.abs(meant))];
  if (a.length !== b.length) return offByDigit(a, b);
  const differ = [...a].flatMap((digit, at) => (digit !== b[at] ? [at] : []));
  return (
    differ.length === 2 && differ[1] === differ[0] + 1 && a[differ[0]] === b[differ[1]] && a[differ[1]] === b[differ[0]]
  );
}

/** An amount with its sign as the notices write it: "−50,05 €", "+1.190,00 €". */
export function euroText(value: number): string {
  const sign = value < 0 ? "−" : value > 0 ? "+" : "";
  const [whole, cents] = Math.abs(value).toFixed(2).split(".");
  return `${sign}${whole.replace(/\B(?=(\d{3})+(?!\d))/g, ".")},${cents} €`;
}

/** One German sentence per break: the row, its figures and why it does not fit; `booking` names a held row's booking. */
export function breakSentence(entry: ReconciliationBreak, booking?: string): string {
  if (entry.sum) {
    const what =
      entry.sum === "debit" ? "der Belastungen" : entry.sum === "credit" ? "der Gutschriften" : "der Buchungen";
    return `Zeile ${entry.rowNumber}: Die Summe ${what} laut Kontoauszug ist ${euroText(entry.printed ?? 0).replace(/^[+−]/, "")}, gelesen wurden ${euroText(entry.expected).replace(/^[+−]/, "")}.`;
  }
  if (entry.kind === "gap") {
    const [first, second] = [entry.after ?? entry.rowNumber, entry.rowNumber].sort((a, b) => a - b);
    return `Zwischen Zeile ${first} und ${second} fehlen ${euroText(entry.expected)} (laut Saldo ${euroText(entry.printed ?? 0)} nach Zeile ${entry.rowNumber}).`;
  }
  if (entry.kind === "balance") {
    return `Zeile ${entry.rowNumber}: Saldo laut Kontoauszug ${euroText(entry.printed ?? 0)}, aus den Buchungen ergeben sich ${euroText(entry.expected)}; die Buchungen passen zum nächsten Saldo.`;
  }
  if (entry.amount === undefined) {
    const what = entry.role === "carry" ? "Der Übertrag" : "Der Endsaldo";
    return `Zeile ${entry.rowNumber}: ${what} laut Kontoauszug ist ${euroText(entry.printed ?? 0)}, aus Anfangssaldo und gelesenen Buchungen ergeben sich ${euroText(entry.expected)} (Differenz ${euroText(roundCents((entry.printed ?? 0) - entry.expected))}).`;
  }
  return `Zeile ${entry.rowNumber}${booking ? ` (${booking})` : ""}: gelesen ${euroText(entry.amount)}, laut Saldo ${euroText(entry.expected)} (Saldo danach ${euroText(entry.printed ?? 0)}).`;
}

function roundCents(value: number): number {
  return Math.round(value * 100) / 100;
}
