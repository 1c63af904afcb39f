import type { BankTransaction, Receipt } from "./records";

// The longest texts a record keeps of what came from outside (a provider's answer, an e-invoice,
// a statement): what a real document holds, with room to spare. A longer text is cut before it
// is stored, so that one hostile value cannot fill the program's storage; a receipt says so in a
// doubt, which keeps it uncounted until the user has looked at it.

export const textBounds = {
  /** A supplier or payment partner. */
  name: 200,
  /** An invoice number, a reference, an IBAN, a date or a code as read. */
  code: 100,
  /** A booking text. */
  bookingText: 1000,
  /** A note, a doubt or a warning. */
  note: 2000,
  /** The statement text a booking was read from. */
  rawText: 4000,
  /** Doubts a receipt keeps. */
  doubts: 20,
} as const;

export const cutValueStart = "Zu langer Wert gekürzt: ";

/** The doubt on a receipt one of whose values was cut. */
export function cutValueDoubt(label: string, bound: number): string {
  return `${cutValueStart}${label} hatte mehr als ${bound.toLocaleString("de-DE")} Zeichen. Bitte prüfen.`;
}

/** The text cut to `bound` characters (not inside a surrogate pair), or as it is. */
export function cutText(text: string, bound: number): string {
  if (text.length <= bound) return text;
  const end = /[\uD800-\uDBFF]/.test(text[bound - 1] ?? "") ? bound - 1 : bound;
  return text.slice(0, end);
}

const receiptFields = [
  ["supplier", "Lieferant", textBounds.name],
  ["invoiceNumber", "Rechnungsnummer", textBounds.code],
  ["fileName", "Dateiname", textBounds.name],
  ["category", "Kategorie", textBounds.name],
  ["note", "Notiz", textBounds.note],
] as const;

/** The receipt with every text within its bound; a cut value gets its doubt. */
export function boundReceiptTexts(receipt: Receipt): Receipt {
  let bounded: Receipt | undefined;
  const doubts: string[] = [];
  for (const [key, label, bound] of receiptFields) {
    const value = receipt[key];
    if (typeof value !== "string" || value.length <= bound) continue;
    bounded ??= { ...receipt };
    bounded[key] = cutText(value, bound);
    doubts.push(cutValueDoubt(label, bound));
  }
  const kept = receipt.doubts ?? [];
  if (kept.length > textBounds.doubts || kept.some((doubt) => doubt.length > textBounds.note)) {
    bounded ??= { ...receipt };
    bounded.doubts = kept.slice(0, textBounds.doubts).map((doubt) => cutText(doubt, textBounds.note));
  }
  if (!bounded) return receipt;
  if (doubts.length > 0) bounded.doubts = [...new Set([...(bounded.doubts ?? []), ...doubts])];
  return bounded;
}

const transactionFields = [
  ["bookingText", textBounds.bookingText],
  ["importedBookingText", textBounds.bookingText],
  ["partner", textBounds.name],
  ["iban", textBounds.code],
  ["reference", textBounds.code * 5],
  ["date", textBounds.code],
  ["importedDate", textBounds.code],
  ["statementFileName", textBounds.name],
  ["statementRawText", textBounds.rawText],
  ["note", textBounds.note],
  ["reviewNote", textBounds.note],
] as const;

/** The booking with every text read from a statement within its bound. */
export function boundBankTransaction(transaction: BankTransaction): BankTransaction {
  let bounded: BankTransaction | undefined;
  for (const [key, bound] of transactionFields) {
    const value = transaction[key];
    if (typeof value !== "string" || value.length <= bound) continue;
    bounded ??= { ...transaction };
    bounded[key] = cutText(value, bound);
  }
  return bounded ?? transaction;
}
