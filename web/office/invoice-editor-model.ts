import { readAmountFigure } from "../accounting/money";
import { normalizeSearchText } from "../accounting/search";
import { upsertCustomer, upsertInvoice } from "../invoicing/operations";
import type { Customer, Invoice, InvoiceItem, InvoicingData } from "../invoicing/records";
import { issuerRateProblems } from "../invoicing/countries";
import { documentFigureProblems } from "../invoicing/totals";
import { isIsoCalendarDate } from "../invoicing/document-dates";

// Rules of the invoice editor, free of React: the required-field check, the customer picker,
// taking over a reading reply, and the view's save.

function finite(value: unknown, fallback: number): number {
  return typeof value === "number" && Number.isFinite(value) ? value : fallback;
}

/** The labels of the failing required-field checks, in their fixed order. */
export function invoiceCheckFailures(invoice: Invoice): string[] {
  const failures: string[] = [];
  const items = Array.isArray(invoice.items) ? invoice.items : [];
  if (!String(invoice.invoiceNumber ?? "").trim()) failures.push("Rechnungsnummer");
  if (!invoice.invoiceDate) failures.push("Rechnungsdatum");
  if (!invoice.serviceDate) failures.push("Leistungsdatum");
  if (!invoice.customerId) failures.push("Kunde");
  if (items.length === 0) failures.push("Positionen");
  if (!(
    typeof invoice.paymentTermsDays === "number" &&
    Number.isFinite(invoice.paymentTermsDays) &&
    invoice.paymentTermsDays > 0
  )) {
    failures.push("Zahlungsziel");
  }
  if (
    items.length > 0 &&
    items.some(
      (item) =>
        !String(item.description ?? "").trim() ||
        !(finite(item.quantity, 0) > 0) ||
        !Number.isFinite(item.unitPrice) ||
        item.unitPrice < 0 ||
        !Number.isFinite(item.vatRate) ||
        item.vatRate < 0,
    )
  ) {
    failures.push("Positionsdaten");
  }
  return failures;
}

export function checkMessage(failures: readonly string[]): string {
  return `Bitte Pflichtfelder prüfen: ${failures.join(", ")}.`;
}

/**
 * The refusal of figures no invoice can hold (no finite number, more than 12 digits before
 * the comma, in an item or a total) or at a rate the issuer's country lacks, naming each
 * position; null when all fit.
 */
export function figureCheckMessage(
  invoice: Pick<Invoice, "items">,
  issuer?: { country?: string | null } | null,
): string | null {
  const items = Array.isArray(invoice.items) ? invoice.items : [];
  const problems = [...documentFigureProblems(items), ...issuerRateProblems(items, issuer)];
  return problems.length > 0 ? `Bitte Beträge prüfen: ${problems.join(" ")}` : null;
}

/** Up to 8 customers in store order whose name, contact, e-mail and city contain the search. */
export function pickerCustomers(customers: readonly Customer[], search: string, limit = 8): Customer[] {
  const query = normalizeSearchText(search);
  const hits: Customer[] = [];
  for (const customer of customers) {
    if (hits.length === limit) break;
    const text = normalizeSearchText(
      [customer.companyName, customer.contactName, customer.email, customer.city].filter((part) => part).join(" "),
    );
    if (!query || text.includes(query)) hits.push(customer);
  }
  return hits;
}

export function customerSummaryLine(customer: Customer): string {
  const parts = [customer.contactName, customer.email, customer.city]
    .map((part) => String(part ?? "").trim())
    .filter((part) => part);
  return parts.length > 0 ? parts.join(" · ") : "Kundendaten vorhanden";
}

// Reading replies

export interface OfficeInvoiceExtraction {
  customerName?: string;
  customerContactName?: string;
  customerEmail?: string;
  customerStreet?: string;
  customerPostalCode?: string;
  customerCity?: string;
  customerCountry?: string;
  customerVatId?: string;
  paymentTermsDays?: number;
  invoiceDate?: string;
  serviceDate?: string;
  note?: string;
  items?: InvoiceItem[];
  warnings?: string[];
}

const textFields = [
  "customerName",
  "customerContactName",
  "customerEmail",
  "customerStreet",
  "customerPostalCode",
  "customerCity",
  "customerCountry",
  "customerVatId",
  "note",
] as const;

/**
 * The reply's extraction with only values of the expected kinds: texts, an ISO date, a whole
 * non-negative term and items with text and numbers. The provider is outside the program,
 * so nothing else reaches the store.
 */
