import type { AuditChange } from "../accounting/records";
import { appendInvoiceAuditEntry, creditNoteAuditEntry, creditNoteChanges } from "../invoicing/audit-history";
import { defaultDocumentDateOr, inMonth, isIsoCalendarDate } from "../invoicing/document-dates";
import { cancelCreditNote, creditNoteNumberFor, finalizeCreditNote, markCreditNoteSent } from "../invoicing/operations";
import { listedInvoices } from "./invoices-model";
import {
  customersById,
  recordsById,
  type CreditNote,
  type CreditNoteDraft,
  type Invoice,
  type InvoicingData,
} from "../invoicing/records";
import { creditNoteStatus, creditNoteStatusLabel } from "../invoicing/statuses";
import {
  creditNoteInvoice,
  creditNoteListGross,
  creditNoteRate,
  creditedCents,
  isIssuedCreditNote,
} from "../invoicing/open-amounts";
import { documentVatRate, invoiceAmounts, invoiceTotals } from "../invoicing/totals";
import { formatAmountText, formatDate, formatEuro, readAmountFigure } from "../accounting/money";
import { normalizeSearchText } from "../accounting/search";
import type { VatPeriod } from "../store/types";

// E-credit notes as the invoices view keeps them: the derived one-line invoice, the lists
// of the month, and the recorded steps with their audit entries. All pure.

type PeriodMonth = Pick<VatPeriod, "year" | "month"> | null | undefined;

function nowTimestamp(): string {
  return new Date().toISOString();
}

export function findInvoice(data: Pick<InvoicingData, "invoices">, invoiceId: string): Invoice | undefined {
  return recordsById(data.invoices).get(invoiceId);
}

/** The credit note's date: its issue date, else its invoice's date, else "". */
export function creditNoteDate(creditNote: CreditNote, invoices: readonly Invoice[]): string {
  if (creditNote.issueDate) return creditNote.issueDate;
  return recordsById(invoices).get(creditNote.invoiceId)?.invoiceDate ?? "";
}

export function monthCreditNotes(data: InvoicingData, period: PeriodMonth): CreditNote[] {
  return data.creditNotes.filter((note) => inMonth(creditNoteDate(note, data.invoices), period));
}

export function openCreditNotes(data: InvoicingData, period: PeriodMonth): CreditNote[] {
  return monthCreditNotes(data, period).filter((note) => creditNoteStatus(note) !== "cancelled");
}

export function cancelledCreditNotes(data: InvoicingData, period: PeriodMonth): CreditNote[] {
  return monthCreditNotes(data, period).filter((note) => creditNoteStatus(note) === "cancelled");
}

export { creditNoteInvoice, creditNoteListGross, creditNoteRate };

function centsOf(amount: number): number {
  return Math.round(amount * 100);
}

/** Gross in cents per rate of the given items, added to `into`. */
function addGrossByRate(into: Map<number, number>, items: Invoice["items"]): Map<number, number> {
  for (const group of invoiceAmounts(items).groups)
    into.set(group.rate, (into.get(group.rate) ?? 0) + centsOf(group.basis) + centsOf(group.vat));
  return into;
}

/**
 * Why a draft credit note cannot be issued against its invoice, as one German sentence, or
 * null when it can: the invoice is not cancelled (its cancellation credits all of it), the
 * note is not dated before the invoice, its gross is above 0, every rate it credits is one
 * the invoice charged, and with the invoice's other issued credit notes it credits no more
 * than the invoice's gross, nor at any rate more than the invoice's gross at that rate.
 */
