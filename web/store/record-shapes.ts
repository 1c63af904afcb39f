import { sharedEnds } from "../base/shared-ends";
import { businessFormFields } from "./company-fields";
import { fieldsFit, hasTextId, isRecord, readFields, type FieldKind, type FieldTable } from "../base/record-fields";

// The fields of the data document's records by kind. A stored record of another shape (edited by
// hand, written by an older version or another tool) is read with such fields missing or empty,
// and one without a text id is left out; the document readers keep the stored text aside then.

const text: FieldKind = { kind: "text" };
const emptyText: FieldKind = { kind: "text", empty: "" };
const number: FieldKind = { kind: "number" };
const amount: FieldKind = { kind: "number", empty: 0 };
const numbers = (names: readonly string[], kind: FieldKind): Record<string, FieldKind> =>
  Object.fromEntries(names.map((name) => [name, kind]));
const texts = (names: readonly string[], kind: FieldKind = text): Record<string, FieldKind> => numbers(names, kind);

const splitRates = ["0", "7", "19", "10", "13", "20"];
const vatSplit: FieldTable = numbers(
  splitRates.flatMap((rate) => [`gross${rate}`, `net${rate}`, `vat${rate}`]),
  number,
);

// The four head fields read as empty texts; every other profile field as an optional text.
const headTexts = ["name", "country", "businessType", "filingFrequency"];
const profileTexts = businessFormFields.filter((key) => !headTexts.includes(key));

/** The company profile's fields. */
export const companyFields: FieldTable = {
  ...texts(headTexts, emptyText),
  ...texts(profileTexts),
};

const businessFields: FieldTable = { ...companyFields, id: text };

const periodFields: FieldTable = {
  ...texts(["businessId", "businessName", "status", "lockedAt", "lockedNote"]),
  // A label that is no text is made anew from the month: the stored one is kept aside first.
  label: { kind: "text", nullUnreadable: true },
  year: number,
  month: number,
};

const receiptFields: FieldTable = {
  ...texts([
    "source",
    "fileName",
    "attachmentId",
    "attachmentFingerprint",
    "invoiceNumber",
    "bankTransactionId",
    "manualBookedAt",
    "manualPaymentMethod",
    "repeatsOtherMonthReceipt",
  ]),
  confirmedDistinctFrom: { kind: "texts" },
  ...texts(["periodId", "supplier", "invoiceDate", "category", "note"], emptyText),
  status: { kind: "text", empty: "new" },
  inbox: { kind: "boolean" },
  ...numbers(["grossAmount", "netAmount", "vatAmount"], amount),
  vatRate: { kind: "rate" },
  vatSplit: { kind: "record", fields: vatSplit },
  bankAllocations: {
    kind: "records",
    fields: { ...texts(["id", "bankTransactionId", "createdAt"], emptyText), note: text, amount },
  },
};

// A link of a payment to a receipt of another month; `amount` missing reads as an older link's.
const otherMonthLinkFields: FieldTable = {
  ...texts(["receiptId", "invoiceNumber"]),
  ...texts(["periodId", "supplier", "invoiceDate", "linkedAt"], emptyText),
  grossAmount: amount,
  amount: number,
};

const bankFields: FieldTable = {
  ...texts(["periodId", "date", "bookingText", "category"], emptyText),
  status: { kind: "text", empty: "new" },
  ...texts([
    "direction",
    "partner",
    "iban",
    "reference",
    "receiptId",
    "importSource",
    "importBatchId",
    "statementAttachmentId",
    "statementFileName",
    "statementRawText",
    "importedBookingText",
    "importedDate",
    "note",
    "reviewNote",
    "linkedInvoiceId",
    "linkedInvoiceNumber",
    "incomeDocumentSource",
    "incomeDocumentAttachmentId",
    "incomeDocumentFileName",
    "linkedSalesEntryId",
    "linkedCreditNoteId",
    "returnsBookingId",
  ]),
  amount,
  statementPage: number,
  importedAmount: number,
  otherMonthReceipt: { kind: "record", fields: otherMonthLinkFields },
  otherMonthReceipts: { kind: "records", fields: otherMonthLinkFields },
  manualInputVat: {
    kind: "record",
    fields: {
      ...numbers(["grossAmount", "netAmount", "vatAmount"], amount),
      vatRate: { kind: "rate" },
      vatSplit: { kind: "record", fields: vatSplit },
      bookedAt: emptyText,
      note: text,
    },
  },
};

