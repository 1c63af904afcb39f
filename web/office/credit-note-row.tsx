import { Ban, Lock, Pencil, Trash2 } from "lucide-react";
import { formatDate, formatEuro } from "../accounting/money";
import { customersById, type CreditNote, type InvoicingData } from "../invoicing/records";
import { creditNoteStatus, creditNoteStatusLabel, isCancellableCreditNote } from "../invoicing/statuses";
import {
  mailCreditNote,
  saveCreditNotePdf,
  saveCreditNoteXml,
  type CreditNoteOutputContext,
} from "./credit-note-outputs";
import { creditNoteDate, creditNoteListGross, findInvoice } from "./credit-notes-model";
import { buttonClass, markButtonClass } from "../ui/buttons";
import { HistoryButton } from "./module-pieces";

// One open e-credit note of the list: number, dates, amount, status and its buttons; a draft
// can be edited and deleted, an issued one only cancelled.

const statusTones: Record<string, string> = {
  sent: "bg-emerald-100 text-emerald-800",
  finalized: "bg-sky-100 text-sky-800",
  draft: "bg-amber-100 text-amber-800",
  cancelled: "bg-tomato/15 text-tomato",
};

export function CreditNoteRow({
  creditNote,
  data,
  refunded,
  context,
  onEdit,
  onPreview,
  onMarkSent,
  onDelete,
  onCancel,
  onHistory,
}: {
  creditNote: CreditNote;
  data: InvoicingData;
  /** A bank payment of the bookkeeping refunded it to the customer. */
  refunded: boolean;
  context: CreditNoteOutputContext;
  onEdit: () => void;
  onPreview: () => void;
  onMarkSent: () => void;
  onDelete: () => void;
  onCancel: () => void;
  onHistory: () => void;
}) {
  const invoice = findInvoice(data, creditNote.invoiceId);
  const customer = invoice ? customersById(data.customers).get(invoice.customerId) : undefined;
  const status = creditNoteStatus(creditNote);
  const draft = status === "draft";
  const date = creditNoteDate(creditNote, data.invoices);
  // The row's number describes its buttons, so each is read with the credit note it acts on.
  const rowId = `credit-note-row-${creditNote.id}`;
  return (
    <tr key={creditNote.id} className="border-t border-line align-top" data-credit-note-row={creditNote.id}>
      <td className="py-3 pr-3">
        <span id={rowId} className="whitespace-nowrap font-semibold text-ink">
          {creditNote.creditNoteNumber}
        </span>
        <span className="block text-xs text-slate-500">{creditNote.draft?.reason}</span>
      </td>
      <td className="py-3 pr-3">{date ? formatDate(date) : "-"}</td>
      <td className="py-3 pr-3">{invoice?.invoiceNumber || "Rechnung fehlt"}</td>
      <td className="py-3 pr-3">{customer?.companyName || "Kunde fehlt"}</td>
      <td className="py-3 pr-3 tabular-nums">{formatEuro(creditNoteListGross(creditNote, invoice))}</td>
      <td className="py-3 pr-3">
        <span className={`inline-flex rounded-full px-2.5 py-0.5 text-xs font-semibold ${statusTones[status]}`}>
          {creditNoteStatusLabel(creditNote)}
        </span>
        {refunded ? (
          <span
            data-credit-note-refunded
            className="ml-1 inline-flex rounded-full bg-emerald-100 px-2.5 py-0.5 text-xs font-semibold text-emerald-800"
          >
            erstattet
          </span>
        ) : null}
      </td>
      <td className="py-3">
        <div className="flex flex-wrap items-center gap-1.5">
          <button
            type="button"
            className={buttonClass.icon}
            disabled={!draft}
            title={draft ? "Bearbeiten" : "Nach Ausgabe gesperrt"}
            aria-label={draft ? "Bearbeiten" : "Nach Ausgabe gesperrt"}
            onClick={onEdit}
          >
            {draft ? (
              <Pencil className="h-3.5 w-3.5" aria-hidden="true" />
            ) : (
              <Lock className="h-3.5 w-3.5" aria-hidden="true" />
            )}
          </button>
          <button
            type="button"
            aria-describedby={rowId}
            className={buttonClass.small}
            onClick={() => void saveCreditNotePdf(context, creditNote)}
          >
            PDF
          </button>
          <button type="button" aria-describedby={rowId} className={buttonClass.small} onClick={onPreview}>
            Vorschau
          </button>
          <button
            type="button"
            aria-describedby={rowId}
            className={buttonClass.small}
            onClick={() => void mailCreditNote(context, creditNote)}
          >
            E-Mail
          </button>
          {draft ? (
            <button
              type="button"
              className={buttonClass.icon}
              title="E-Gutschrift-Entwurf löschen"
              aria-label="E-Gutschrift-Entwurf löschen"
              onClick={onDelete}
            >
              <Trash2 className="h-3.5 w-3.5 text-tomato" aria-hidden="true" />
            </button>
          ) : (
            <button
              type="button"
              className={buttonClass.icon}
              title="E-Gutschrift stornieren"
              aria-label="E-Gutschrift stornieren"
              disabled={!isCancellableCreditNote(creditNote)}
              onClick={onCancel}
            >
              <Ban className="h-3.5 w-3.5 text-tomato" aria-hidden="true" />
            </button>
          )}
        </div>
        <div className="mt-1.5 flex flex-wrap items-center gap-1.5">
          <button
            type="button"
            aria-describedby={rowId}
            className={buttonClass.small}
            onClick={() => void saveCreditNoteXml(context, creditNote)}
          >
            XML
          </button>
          <button
            aria-describedby={rowId}
            type="button"
            className={markButtonClass(status === "sent")}
            aria-pressed={status === "sent"}
            disabled={status === "sent"}
            onClick={onMarkSent}
          >
            Versendet
          </button>
          <HistoryButton describedBy={rowId} onClick={onHistory} />
        </div>
      </td>
    </tr>
  );
}