export function creditNoteRefusal(
  data: Pick<InvoicingData, "creditNotes">,
  creditNote: CreditNote,
  invoice: Invoice,
): string | null {
  const number = invoice.invoiceNumber || invoice.id;
  if (invoice.status === "cancelled") {
    return `Rechnung ${number} ist storniert; ihre Stornorechnung schreibt bereits den ganzen Betrag gut. Zu ihr kann keine E-Gutschrift mehr ausgestellt werden.`;
  }
  if (
    isIsoCalendarDate(creditNote.issueDate) &&
    isIsoCalendarDate(invoice.invoiceDate) &&
    creditNote.issueDate < invoice.invoiceDate
  ) {
    return `Das Gutschriftdatum ${formatDate(creditNote.issueDate)} liegt vor dem Datum der Rechnung ${number} (${formatDate(invoice.invoiceDate)}).`;
  }
  // A typed gross that does not read is refused, not taken as the invoice's whole gross.
  const typed = creditNote.draft?.gross;
  if (typeof typed === "string" && readAmountFigure(typed) === undefined) {
    return typed.trim()
      ? `„${typed.trim()}“ ist kein gültiger Betrag für die Gutschrift. Bitte zum Beispiel 119,00 eingeben.`
      : "Bitte den Betrag der Gutschrift eingeben.";
  }
  const derived = creditNoteInvoice(invoice, creditNote.draft);
  const gross = invoiceTotals(derived.items).gross;
  if (!(gross > 0)) return "Der Betrag der Gutschrift muss größer als 0 sein.";
  const rates = new Set((invoice.items ?? []).map((item) => documentVatRate(item?.vatRate)));
  const foreign = derived.items.map((item) => documentVatRate(item.vatRate)).find((rate) => !rates.has(rate));
  if (foreign !== undefined) {
    return `Der USt-Satz ${String(foreign).replace(".", ",")} % kommt in Rechnung ${number} nicht vor. Bitte einen Steuersatz der Rechnung wählen.`;
  }
  const credited = creditedCents(invoice, data.creditNotes, creditNote.id);
  const open = centsOf(invoiceTotals(invoice.items).gross) - credited;
  if (centsOf(gross) > open) {
    return `Die Gutschrift über ${formatEuro(gross)} übersteigt den noch nicht gutgeschriebenen Betrag der Rechnung ${number} von ${formatEuro(Math.max(open, 0) / 100)}.`;
  }
  // A rate's credit beyond what the invoice charged at it would book negative sales at that rate.
  const charged = addGrossByRate(new Map(), invoice.items ?? []);
  const before = new Map<number, number>();
  for (const note of data.creditNotes ?? [])
    if (note.invoiceId === invoice.id && note.id !== creditNote.id && isIssuedCreditNote(note))
      addGrossByRate(before, creditNoteInvoice(invoice, note.draft).items);
  for (const [rate, cents] of addGrossByRate(new Map(), derived.items)) {
    const left = (charged.get(rate) ?? 0) - (before.get(rate) ?? 0);
    if (cents > left) {
      const rateText = `${String(rate).replace(".", ",")} %`;
      return `Die Gutschrift zu ${rateText} über ${formatEuro(cents / 100)} übersteigt den noch nicht gutgeschriebenen Betrag der Rechnung ${number} zu ${rateText} von ${formatEuro(Math.max(left, 0) / 100)}.`;
    }
  }
  return null;
}

export function defaultCreditNoteDraft(invoice: Invoice): CreditNoteDraft {
  return {
    gross: formatAmountText(invoiceTotals(invoice.items).gross, { grouped: false }),
    vatRate: String(creditNoteRate(invoice, { gross: "", vatRate: "", reason: "" })),
    reason: `Gutschrift zur Rechnung ${invoice.invoiceNumber}`,
  };
}

/** Invoices a credit note may refer to: the month's invoices that are not cancelled. */
export function creditableInvoices(data: InvoicingData, period: PeriodMonth): Invoice[] {
  return listedInvoices(data, period);
}

/** The searchable text of an invoice in the credit note's picker: number, customer, amount and date. */
function pickerText(invoice: Invoice, data: InvoicingData): string {
  const customer = customersById(data.customers).get(invoice.customerId);
  return normalizeSearchText(
    [
      invoice.invoiceNumber,
      customer?.companyName,
      customer?.contactName,
      formatEuro(invoiceTotals(invoice.items).gross),
      formatDate(invoice.invoiceDate),
    ]
      .filter((part) => part)
      .join(" "),
  );
}

