import { Lock } from "lucide-react";
import { memo, useId, useMemo, useState } from "react";
import { formatDate, formatEuro } from "../accounting/money";
import { renderCreditNoteCancellationHtml, renderInvoiceCancellationHtml } from "../documents/print-views";
import type { SenderProfile } from "../documents/sender-profile";
import type { VatPeriod } from "../store/types";
import { AuditHistoryDialog } from "./audit-history-dialog";
import { creditNoteAuditHistory, invoiceAuditHistory } from "../invoicing/audit-history";
import { customersById, type CreditNote, type Invoice, type InvoicingData } from "../invoicing/records";
import { invoiceTotals } from "../invoicing/totals";
import { creditNoteCancellationSources, saveCreditNoteCancellationPdf } from "./credit-note-outputs";
import { cancelledCreditNotes, creditNoteListGross, findInvoice } from "./credit-notes-model";
import { cancelledInvoices } from "./invoices-model";
import {
  cancellationDocumentNumber,
  saveCancellationInvoicePdf,
  type DocumentServices,
  type OutputContext,
} from "./invoice-outputs";
import { checkedInvoiceCancellation, confirmInvoiceCancellation, type CancellationForm } from "./cancellations-model";
import type { DocumentPreview } from "./quotes-dialogs";
import { buttonClass } from "../ui/buttons";
import { DataTable } from "../ui/data-table";
import { useRowWindow } from "../ui/row-window";
import { DateField } from "../ui/fields";
import { ModalFrame } from "../ui/modal";
import { SectionCard } from "../ui/panels";
import { FactTile, HistoryButton, type NoticeSetter } from "./module-pieces";
import { periodLabelOr } from "./module-labels";
import type { InvoicingDataSetter } from "./view-props";

// Cancelled invoices and credit notes of the month, with the cancellation dialog of an
// issued invoice and the cancellation documents.

// The invoices view imports these from here.
export { confirmInvoiceCancellation, type CancellationForm } from "./cancellations-model";

/** The request to cancel an issued document: its number, customer and amount, the date and the reason. */
export function CancellationRequestDialog<F extends { cancellationDate: string; reason: string }>({
  number,
  explanation,
  customerName,
  amountLabel,
  amount,
  reasonPlaceholder,
  confirmLabel,
  form,
  onChange,
  onClose,
  onConfirm,
}: {
  number: string;
  explanation: string;
  customerName: string;
  amountLabel: string;
  amount: number;
  reasonPlaceholder: string;
  confirmLabel: string;
  form: F;
  onChange: (form: F) => void;
  onClose: () => void;
  onConfirm: () => void;
}) {
  const titleId = useId();
  return (
    <ModalFrame labelledBy={titleId} onClose={onClose} size="md">
      <p className="text-xs font-bold uppercase tracking-wide text-tomato">Stornoanfrage</p>
      <h2 id={titleId} className="mt-1 text-lg font-semibold text-ink">
        {number} wirklich stornieren?
      </h2>
      <p className="mt-2 text-sm text-slate-600">{explanation}</p>
      <div className="mt-4 grid gap-3 sm:grid-cols-2">
        <FactTile label="Kunde">{customerName}</FactTile>
        <FactTile label={amountLabel}>{formatEuro(amount)}</FactTile>
      </div>
      <div className="mt-4 space-y-3">
        <DateField
          label="Stornodatum"
          value={form.cancellationDate}
          onChange={(cancellationDate) => onChange({ ...form, cancellationDate })}
        />
        <label className="block text-xs font-semibold text-slate-600">
          Stornogrund
          <textarea
            rows={3}
            maxLength={500}
            placeholder={reasonPlaceholder}
            className="apple-input mt-1 w-full rounded-xl border px-3 py-2 text-sm font-normal text-ink"
            value={form.reason}
            onChange={(event) => onChange({ ...form, reason: event.target.value })}
          />
        </label>
      </div>
      <div className="mt-5 flex justify-end gap-2">
        <button type="button" className={buttonClass.secondary} onClick={onClose}>
          Abbrechen
        </button>
        <button
          type="button"
          className={buttonClass.danger}
          disabled={!form.cancellationDate || !form.reason.trim()}
          onClick={onConfirm}
        >
          {confirmLabel}
        </button>
      </div>
    </ModalFrame>
  );
}