const salesFields: FieldTable = {
  ...texts(["periodId", "entryType", "date", "description", "paymentMethod"], emptyText),
  note: text,
  ...numbers(
    [
      "net7",
      "vat7",
      "gross7",
      "net19",
      "vat19",
      "gross19",
      "net0",
      "vat0",
      "gross0",
      "totalNet",
      "totalVat",
      "totalGross",
    ],
    amount,
  ),
  vatBreakdown: { kind: "records", fields: { vatRate: amount, net: amount, vat: amount, gross: amount } },
  confirmedDistinctFrom: { kind: "texts" },
};

const menuSplitFields: FieldTable = {
  description: emptyText,
  ...numbers(
    [
      "totalGross",
      "foodSharePercent",
      "drinkSharePercent",
      "foodGross",
      "foodNet",
      "foodVat",
      "drinkGross",
      "drinkNet",
      "drinkVat",
    ],
    amount,
  ),
};

const importBatchFields: FieldTable = {
  ...texts(["periodId", "source", "fileName", "createdAt", "note"], emptyText),
  transactionIds: { kind: "texts" },
  rowCount: amount,
};

/** The record lists of the data document: their German names, fields and whether a record needs a text id. */
export const workspaceLists = [
  { field: "businesses", name: "Betriebe", fields: businessFields, needsId: true },
  { field: "periods", name: "Monate", fields: periodFields, needsId: true },
  { field: "salesEntries", name: "Umsätze", fields: salesFields, needsId: true },
  { field: "bankTransactions", name: "Bankbuchungen", fields: bankFields, needsId: true },
  { field: "receipts", name: "Belege", fields: receiptFields, needsId: true },
  { field: "menuSplits", name: "Speisen- und Getränkeaufteilungen", fields: menuSplitFields, needsId: false },
  { field: "importBatches", name: "Importe", fields: importBatchFields, needsId: true },
] as const;

export type WorkspaceListField = (typeof workspaceLists)[number]["field"];

/** Whether a stored entry of a list reads whole: a record with a text id (where needed) and fitting fields. */
export function entryReadsWhole(list: (typeof workspaceLists)[number], entry: unknown): boolean {
  return isRecord(entry) && (!list.needsId || hasTextId(entry)) && fieldsFit(entry, list.fields);
}

// Lists already read, so the many readers of one document walk each list once.
const readLists = new WeakMap<readonly unknown[], unknown[]>();
// Per kind the last list that read whole: a list made from it (records edited, added or removed)
// reads only the records between the start and the end it shares with that one, as records are
// never changed in place.
const lastWhole = new Map<string, readonly unknown[]>();

/** The list's entries as records of their kind: the list itself when every entry reads whole. */
export function readRecordList<T>(list: (typeof workspaceLists)[number], value: unknown): T[] {
  if (!Array.isArray(value)) return [];
  const known = readLists.get(value);
  if (known) return known as T[];
  const before = lastWhole.get(list.field) ?? [];
  const { start, endAfter: end } = sharedEnds(before, value);
  // Made only once an entry between them reads otherwise.
  let read: unknown[] | null = null;
  for (let at = start; at < end; at += 1) {
    const entry: unknown = value[at];
    const fitted = isRecord(entry) && (!list.needsId || hasTextId(entry)) ? readFields(entry, list.fields) : undefined;
    if (fitted === entry) {
      read?.push(entry);
      continue;
    }
    read ??= value.slice(0, at);
    if (fitted !== undefined) read.push(fitted);
  }
  if (read) for (let at = end; at < value.length; at += 1) read.push(value[at]);
  const result = read ?? value;
  readLists.set(value, result);
  if (result !== value) readLists.set(result, result);
  else lastWhole.set(list.field, value);
  return result as T[];
}

/** The company profile read by its fields; a profile that is no record reads as none. */
export function readCompany<T>(value: unknown): T | undefined {
  return isRecord(value) ? (readFields(value, companyFields) as T) : undefined;
}