/** The invoices the picker offers for the search: at most 8 of the month's creditable ones. */
export function pickableInvoices(data: InvoicingData, period: PeriodMonth, search: string): Invoice[] {
  const query = normalizeSearchText(search);
  const cards: Invoice[] = [];
  for (const entry of creditableInvoices(data, period)) {
    if (cards.length === 8) break;
    if (!query || pickerText(entry, data).includes(query)) cards.push(entry);
  }
  return cards;
}

export function newCreditNote(
  data: InvoicingData,
  invoice: Invoice,
  period: PeriodMonth,
  now: number = Date.now(),
): CreditNote {
  return {
    id: `qv-credit-${now}`,
    invoiceId: invoice.id,
    creditNoteNumber: creditNoteNumberFor(invoice, data.creditNotes, undefined, data.numbering),
    issueDate: defaultDocumentDateOr(period, invoice.invoiceDate),
    draft: defaultCreditNoteDraft(invoice),
    sent: false,
    status: "draft",
  };
}

/** The credit note after an invoice was chosen in the picker: number and draft follow the invoice. */
export function chooseCreditNoteInvoice(data: InvoicingData, creditNote: CreditNote, invoice: Invoice): CreditNote {
  return {
    ...creditNote,
    invoiceId: invoice.id,
    creditNoteNumber: creditNoteNumberFor(invoice, data.creditNotes, creditNote.id, data.numbering),
    draft: defaultCreditNoteDraft(invoice),
  };
}

export type CreditNoteSaveResult =
  | { kind: "locked"; message: string }
  | { kind: "missing-invoice"; message: string }
  | { kind: "saved"; data: InvoicingData; message: string };

export function saveCreditNote(
  data: InvoicingData,
  creditNote: CreditNote,
  period: PeriodMonth,
  timestamp: string = nowTimestamp(),
): CreditNoteSaveResult {
  const stored = data.creditNotes.find((note) => note.id === creditNote.id);
  const number = creditNote.creditNoteNumber;
  if (stored && creditNoteStatus(stored) !== "draft") {
    return {
      kind: "locked",
      message: `E-Gutschrift ${stored.creditNoteNumber || number} ist gesperrt und kann nicht mehr bearbeitet werden.`,
    };
  }
  const invoice = findInvoice(data, creditNote.invoiceId);
  if (!invoice)
    return { kind: "missing-invoice", message: "Bitte eine vorhandene Rechnung für die Gutschrift auswählen." };
  const next: CreditNote = {
    ...creditNote,
    issueDate: creditNote.issueDate || defaultDocumentDateOr(period, invoice.invoiceDate),
  };
  const index = data.creditNotes.findIndex((note) => note.id === next.id);
  const creditNotes = data.creditNotes.slice();
  if (index < 0) creditNotes.unshift(next);
  else creditNotes[index] = next;
  let result: InvoicingData = { ...data, creditNotes };
  if (!stored) {
    const changes: AuditChange[] = [{ field: "status", label: "Status", before: "-", after: "Entwurf" }];
    result = appendInvoiceAuditEntry(
      result,
      creditNoteAuditEntry(next, "credit_note_created", timestamp, changes, "E-Gutschrift angelegt"),
    );
  } else {
    const changes = creditNoteChanges(stored, next);
    if (changes.length > 0) {
      result = appendInvoiceAuditEntry(
        result,
        creditNoteAuditEntry(next, "credit_note_updated", timestamp, changes, "E-Gutschrift geändert"),
      );
    }
  }
  return { kind: "saved", data: result, message: `E-Gutschrift ${number} gespeichert.` };
}

