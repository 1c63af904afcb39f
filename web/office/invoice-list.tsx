import { Ban, History, Lock, Pencil, Trash2 } from "lucide-react";
import { formatDate, formatEuro } from "../accounting/money";
import type { Customer, Invoice } from "../invoicing/records";
import { isIssuedInvoice } from "../invoicing/statuses";
import { effectiveInvoiceStatus, invoiceDueDate, invoiceTotals } from "../invoicing/totals";
import { buttonClass, markButtonClass } from "../ui/buttons";
import { DataTable } from "../ui/data-table";
import { useRowWindow } from "../ui/row-window";
import type { InvoiceOutputAction } from "./invoice-outputs";
import { InvoiceStatusBadge } from "./module-pieces";

// The invoice list of the invoices view: the rows on screen of the month's shown invoices,
// each with its outputs, marks and, by status, editing, deletion, history and cancellation.

export interface InvoiceRowActions {
  edit: (invoice: Invoice) => void;
  output: (invoice: Invoice, action: InvoiceOutputAction) => void;
  preview: (invoice: Invoice) => void;
  remove: (invoice: Invoice) => void;
  history: (invoice: Invoice) => void;
  mark: (invoice: Invoice, status: "sent" | "paid") => void;
  cancel: (invoice: Invoice) => void;
}

function RowButtons({
  invoice,
  rowId,
  hasHistory,
  now,
  actions,
}: {
  invoice: Invoice;
  rowId: string;
  hasHistory: boolean;
  now: Date;
  actions: InvoiceRowActions;
}) {
  const status = effectiveInvoiceStatus(invoice, now);
  const draft = invoice.status === "draft";
  const sentMarked = status === "sent" || status === "overdue";
  const small = (label: string, onClick: () => void) => (
    <button type="button" aria-describedby={rowId} className={buttonClass.small} onClick={onClick}>
      {label}
    </button>
  );
  return (
    <>
      <div className="flex flex-wrap items-center gap-1.5">
        {draft ? (
          <button
            type="button"
            className={buttonClass.icon}
            title="Bearbeiten"
            aria-label={`Rechnung ${invoice.invoiceNumber} bearbeiten`}
            onClick={() => actions.edit(invoice)}
          >
            <Pencil className="h-3.5 w-3.5" aria-hidden="true" />
          </button>
        ) : (
          <span
            className="inline-flex p-1.5 text-slate-500"
            role="img"
            title="Nach der endgültigen Ausgabe gesperrt"
            aria-label="Nach der endgültigen Ausgabe gesperrt"
          >
            <Lock className="h-3.5 w-3.5" aria-hidden="true" />
          </span>
        )}
        {small("PDF", () => actions.output(invoice, "pdf"))}
        {small("Vorschau", () => actions.preview(invoice))}
        {small("E-Mail", () => actions.output(invoice, "email"))}
        {draft ? (
          <button
            type="button"
            className={buttonClass.icon}
            title="Rechnung löschen"
            aria-label={`Rechnung ${invoice.invoiceNumber} löschen`}
            onClick={() => actions.remove(invoice)}
          >
            <Trash2 className="h-3.5 w-3.5 text-tomato" aria-hidden="true" />
          </button>
        ) : null}
        {hasHistory ? (
          <button
            type="button"
            aria-describedby={rowId}
            className={buttonClass.small}
            onClick={() => actions.history(invoice)}
          >
            <History className="h-3.5 w-3.5" aria-hidden="true" />
            Änderungsverlauf
          </button>
        ) : null}
      </div>
      <div className="mt-1.5 flex flex-wrap items-center gap-1.5">
        {small("XML", () => actions.output(invoice, "xml"))}
        <button
          aria-describedby={rowId}
          type="button"
          className={markButtonClass(sentMarked)}
          aria-pressed={sentMarked}
          disabled={invoice.status !== "finalized"}
          onClick={() => actions.mark(invoice, "sent")}
        >
          Versendet
        </button>
        <button
          aria-describedby={rowId}
          type="button"
          className={markButtonClass(status === "paid", "basil")}
          aria-pressed={status === "paid"}
          disabled={invoice.status !== "sent"}
          onClick={() => actions.mark(invoice, "paid")}
        >
          Bezahlt
        </button>
        {isIssuedInvoice(invoice) ? (
          <button
            type="button"
            className={buttonClass.icon}
            title="Stornoanfrage"
            aria-label={`Stornoanfrage zu Rechnung ${invoice.invoiceNumber}`}
            onClick={() => actions.cancel(invoice)}
          >
            <Ban className="h-3.5 w-3.5 text-tomato" aria-hidden="true" />
          </button>
        ) : null}
      </div>
    </>
  );
}

export function InvoiceList({
  shown,
  emptyText,
  customerOf,
  withHistory,
  actions,
}: {
  shown: readonly Invoice[];
  emptyText: string;
  customerOf: (invoice: Pick<Invoice, "customerId">) => Customer | null;
  withHistory: ReadonlySet<string>;
  actions: InvoiceRowActions;
}) {
  const rowWindow = useRowWindow(shown.length);
  const now = new Date();
  return (
    <div className="mt-4 overflow-x-auto" data-invoice-table>
      <DataTable
        look="module"
        minWidth="min-w-[56rem]"
        headers={["Nr.", "Kunde", "Datum", "Fällig", "Betrag", "Status", "Aktion"]}
        emptyText={emptyText}
        rows={shown.slice(rowWindow.from, rowWindow.to)}
        before={rowWindow.above}
        after={rowWindow.below}
        renderRow={(invoice) => {
          const customer = customerOf(invoice);
          // The row's number describes its buttons, so each is read with the invoice it acts on.
          const rowId = `invoice-row-${invoice.id}`;
          return (
            <tr key={invoice.id} className="border-t border-line align-top" data-invoice-row={invoice.id}>
              <td id={rowId} className="whitespace-nowrap px-3 py-3 font-semibold text-ink">
                {invoice.invoiceNumber}
              </td>
              <td className="px-3 py-3">
                <span>{customer ? customer.companyName : "Unbekannt"}</span>
                {invoice.note?.trim() ? (
                  <span className="block text-xs text-slate-500">Interne Notiz: {invoice.note}</span>
                ) : null}
              </td>
              <td className="px-3 py-3">{formatDate(invoice.invoiceDate)}</td>
              <td className="px-3 py-3">{formatDate(invoiceDueDate(invoice))}</td>
              <td className="px-3 py-3 tabular-nums">{formatEuro(invoiceTotals(invoice.items).gross)}</td>
              <td className="px-3 py-3">
                <InvoiceStatusBadge status={effectiveInvoiceStatus(invoice, now)} />
              </td>
              <td className="px-3 py-3">
                <RowButtons
                  invoice={invoice}
                  rowId={rowId}
                  hasHistory={withHistory.has(invoice.id)}
                  now={now}
                  actions={actions}
                />
              </td>
            </tr>
          );
        }}
      />
    </div>
  );
}