export function InvoiceCancellationDialog({
  form,
  data,
  onChange,
  onClose,
  onConfirmed,
  setData,
  notify,
  context,
}: {
  form: CancellationForm;
  data: InvoicingData;
  context: OutputContext;
  onChange: (form: CancellationForm) => void;
  onClose: () => void;
  onConfirmed: () => void;
  setData: InvoicingDataSetter;
  notify: NoticeSetter;
}) {
  const invoice = findInvoice(data, form.invoiceId);
  const customer = invoice ? customersById(data.customers).get(invoice.customerId) : undefined;
  const [busy, setBusy] = useState(false);
  const confirm = async () => {
    if (busy) return;
    setBusy(true);
    const outcome = await checkedInvoiceCancellation(context, data, form).finally(() => setBusy(false));
    notify(outcome.message);
    if (!outcome.ok) return;
    const timestamp = outcome.data.invoices.find((entry) => entry.id === form.invoiceId)?.cancelledAt;
    setData((current) => {
      const again = confirmInvoiceCancellation(current, form, timestamp);
      return again.ok ? again.data : current;
    });
    onConfirmed();
  };
  return (
    <CancellationRequestDialog
      number={invoice?.invoiceNumber ?? ""}
      explanation="Die Originalrechnung bleibt unveränderbar erhalten und wird dauerhaft unter Stornos geführt. Dieser Vorgang kann nicht rückgängig gemacht werden."
      customerName={customer?.companyName || "Kunde fehlt"}
      amountLabel="Rechnungsbetrag"
      amount={invoiceTotals(invoice?.items).gross}
      reasonPlaceholder="Zum Beispiel: Auftrag wurde aufgehoben."
      confirmLabel="Rechnung stornieren"
      form={form}
      onChange={onChange}
      onClose={onClose}
      onConfirm={() => void confirm()}
    />
  );
}

/** The buttons of a cancelled document: the cancellation's preview and PDF, the change history. */
function CancellationActions({
  onPreview,
  onPdf,
  onHistory,
}: {
  onPreview: () => void;
  onPdf: () => void;
  onHistory: () => void;
}) {
  return (
    <div className="flex flex-wrap gap-1.5">
      <button type="button" className={buttonClass.small} onClick={onPreview}>
        Vorschau
      </button>
      <button type="button" className={buttonClass.small} onClick={onPdf}>
        PDF
      </button>
      <HistoryButton onClick={onHistory} />
    </div>
  );
}

export interface SectionProps {
  data: InvoicingData;
  setData: InvoicingDataSetter;
  notify: NoticeSetter;
  sender: SenderProfile;
  activePeriod: VatPeriod | null;
  services: DocumentServices;
  openPreview: (preview: DocumentPreview | null) => void;
}

type HistoryTarget = { label: "Rechnung"; invoice: Invoice } | { label: "E-Gutschrift"; creditNote: CreditNote };