/** The two steps of an issued credit note: its change and the reason its audit entry gives. */
const recordedSteps = {
  credit_note_finalized: { step: finalizeCreditNote, reason: "Erste endgültige Ausgabe" },
  credit_note_sent: { step: markCreditNoteSent, reason: "E-Gutschrift als versendet markiert" },
} as const;

function recordStep(
  data: InvoicingData,
  creditNoteId: string,
  action: keyof typeof recordedSteps,
  timestamp: string,
): InvoicingData {
  const index = data.creditNotes.findIndex((note) => note.id === creditNoteId);
  if (index < 0) return data;
  const before = data.creditNotes[index];
  const after = recordedSteps[action].step(before, timestamp);
  const changes = creditNoteChanges(before, after);
  if (changes.length === 0) return data;
  const creditNotes = data.creditNotes.slice();
  creditNotes[index] = after;
  return appendInvoiceAuditEntry(
    { ...data, creditNotes },
    creditNoteAuditEntry(after, action, timestamp, changes, recordedSteps[action].reason),
  );
}

export function recordCreditNoteFinalized(
  data: InvoicingData,
  creditNoteId: string,
  timestamp: string = nowTimestamp(),
): InvoicingData {
  return recordStep(data, creditNoteId, "credit_note_finalized", timestamp);
}

export function recordCreditNoteSent(
  data: InvoicingData,
  creditNoteId: string,
  timestamp: string = nowTimestamp(),
): InvoicingData {
  return recordStep(data, creditNoteId, "credit_note_sent", timestamp);
}

export function deleteCreditNoteDraft(
  data: InvoicingData,
  creditNoteId: string,
  timestamp: string = nowTimestamp(),
): { data: InvoicingData; message: string } {
  const note = data.creditNotes.find((entry) => entry.id === creditNoteId);
  if (!note) return { data, message: "E-Gutschrift wurde nicht gefunden." };
  if (creditNoteStatus(note) !== "draft") {
    return {
      data,
      message: `E-Gutschrift ${note.creditNoteNumber} ist bereits ausgestellt und kann nur storniert werden.`,
    };
  }
  const changes: AuditChange[] = [{ field: "status", label: "Dokument", before: "Vorhanden", after: "Gelöscht" }];
  const next = appendInvoiceAuditEntry(
    { ...data, creditNotes: data.creditNotes.filter((entry) => entry.id !== creditNoteId) },
    creditNoteAuditEntry(note, "credit_note_deleted", timestamp, changes, "E-Gutschrift gelöscht"),
  );
  return { data: next, message: `E-Gutschrift ${note.creditNoteNumber} wurde gelöscht.` };
}

/** Cancels an issued credit note; null when the record operation refused. */
export function cancelStoredCreditNote(
  data: InvoicingData,
  creditNoteId: string,
  date: string,
  reason: string,
  timestamp: string = nowTimestamp(),
): { data: InvoicingData; cancellationNumber: string } | null {
  const index = data.creditNotes.findIndex((note) => note.id === creditNoteId);
  if (index < 0) return null;
  const before = data.creditNotes[index];
  const after = cancelCreditNote(before, date, reason, timestamp);
  if (after === before || creditNoteStatus(after) !== "cancelled" || !after.cancellationNumber) return null;
  const creditNotes = data.creditNotes.slice();
  creditNotes[index] = after;
  const changes: AuditChange[] = [
    { field: "status", label: "Status", before: creditNoteStatusLabel(before), after: "Storniert" },
    { field: "cancellationNumber", label: "Stornonummer", before: "-", after: after.cancellationNumber },
  ];
  return {
    data: appendInvoiceAuditEntry(
      { ...data, creditNotes },
      creditNoteAuditEntry(after, "credit_note_cancelled", timestamp, changes, after.cancellationReason),
    ),
    cancellationNumber: after.cancellationNumber,
  };
}

/** The date a credit-note cancellation dialog starts with. */
export function creditNoteCancellationDefaultDate(period: PeriodMonth, creditNote: CreditNote): string {
  return defaultDocumentDateOr(period, creditNote.issueDate);
}
