import { formatDate, formatEuro } from "../accounting/money";
import type { Customer, Invoice, InvoiceItem, Quote } from "../invoicing/records";
import { invoiceAmounts } from "../invoicing/totals";
import { todayIsoDate } from "../invoicing/today";
import {
  cancellationItems,
  cancellationModeLine,
  dueDateText,
  germanNumber,
  quantityText,
  unitPriceText,
  hybridModeLine,
  invoiceBankLine,
  invoiceNumberOrId,
  invoiceTaxLine,
  postalCity,
  printModeLine,
  senderAddressLine,
  senderContactLine,
  textOf,
  totalsLines,
  type DocumentMode,
} from "./document-texts";
import { defaultSenderProfile, type SenderProfile } from "./sender-profile";

// Standalone HTML pages of documents: an A4 sheet with a print toolbar.

export interface PrintView {
  kind: string;
  number: string;
  dateLabel: string;
  date: string;
  secondaryLabel: string;
  secondaryValue?: string;
  secondaryDate?: string;
  customer?: Customer | null;
  sender: SenderProfile;
  items: readonly InvoiceItem[];
  note?: string;
  footerNote: string;
  documentMode?: DocumentMode;
}

/** Every inserted text goes through here, numbers and dates included. */
export function escapeHtml(value: unknown): string {
  return String(value ?? "")
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;")
    .replace(/'/g, "&#039;");
}

function shownTitle(view: PrintView): string {
  if (view.documentMode === "hybrid-einvoice") return "E-Rechnung";
  if (view.documentMode === "hybrid-credit-note") return "E-Gutschrift";
  return view.kind;
}

function modeLine(mode: DocumentMode | undefined): string {
  switch (mode) {
    case "hybrid-einvoice":
    case "hybrid-credit-note":
      return hybridModeLine;
    case "cancellation":
      return cancellationModeLine;
    case "draft":
      return "Nicht finalisierter Rechnungsentwurf.";
    default:
      return printModeLine;
  }
}

const styles = `
:root { --ink: #07182f; --basil: #159b8b; --line: #d9e2e5; --paper: #f6faf9; --muted: #52636f; }
* { box-sizing: border-box; }
html, body { margin: 0; }
body { background: #eef5f4; color: var(--ink); font-family: Inter, ui-sans-serif, system-ui, -apple-system, "Segoe UI", Arial, sans-serif; font-size: 13px; line-height: 1.45; }
.toolbar { position: sticky; top: 0; z-index: 1; display: flex; align-items: center; justify-content: space-between; gap: 12px; padding: 10px 18px; background: rgba(255, 255, 255, 0.86); backdrop-filter: blur(8px); border-bottom: 1px solid var(--line); }
.toolbar button { font: inherit; font-weight: 700; color: #fff; background: var(--ink); border: 0; border-radius: 10px; padding: 8px 14px; cursor: pointer; }
main { width: min(210mm, calc(100vw - 28px)); min-height: 297mm; margin: 14px auto; padding: 22mm 18mm; background: #fff; border: 1px solid var(--line); border-radius: 18px; box-shadow: 0 18px 44px rgba(7, 24, 47, 0.12); overflow-wrap: anywhere; }
header { display: flex; justify-content: space-between; align-items: flex-start; gap: 24px; padding-bottom: 18px; margin-bottom: 22px; border-bottom: 2px solid var(--ink); }
.brand-logo { display: block; max-width: 58mm; max-height: 22mm; object-fit: contain; object-position: left center; margin-bottom: 10px; }
.brand-name { font-size: 28px; font-weight: 900; letter-spacing: -0.02em; margin-bottom: 8px; }
.sender { color: var(--muted); font-size: 12px; }
.sender strong { color: var(--ink); }
.brand, .doc-title { min-width: 0; }
.doc-title { text-align: right; }
.doc-title h1 { margin: 0; font-size: 34px; font-weight: 900; letter-spacing: -0.02em; }
.doc-title div { color: var(--basil); font-weight: 800; font-size: 15px; }
.grid { display: grid; grid-template-columns: minmax(0, 1.15fr) minmax(0, 0.85fr); gap: 16px; margin-bottom: 24px; }
.box { border: 1px solid var(--line); border-radius: 16px; padding: 18px; background: var(--paper); }
.label { color: var(--basil); font-size: 11px; font-weight: 800; letter-spacing: 0.12em; text-transform: uppercase; margin-bottom: 8px; }
table { width: 100%; border-collapse: collapse; margin-bottom: 20px; }
th { font-size: 11px; letter-spacing: 0.12em; text-transform: uppercase; color: var(--muted); text-align: left; padding: 10px 8px; background: var(--paper); border-bottom: 1px solid var(--line); }
td { padding: 10px 8px; border-bottom: 1px solid var(--line); vertical-align: top; }
.num { text-align: right; white-space: nowrap; }
.totals { margin-left: auto; max-width: 380px; border: 1px solid var(--line); border-radius: 16px; overflow: hidden; }
.total-row { display: flex; justify-content: space-between; gap: 16px; padding: 10px 16px; border-bottom: 1px solid var(--line); }
.total-row:last-child { border-bottom: 0; background: var(--ink); color: #fff; font-size: 18px; font-weight: 900; }
.note { margin-top: 22px; padding: 12px 16px; border-left: 4px solid var(--basil); background: var(--paper); border-radius: 0 12px 12px 0; white-space: pre-wrap; }
.footer { margin-top: 28px; padding-top: 12px; border-top: 1px solid var(--line); color: var(--muted); font-size: 11px; }
.footer div + div { margin-top: 3px; }
@page { size: A4; margin: 0; }
@media print {
  body { background: #fff; }
  .toolbar { display: none; }
  main { width: 210mm; margin: 0; border: 0; border-radius: 0; box-shadow: none; }
}
`;

function lines(values: readonly string[]): string {
  return values.filter((value) => value !== "").join("<br>");
}

function brandBlock(sender: SenderProfile): string {
  const logo = textOf(sender.logoDataUrl).trim();
  const brand = logo
    ? `<img class="brand-logo" src="${escapeHtml(logo)}" alt="${escapeHtml(textOf(sender.logoFileName) || `${textOf(sender.name)} Logo`)}">`
    : `<div class="brand-name">${escapeHtml(sender.name)}</div>`;
  const senderLines = [
    textOf(sender.name).trim() ? `<strong>${escapeHtml(sender.name)}</strong>` : "",
    escapeHtml(textOf(sender.ownerName).trim()),
    escapeHtml(senderAddressLine(sender)),
    escapeHtml(senderContactLine(sender)),
  ];
  return `<div class="brand">${brand}<div class="sender">${lines(senderLines)}</div></div>`;
}

function recipientBlock(customer: Customer | null | undefined): string {
  const address = customer
    ? [
        `<strong>${escapeHtml(customer.companyName)}</strong>`,
        escapeHtml(textOf(customer.contactName).trim()),
        escapeHtml(textOf(customer.street).trim()),
        escapeHtml(postalCity(customer.postalCode, customer.city)),
        escapeHtml(textOf(customer.country).trim()),
      ]
    : ["<strong>Kunde nicht ausgewählt</strong>"];
  return `<div class="box"><div class="label">Empfänger</div><div class="address">${lines(address)}</div></div>`;
}

function documentBlock(view: PrintView): string {
  const secondary = view.secondaryValue !== undefined ? view.secondaryValue : formatDate(view.secondaryDate);
  const vatId = textOf(view.customer?.vatId).trim();
  const rows = [
    `<strong>${escapeHtml(view.number)}</strong>`,
    escapeHtml(`${view.dateLabel}: ${formatDate(view.date)}`),
    escapeHtml(`${view.secondaryLabel}: ${secondary}`),
    vatId ? escapeHtml(`USt-ID: ${vatId}`) : "",
  ];
  return `<div class="box meta"><div class="label">Dokument</div>${lines(rows)}</div>`;
}

function itemRow(item: InvoiceItem, lineTotal: number): string {
  const quantity = Number(item.quantity) || 0;
  const rate = Number(item.vatRate) || 0;
  return (
    `<tr><td>${escapeHtml(item.description)}</td>` +
    `<td class="num">${escapeHtml(quantityText(quantity))}</td>` +
    `<td class="num">${escapeHtml(unitPriceText(item))}</td>` +
    `<td class="num">${escapeHtml(`${germanNumber(rate)} %`)}</td>` +
    `<td class="num">${escapeHtml(formatEuro(lineTotal))}</td></tr>`
  );
}

/** The complete HTML page of one document view. */
export function renderDocumentHtml(view: PrintView): string {
  const title = shownTitle(view);
  const heading = `${title} ${view.number}`;
  const totals = invoiceAmounts(view.items);
  const note = textOf(view.note).trim();
  const footer = [
    escapeHtml(view.footerNote),
    escapeHtml(invoiceTaxLine(view.sender)),
    escapeHtml(invoiceBankLine(view.sender)),
    escapeHtml(modeLine(view.documentMode)),
  ]
    .filter((line) => line !== "")
    .map((line) => `<div>${line}</div>`)
    .join("");
  const totalRow = (label: string, amount: number) =>
    `<div class="total-row"><span>${escapeHtml(label)}</span><span>${escapeHtml(formatEuro(amount))}</span></div>`;

  return [
    "<!doctype html>",
    '<html lang="de">',
    "<head>",
    '<meta charset="utf-8">',
    '<meta name="viewport" content="width=device-width, initial-scale=1">',
    `<title>${escapeHtml(heading)}</title>`,
    `<style>${styles}</style>`,
    "</head>",
    "<body>",
    `<div class="toolbar"><strong>${escapeHtml(`${heading} - Druckvorschau`)}</strong>` +
      '<button type="button" onclick="window.print()">Drucken / als PDF sichern</button></div>',
    "<main>",
    `<header>${brandBlock(view.sender)}<div class="doc-title"><h1>${escapeHtml(title)}</h1><div>${escapeHtml(view.number)}</div></div></header>`,
    `<section class="grid">${recipientBlock(view.customer)}${documentBlock(view)}</section>`,
    '<table><thead><tr><th>Position</th><th class="num">Menge</th><th class="num">Einzelpreis</th>' +
      '<th class="num">USt</th><th class="num">Gesamt</th></tr></thead>',
    `<tbody>${view.items.map((item, index) => itemRow(item, totals.lines[index])).join("")}</tbody></table>`,
    `<section class="totals">${totalsLines(view.items)
      .map((line) => totalRow(line.label, line.amount))
      .join("")}${totalRow("Brutto", totals.gross)}</section>`,
    note ? `<section class="note">${escapeHtml(note)}</section>` : "",
    `<footer class="footer">${footer}</footer>`,
    "</main>",
    "</body>",
    "</html>",
  ]
    .filter((part) => part !== "")
    .join("\n");
}

export interface InvoiceHtmlOptions {
  mode?: DocumentMode;
}

export function renderInvoiceHtml(
  invoice: Invoice,
  customer?: Customer | null,
  sender: SenderProfile = defaultSenderProfile,
  options: InvoiceHtmlOptions = {},
): string {
  const draft = options.mode === "draft";
  return renderDocumentHtml({
    kind: draft ? "Rechnungsentwurf" : "Rechnung",
    number: textOf(invoice.invoiceNumber),
    dateLabel: "Rechnungsdatum",
    date: invoice.invoiceDate,
    secondaryLabel: "Leistungsdatum",
    secondaryDate: invoice.serviceDate,
    customer,
    sender,
    items: invoice.items ?? [],
    footerNote: draft ? "Entwurf – noch keine endgültige Rechnung." : `Fällig bis ${dueDateText(invoice)}.`,
    documentMode: options.mode ?? "plain",
  });
}

export function renderQuoteHtml(
  quote: Quote,
  customer?: Customer | null,
  sender: SenderProfile = defaultSenderProfile,
): string {
  return renderDocumentHtml({
    kind: "Angebot",
    number: textOf(quote.quoteNumber),
    dateLabel: "Angebotsdatum",
    date: quote.quoteDate,
    secondaryLabel: "Gültig bis",
    secondaryDate: quote.validUntil,
    customer,
    sender,
    items: quote.items ?? [],
    footerNote: "Dieses Angebot ist freibleibend bis zur schriftlichen Annahme.",
    documentMode: "plain",
  });
}

export interface CreditNoteHtmlOptions {
  issueDate?: string;
  mode?: DocumentMode;
}

export function renderCreditNoteHtml(
  invoice: Invoice,
  customer?: Customer | null,
  sender: SenderProfile = defaultSenderProfile,
  creditNoteNumber?: string,
  options: CreditNoteHtmlOptions = {},
): string {
  const invoiceNumber = textOf(invoice.invoiceNumber);
  return renderDocumentHtml({
    kind: "Gutschrift",
    number: creditNoteNumber || `GS-${invoiceNumberOrId(invoice)}`,
    dateLabel: "Gutschriftdatum",
    date: options.issueDate || todayIsoDate(),
    secondaryLabel: "Zur Rechnung",
    secondaryValue: invoiceNumber,
    customer,
    sender,
    items: invoice.items ?? [],
    footerNote: `Gutschrift zur Rechnung ${invoiceNumber} vom ${formatDate(invoice.invoiceDate)}.`,
    documentMode: options.mode ?? "plain",
  });
}

export function renderInvoiceCancellationHtml(
  invoice: Invoice,
  customer?: Customer | null,
  sender: SenderProfile = defaultSenderProfile,
): string {
  const invoiceNumber = textOf(invoice.invoiceNumber);
  const reason = textOf(invoice.cancellationReason).trim();
  return renderDocumentHtml({
    kind: "Stornorechnung",
    number: textOf(invoice.cancellationNumber) || `ST-${invoiceNumber}`,
    dateLabel: "Stornodatum",
    date: textOf(invoice.cancellationDate) || todayIsoDate(),
    secondaryLabel: "Zur Rechnung",
    secondaryValue: invoiceNumber,
    customer,
    sender,
    items: cancellationItems(invoice.items ?? []),
    note: reason ? `Stornogrund: ${reason}` : undefined,
    footerNote: `Diese Stornorechnung hebt die Rechnung ${invoiceNumber} vom ${formatDate(invoice.invoiceDate)} vollständig auf.`,
    documentMode: "cancellation",
  });
}

export function renderCreditNoteCancellationHtml(
  invoice: Invoice,
  customer: Customer | null | undefined,
  sender: SenderProfile = defaultSenderProfile,
  number: string,
  creditNoteNumber: string,
  creditNoteDate: string,
  date: string,
  reason: string,
): string {
  return renderDocumentHtml({
    kind: "Storno zur Gutschrift",
    number,
    dateLabel: "Stornodatum",
    date,
    secondaryLabel: "Zur E-Gutschrift",
    secondaryValue: creditNoteNumber,
    customer,
    sender,
    items: invoice.items ?? [],
    note: `Stornogrund: ${textOf(reason)}`,
    footerNote: `Dieses Dokument hebt die E-Gutschrift ${creditNoteNumber} vom ${formatDate(creditNoteDate)} vollständig auf.`,
    documentMode: "cancellation",
  });
}