export function readOfficeInvoiceExtraction(value: unknown, now: number = Date.now()): OfficeInvoiceExtraction | null {
  if (!value || typeof value !== "object" || Array.isArray(value)) return null;
  const source = value as Record<string, unknown>;
  const result: OfficeInvoiceExtraction = {};
  for (const field of textFields) if (typeof source[field] === "string") result[field] = source[field] as string;
  const warnings = Array.isArray(source.warnings)
    ? source.warnings.filter((entry): entry is string => typeof entry === "string")
    : [];
  for (const [field, label] of [
    ["invoiceDate", "Rechnungsdatum"],
    ["serviceDate", "Leistungsdatum"],
  ] as const) {
    const text = source[field];
    if (typeof text !== "string") continue;
    // A day the calendar does not have (2027-02-29) is named, not taken.
    if (text.trim() === "" || isIsoCalendarDate(text.trim())) result[field] = text.trim();
    else warnings.push(`${label} "${text.trim()}" ist kein gültiges Datum und wurde nicht übernommen.`);
  }
  const term = source.paymentTermsDays;
  if (typeof term === "number" && Number.isInteger(term) && term >= 0) result.paymentTermsDays = term;
  if (Array.isArray(source.items)) {
    const items: InvoiceItem[] = [];
    source.items.forEach((entry, index) => {
      if (!entry || typeof entry !== "object") return;
      const item = entry as Record<string, unknown>;
      const position = items.length + 1;
      // A figure given as text ("2,125") is read as typed; one that is missing or does not read
      // takes the editor's default and is named, so the prefilled invoice is checked.
      const figure = (value: unknown, label: string, fallback: number): number => {
        const read =
          typeof value === "number" ? value : typeof value === "string" ? readAmountFigure(value) : undefined;
        if (read !== undefined && Number.isFinite(read)) return read;
        warnings.push(
          `Position ${position}: ${label} nicht erkannt, ${String(fallback).replace(".", ",")} eingesetzt.`,
        );
        return fallback;
      };
      items.push({
        id: typeof item.id === "string" && item.id ? item.id : `qv-item-${now}-${index + 1}`,
        description: typeof item.description === "string" ? item.description : "",
        quantity: figure(item.quantity, "Menge", 1),
        unitPrice: figure(item.unitPrice, "Einzelpreis", 0),
        vatRate: figure(item.vatRate, "USt-Satz", 19),
      });
    });
    result.items = items;
  }
  if (Array.isArray(source.warnings) || warnings.length > 0) result.warnings = warnings;
  return result;
}

export function matchingCustomer(
  customers: readonly Customer[],
  customerName: string | undefined,
): Customer | undefined {
  const name = normalizeSearchText(customerName ?? "");
  if (!name) return undefined;
  return customers.find((customer) => {
    const company = normalizeSearchText(customer.companyName ?? "");
    return company !== "" && (company.includes(name) || name.includes(company));
  });
}

export interface ExtractionOutcome {
  invoice: Invoice;
  /** The new customer form to switch on, when the reply names a customer the store lacks. */
  newCustomer: Customer | null;
  tone: "success" | "error";
  message: string;
}

export function applyOfficeInvoiceExtraction(
  invoice: Invoice,
  extraction: OfficeInvoiceExtraction,
  customers: readonly Customer[],
  customerForm: Customer,
  cityForPostalCode: (code: string) => string | undefined,
): ExtractionOutcome {
  const matched = extraction.customerName ? matchingCustomer(customers, extraction.customerName) : undefined;
  const chosen = customers.find((customer) => customer.id === invoice.customerId);
  const customer = matched ?? chosen ?? customers[0];
  // A blank city in the reply does not stand in the way of the postal-code lookup.
  const city =
    (extraction.customerCity?.trim() ? extraction.customerCity : undefined) ??
    (extraction.customerPostalCode ? cityForPostalCode(extraction.customerPostalCode) : undefined) ??
    extraction.customerCity;

  let newCustomer: Customer | null = null;
  if (extraction.customerName && !matched) {
    newCustomer = {
      ...customerForm,
      companyName: extraction.customerName,
      contactName: extraction.customerContactName ?? customerForm.contactName,
      email: extraction.customerEmail ?? customerForm.email,
      street: extraction.customerStreet ?? customerForm.street,
      postalCode: extraction.customerPostalCode ?? customerForm.postalCode,
      city: city ?? customerForm.city,
      country: extraction.customerCountry ?? customerForm.country,
      paymentTermsDays: extraction.paymentTermsDays ?? customerForm.paymentTermsDays,
    };
    if (extraction.customerVatId !== undefined) newCustomer.vatId = extraction.customerVatId;
  }

  const next: Invoice = {
    ...invoice,
    customerId: customer ? customer.id : invoice.customerId,
    invoiceDate: extraction.invoiceDate ?? invoice.invoiceDate,
    serviceDate: extraction.serviceDate ?? extraction.invoiceDate ?? invoice.serviceDate,
    paymentTermsDays: extraction.paymentTermsDays ?? (customer ? customer.paymentTermsDays : invoice.paymentTermsDays),
    note: extraction.note ?? invoice.note,
    items: extraction.items && extraction.items.length > 0 ? extraction.items : invoice.items,
  };
  const review = (extraction.warnings?.length ?? 0) > 0 || !matched;
  return {
    invoice: next,
    newCustomer,
    tone: review ? "error" : "success",
    message: review
      ? "Rechnung vorbefüllt. Bitte Kunde, Positionen und Steuer kurz prüfen."
      : "Rechnung wurde erkannt und vorbefüllt. Bitte kurz prüfen und speichern.",
  };
}

// The view's save

export type EditorSaveResult =
  { kind: "locked"; message: string } | { kind: "saved"; data: InvoicingData; invoice: Invoice; message: string };

export function saveEditorInvoice(
  data: InvoicingData,
  invoice: Invoice,
  mode: "new" | "edit",
  newCustomer: Customer | null,
): EditorSaveResult {
  const stored = data.invoices.find((entry) => entry.id === invoice.id);
  if (stored && stored.status !== "draft") {
    return { kind: "locked", message: `Rechnung ${stored.invoiceNumber} ist nach der endgültigen Ausgabe gesperrt.` };
  }
  const customer =
    newCustomer && String(newCustomer.companyName ?? "").trim()
      ? { ...newCustomer, companyName: newCustomer.companyName.trim() }
      : null;
  let next: Invoice = mode === "new" ? { ...invoice, status: "draft" } : { ...invoice };
  if (customer) next = { ...next, customerId: customer.id, paymentTermsDays: customer.paymentTermsDays };
  let result = customer ? upsertCustomer(data, customer) : data;
  result = upsertInvoice(result, next);
  return {
    kind: "saved",
    data: result,
    invoice: next,
    message: customer ? "Kunde und Rechnung gespeichert." : "Rechnung gespeichert.",
  };
}