/** Rendered again when its props change, not on keys typed into the view's search or editor. */
export const CancellationsSection = memo(function CancellationsSection({
  data,
  notify,
  sender,
  activePeriod,
  services,
  openPreview,
}: Omit<SectionProps, "setData">) {
  const invoices = useMemo(() => cancelledInvoices(data, activePeriod), [data, activePeriod]);
  const creditNotes = useMemo(() => cancelledCreditNotes(data, activePeriod), [data, activePeriod]);
  const invoiceWindow = useRowWindow(invoices.length);
  const creditNoteWindow = useRowWindow(creditNotes.length);
  const [history, setHistory] = useState<HistoryTarget | null>(null);
  const context = { services, sender, notify };
  const creditContext = { ...context, data, record: () => undefined };
  const customerOf = (invoice: Invoice | undefined) =>
    invoice ? (customersById(data.customers).get(invoice.customerId) ?? null) : null;

  const previewInvoiceCancellation = (invoice: Invoice) => {
    const customer = customerOf(invoice);
    openPreview({
      title: `E-Stornorechnung ${cancellationDocumentNumber(invoice)}`,
      html: renderInvoiceCancellationHtml(invoice, customer, sender),
      onPrint: () => void saveCancellationInvoicePdf(context, invoice, customer),
    });
  };

  const previewCreditNoteCancellation = (creditNote: CreditNote) => {
    const sources = creditNoteCancellationSources(creditContext, creditNote);
    if (!sources) return;
    openPreview({
      title: `Storno ${sources.cancellationNumber}`,
      html: renderCreditNoteCancellationHtml(
        sources.derived,
        sources.customer,
        sender,
        sources.cancellationNumber,
        creditNote.creditNoteNumber,
        sources.date,
        sources.cancellationDate,
        sources.cancellationReason,
      ),
      onPrint: () => void saveCreditNoteCancellationPdf(creditContext, creditNote),
    });
  };

  return (
    <SectionCard eyebrow="Stornierungen" title="Stornos">
      {invoices.length === 0 && creditNotes.length === 0 ? (
        <p className="text-sm text-slate-500">Keine Stornierung in {periodLabelOr(activePeriod, "diesem Monat")}.</p>
      ) : null}
      {invoices.length > 0 ? (
        <div className="overflow-x-auto" data-cancelled-invoices>
          <h3 className="mb-2 text-sm font-semibold text-ink">Stornierte Rechnungen</h3>
          <DataTable
            look="module"
            flush
            minWidth="min-w-[56rem]"
            headers={["Storno", "Datum", "Originalrechnung", "Kunde", "Betrag", "Grund", "Status", "Aktion"]}
            rows={invoices.slice(invoiceWindow.from, invoiceWindow.to)}
            before={invoiceWindow.above}
            after={invoiceWindow.below}
            renderRow={(invoice) => (
              <tr key={invoice.id} className="border-t border-line align-top" data-cancelled-invoice={invoice.id}>
                <td className="whitespace-nowrap py-3 pr-3 font-semibold text-ink">{invoice.cancellationNumber}</td>
                <td className="py-3 pr-3">{invoice.cancellationDate ? formatDate(invoice.cancellationDate) : "-"}</td>
                <td className="whitespace-nowrap py-3 pr-3">{invoice.invoiceNumber}</td>
                <td className="py-3 pr-3">{customerOf(invoice)?.companyName || "Kunde fehlt"}</td>
                <td className="py-3 pr-3 tabular-nums">-{formatEuro(invoiceTotals(invoice.items).gross)}</td>
                <td className="py-3 pr-3">{invoice.cancellationReason}</td>
                <td className="py-3 pr-3">
                  <span className="inline-flex items-center gap-1 rounded-full bg-tomato/15 px-2.5 py-0.5 text-xs font-semibold text-tomato">
                    <Lock className="h-3 w-3" aria-hidden="true" />
                    Storniert
                  </span>
                </td>
                <td className="py-3">
                  <CancellationActions
                    onPreview={() => previewInvoiceCancellation(invoice)}
                    onPdf={() => void saveCancellationInvoicePdf(context, invoice, customerOf(invoice))}
                    onHistory={() => setHistory({ label: "Rechnung", invoice })}
                  />
                </td>
              </tr>
            )}
          />
        </div>
      ) : null}
      {creditNotes.length > 0 ? (
        <div className={`overflow-x-auto ${invoices.length > 0 ? "mt-5" : ""}`} data-cancelled-credit-notes>
          <h3 className="mb-2 text-sm font-semibold text-ink">Stornierte E-Gutschriften</h3>
          <DataTable
            look="module"
            flush
            minWidth="min-w-[56rem]"
            headers={[
              "Storno",
              "Datum",
              "Original E-Gutschrift",
              "Ausgangsrechnung",
              "Kunde",
              "Betrag",
              "Grund",
              "Aktion",
            ]}
            rows={creditNotes.slice(creditNoteWindow.from, creditNoteWindow.to)}
            before={creditNoteWindow.above}
            after={creditNoteWindow.below}
            renderRow={(creditNote) => {
              const invoice = findInvoice(data, creditNote.invoiceId);
              return (
                <tr
                  key={creditNote.id}
                  className="border-t border-line align-top"
                  data-cancelled-credit-note={creditNote.id}
                >
                  <td className="py-3 pr-3 font-semibold text-ink">{creditNote.cancellationNumber || "-"}</td>
                  <td className="py-3 pr-3">
                    {creditNote.cancellationDate ? formatDate(creditNote.cancellationDate) : "-"}
                  </td>
                  <td className="whitespace-nowrap py-3 pr-3">{creditNote.creditNoteNumber}</td>
                  <td className="py-3 pr-3">{invoice?.invoiceNumber || "Rechnung fehlt"}</td>
                  <td className="py-3 pr-3">{customerOf(invoice)?.companyName || "Kunde fehlt"}</td>
                  <td className="py-3 pr-3 tabular-nums">-{formatEuro(creditNoteListGross(creditNote, invoice))}</td>
                  <td className="py-3 pr-3">{creditNote.cancellationReason}</td>
                  <td className="py-3">
                    <CancellationActions
                      onPreview={() => previewCreditNoteCancellation(creditNote)}
                      onPdf={() => void saveCreditNoteCancellationPdf(creditContext, creditNote)}
                      onHistory={() => setHistory({ label: "E-Gutschrift", creditNote })}
                    />
                  </td>
                </tr>
              );
            }}
          />
        </div>
      ) : null}
      {history ? (
        <AuditHistoryDialog
          documentLabel={history.label}
          documentNumber={
            history.label === "Rechnung" ? history.invoice.invoiceNumber : history.creditNote.creditNoteNumber
          }
          entries={
            history.label === "Rechnung"
              ? invoiceAuditHistory(data, history.invoice.id)
              : creditNoteAuditHistory(data, history.creditNote.id)
          }
          onClose={() => setHistory(null)}
        />
      ) : null}
    </SectionCard>
  );
});
