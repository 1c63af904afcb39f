import type { VatPeriod } from "../store/types";
import { inMonth } from "../invoicing/document-dates";
import type { Invoice, Quote } from "../invoicing/records";

// Label tables, view titles and month filters shared by every invoicing view.

export type QuorvelView = "dashboard" | "customers" | "invoices" | "quotes" | "documents" | "reminders";

export const quorvelViewTitles: Record<QuorvelView, string> = {
  dashboard: "Office-Dashboard",
  customers: "Kunden",
  invoices: "Rechnungen",
  quotes: "Angebote",
  documents: "Dokumente",
  reminders: "Zahlungen",
};

export function isQuorvelView(value: unknown): value is QuorvelView {
  return typeof value === "string" && Object.prototype.hasOwnProperty.call(quorvelViewTitles, value);
}

export const invoiceStatusLabels: Record<string, string> = {
  draft: "Entwurf",
  finalized: "Ausgestellt",
  sent: "Versendet",
  paid: "Bezahlt",
  cancelled: "Storniert",
  overdue: "Überfällig",
};

export const documentTypeLabels: Record<string, string> = {
  "incoming-invoice": "Eingangsrechnung",
  "outgoing-invoice": "Ausgangsrechnung",
  quote: "Angebot",
  receipt: "Beleg",
  other: "Sonstiges",
};

export const documentStatusLabels: Record<string, string> = {
  new: "Neu",
  review: "Zu prüfen",
  done: "Erledigt",
};

export const reminderToneLabels: Record<string, string> = {
  friendly: "Freundlich",
  firm: "Bestimmt",
  final: "Letzte Mahnung",
};

type PeriodMonth = Pick<VatPeriod, "year" | "month"> | null | undefined;

export function invoiceInMonth(invoice: Pick<Invoice, "invoiceDate">, period: PeriodMonth): boolean {
  return inMonth(invoice.invoiceDate, period);
}

export function invoicesInMonth<T extends Pick<Invoice, "invoiceDate">>(
  invoices: readonly T[],
  period: PeriodMonth,
): T[] {
  return invoices.filter((invoice) => inMonth(invoice.invoiceDate, period));
}

export function quotesInMonth<T extends Pick<Quote, "quoteDate">>(quotes: readonly T[], period: PeriodMonth): T[] {
  return quotes.filter((quote) => inMonth(quote.quoteDate, period));
}

/** The period's label for sentences, or the given stand-in without period ("den aktiven Monat", "diesem Monat"). */
export function periodLabelOr(period: Pick<VatPeriod, "label"> | null | undefined, standIn: string): string {
  const label = period?.label?.trim();
  return label ? label : standIn;
}
