import { formatDate, formatEuro, roundToCents } from "../accounting/money";
import type { VatPeriod } from "../store/types";
import {
  invoiceOpenAmount,
  invoicesWithOpenAmount,
  noReceivedPayments,
  openInvoiceAmount,
  type ReceivedPayments,
} from "../invoicing/open-amounts";
import type { CreditNote, Invoice, InvoicingData } from "../invoicing/records";
import { effectiveInvoiceStatus, invoiceDueDate } from "../invoicing/totals";
import { invoicesInMonth, quotesInMonth } from "./module-labels";

// Figures and next steps of the office dashboards, free of React.

export interface OfficeFigures {
  unpaid: number;
  drafts: number;
  overdue: number;
  openAmount: number;
  customers: number;
}

/**
 * Figures over the given invoices, each open one with what is still owed after its issued
 * credit notes and bank payments; an invoice credited or paid in full is neither unpaid nor overdue. The customer count
 * is passed separately.
 */
export function officeFigures(
  invoices: readonly Invoice[],
  creditNotes: readonly CreditNote[],
  customers: number,
  now: Date,
  received: ReceivedPayments = noReceivedPayments,
): OfficeFigures {
  const owing = invoicesWithOpenAmount(invoices, creditNotes, now, received);
  return {
    unpaid: owing.length,
    drafts: invoices.filter((invoice) => invoice.status === "draft").length,
    overdue: owing.filter((invoice) => effectiveInvoiceStatus(invoice, now) === "overdue").length,
    openAmount: openInvoiceAmount(invoices, creditNotes, now, received),
    customers,
  };
}

export function sumOfficeFigures(figures: readonly OfficeFigures[]): OfficeFigures {
  const total: OfficeFigures = { unpaid: 0, drafts: 0, overdue: 0, openAmount: 0, customers: 0 };
  let amount = 0;
  for (const entry of figures) {
    total.unpaid += entry.unpaid;
    total.drafts += entry.drafts;
    total.overdue += entry.overdue;
    total.customers += entry.customers;
    amount += entry.openAmount;
  }
  total.openAmount = roundToCents(amount);
  return total;
}

export interface NextStep {
  id: string;
  priority: 1 | 2 | 3 | 4 | 5;
  title: string;
  description: string;
  dueDate?: string;
  href: string;
}

export const nextStepPriorityLabels: Record<number, string> = {
  1: "Dringend",
  2: "Vor Versand",
  3: "Prüfen",
  4: "Nachfassen",
  5: "Beobachten",
};

const collator = new Intl.Collator("de");

function compareSteps(a: NextStep, b: NextStep): number {
  if (a.priority !== b.priority) return a.priority - b.priority;
  if (a.dueDate && !b.dueDate) return -1;
  if (!a.dueDate && b.dueDate) return 1;
  if (a.dueDate && b.dueDate && a.dueDate !== b.dueDate) return a.dueDate < b.dueDate ? -1 : 1;
  return collator.compare(a.title, b.title);
}

function invoiceStep(invoice: Invoice, data: InvoicingData, now: Date, received: ReceivedPayments): NextStep | null {
  const status = effectiveInvoiceStatus(invoice, now);
  const customer = data.customers.find((entry) => entry.id === invoice.customerId);
  const dueDate = invoiceDueDate(invoice);
  const href = "/quorvel/rechnungen";
  const number = invoice.invoiceNumber;
  if (status === "overdue") {
    const amount = invoiceOpenAmount(invoice, data.creditNotes, received);
    if (amount === 0) return null;
    return {
      id: `invoice-overdue-${invoice.id}`,
      priority: 1,
      title: `Zahlungserinnerung für Rechnung ${number} vorbereiten.`,
      description: `Fällig seit ${formatDate(dueDate)}. Offener Betrag: ${formatEuro(amount)}.`,
      dueDate,
      href,
    };
  }
  if (invoice.status === "draft") {
    return {
      id: `invoice-draft-${invoice.id}`,
      priority: 2,
      title: `Rechnung ${number} für ${customer?.companyName || "Kunde"} prüfen.`,
      description: "Entwurf fertigstellen, bevor er versendet wird.",
      dueDate,
      href,
    };
  }
  if (invoice.status === "finalized") {
    return {
      id: `invoice-finalized-${invoice.id}`,
      priority: 3,
      title: `Rechnung ${number} versenden.`,
      description: "Die Rechnung ist finalisiert und gegen Änderungen gesperrt.",
      dueDate,
      href,
    };
  }
  if (status === "sent") {
    // Nothing left owing (credited or paid by bank payments): no payment to watch for.
    if (invoiceOpenAmount(invoice, data.creditNotes, received) === 0) return null;
    return {
      id: `invoice-sent-${invoice.id}`,
      priority: 5,
      title: `Zahlung für Rechnung ${number} beobachten.`,
      description: `Noch nicht fällig. Fällig am ${formatDate(dueDate)}.`,
      dueDate,
      href,
    };
  }
  return null;
}

/** The dashboard's next steps of the month, ordered; the caller shows the first six. */
export function officeNextSteps(
  data: InvoicingData,
  period: Pick<VatPeriod, "year" | "month"> | null,
  now: Date,
  received: ReceivedPayments = noReceivedPayments,
): NextStep[] {
  const steps: NextStep[] = [];
  for (const invoice of invoicesInMonth(data.invoices, period)) {
    const step = invoiceStep(invoice, data, now, received);
    if (step) steps.push(step);
  }
  for (const quote of quotesInMonth(data.quotes, period)) {
    steps.push({
      id: `quote-${quote.id}`,
      priority: 4,
      title: `Angebot ${quote.quoteNumber} nachfassen.`,
      description: "Bei Zusage kann daraus direkt eine Rechnung angelegt werden.",
      dueDate: quote.validUntil || undefined,
      href: "/quorvel/angebote",
    });
  }
  return steps.sort(compareSteps);
}
