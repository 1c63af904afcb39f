import { formatDate, formatEuro } from "../accounting/money";
import type { Invoice, InvoiceItem } from "../invoicing/records";
import { addDays, documentUnitPriceText, invoiceAmounts } from "../invoicing/totals";
import type { SenderProfile } from "./sender-profile";
import { germanCountryName } from "../invoicing/countries";
import { knownCountryCode } from "./xrechnung-writer";

// Texts shared by the print views, the PDF layouts and the raw PDF writer.

/** "plain" and "draft" print the document as it is; the other modes mark e-invoice outputs. */
export type DocumentMode = "plain" | "draft" | "hybrid-einvoice" | "hybrid-credit-note" | "cancellation";

export function textOf(value: unknown): string {
  return typeof value === "string" ? value : "";
}

/** The parts that are not blank, trimmed, joined by the separator. */
export function joinPresent(parts: readonly unknown[], separator: string): string {
  return parts
    .map((part) => textOf(part).trim())
    .filter((part) => part !== "")
    .join(separator);
}

/** Postal code and city joined by a blank. */
export function postalCity(postalCode: unknown, city: unknown): string {
  return joinPresent([postalCode, city], " ");
}

/** Street, then postal code with city, joined by " · ". */
export function senderAddressLine(sender: SenderProfile): string {
  return joinPresent([sender.street, postalCity(sender.postalCode, sender.city)], " · ");
}

export function senderContactLine(sender: SenderProfile): string {
  return joinPresent([sender.email, sender.phone], " · ");
}

function labelled(label: string, value: unknown): string {
  const text = textOf(value).trim();
  return text === "" ? "" : `${label}${text}`;
}

/** Tax number, VAT id and tax office of invoices and credit notes. */
export function invoiceTaxLine(sender: SenderProfile): string {
  return joinPresent(
    [
      labelled("Steuernummer: ", sender.taxNumber),
      labelled("USt-ID: ", sender.vatId),
      labelled("Finanzamt: ", sender.taxOffice),
    ],
    " · ",
  );
}

/** Bank name and IBAN of invoices and credit notes. */
export function invoiceBankLine(sender: SenderProfile): string {
  return joinPresent([sender.bankName, labelled("IBAN: ", sender.iban)], " · ");
}

/**
 * The country line of a recipient address: the customer's country when it is not the sender's
 * (a known code shown by its German name, anything else as written); empty for a domestic or
 * absent country.
 */
export function foreignCountryLine(country: unknown, senderCountry: unknown): string {
  const text = textOf(country).trim();
  if (text === "") return "";
  const code = knownCountryCode(text);
  if (code !== undefined && code === (knownCountryCode(textOf(senderCountry)) ?? "DE")) return "";
  return code !== undefined && /^[A-Za-z]{2}$/.test(text) ? (germanCountryName(code) ?? text) : text;
}

/** A number in German form with at most two decimals (1.234,5). */
export function germanNumber(value: number): string {
  const number = typeof value === "number" && Number.isFinite(value) ? value : 0;
  return formatEuro(number)
    .replace(/\u00a0€$/, "")
    .replace(/,00$/, "")
    .replace(/(,\d)0$/, "$1");
}

/**
 * A number in German form with thousands dots and between the least and the most decimals:
 * as many as it has up to the most, never fewer than the least (0,001; 12,5; 1.234,5678).
 */
export function germanDecimal(value: number, leastDecimals: number, mostDecimals: number): string {
  const number = typeof value === "number" && Number.isFinite(value) ? value : 0;
  const fixed = Number(Math.abs(number).toPrecision(15)).toFixed(mostDecimals);
  const [integer, fraction = ""] = fixed.split(".");
  let decimals = fraction;
  while (decimals.length > leastDecimals && decimals.endsWith("0")) decimals = decimals.slice(0, -1);
  const negative = number < 0 && /[1-9]/.test(integer + decimals) ? "-" : "";
  const grouped = integer.replace(/\B(?=(\d{3})+(?!\d))/g, ".");
  return `${negative}${grouped}${decimals ? `,${decimals}` : ""}`;
}

/** Decimals a quantity or unit price keeps in print: as many as the editor takes. */
export const printedDecimals = 4;

/** A quantity with the decimals it has (2; 1,5; 0,001). */
export function quantityText(quantity: number): string {
  return germanDecimal(quantity, 0, printedDecimals);
}

/**
 * A unit price in euros as every document states it (`documentUnitPriceText`): two decimals,
 * or more when it has them (8,46 €; 0,1234 €).
 */
export function unitPriceText(item: Pick<InvoiceItem, "quantity" | "unitPrice">): string {
  const text = documentUnitPriceText(item);
  const decimals = text.split(".")[1]?.length ?? 0;
  return `${germanDecimal(Number(text), 2, decimals)}\u00a0€`;
}

export function dueDateText(invoice: Pick<Invoice, "invoiceDate" | "paymentTermsDays">): string {
  return formatDate(addDays(invoice.invoiceDate, invoice.paymentTermsDays));
}

/** The invoice number, or its id when the number is empty. */
export function invoiceNumberOrId(invoice: Pick<Invoice, "invoiceNumber" | "id">): string {
  return textOf(invoice.invoiceNumber) || textOf(invoice.id);
}

export interface TotalsLine {
  label: string;
  amount: number;
}

/**
 * The totals above the gross: net, then the VAT as one line, or with several rates one line
 * per rate ("19 % auf 3.175,00 €:") carrying the amounts of the e-invoice's tax subtotals.
 */
export function totalsLines(items: readonly InvoiceItem[]): TotalsLine[] {
  const totals = invoiceAmounts(items);
  const groups = totals.groups;
  const vatLines =
    groups.length > 1
      ? groups.map((group) => ({
          label: `${germanNumber(group.rate)} % auf ${formatEuro(group.basis)}:`,
          amount: group.vat,
        }))
      : [{ label: "Umsatzsteuer", amount: totals.vat }];
  return [{ label: "Netto", amount: totals.net }, ...vatLines];
}

/** Items of a cancellation: every unit price replaced by its negated absolute value. */
export function cancellationItems(items: readonly InvoiceItem[]): InvoiceItem[] {
  return items.map((item) => ({ ...item, unitPrice: -Math.abs(Number(item.unitPrice) || 0) }));
}

export const hybridModeLine = "ZUGFeRD/Factur-X-PDF mit eingebetteter EN16931-XML.";
export const cancellationModeLine = "ZUGFeRD/Factur-X-E-Stornorechnung mit eingebetteter EN16931-XML.";
export const printModeLine = "PDF-Druckansicht.";
