import { History, Lock, Mail, Pencil, Plus, Ban, Trash2 } from "lucide-react";
import { useCallback, useMemo, useRef, useState } from "react";
import { formatDate, formatEuro } from "../accounting/money";
import { readMailTemplate, saveMailTemplate } from "../documents/mail-drafts";
import { renderInvoiceHtml } from "../documents/print-views";
import { AuditHistoryDialog } from "./audit-history-dialog";
import { invoiceAuditHistory } from "../invoicing/audit-history";
import { defaultDocumentDate } from "../invoicing/document-dates";
import { deleteInvoice, invoiceDeletionRefusal, setInvoiceStatus, upsertInvoice } from "../invoicing/operations";
import { readStoredInvoicingData, saveInvoicingData } from "../invoicing/store";
import { createDraftInvoice, customersById, type Customer, type Invoice } from "../invoicing/records";
import { isIssuedInvoice } from "../invoicing/statuses";
import { effectiveInvoiceStatus, invoiceDueDate, invoiceTotals } from "../invoicing/totals";
import { CancellationsSection, InvoiceCancellationDialog, type CancellationForm } from "./cancellations-section";
import { CreditNotesSection } from "./credit-notes-section";
import { ConfirmDeleteDialog } from "./customers-view";
import { documentServices } from "./document-services";
import { InvoiceEditor } from "./invoice-editor";
import { saveEditorInvoice } from "./invoice-editor-model";
import { invoicesWithHistory, listedInvoices, shownInvoices } from "./invoices-model";
import {
  finalizeOnOutput,
  runFinalizingOutput,
  runInvoiceOutput,
  type InvoiceOutputAction,
  type OutputContext,
} from "./invoice-outputs";
import { DocumentPreviewDialog, InvoiceMailTemplateDialog, type DocumentPreview } from "./quotes-dialogs";
import { buttonClass, markButtonClass } from "../ui/buttons";
import { InvoiceStatusBadge } from "./module-pieces";
import { ModalFrame } from "../ui/modal";
import { SectionCard } from "../ui/panels";
import { useRowWindow } from "../ui/row-window";
import { periodLabelOr } from "./module-labels";
import type { InvoicesViewProps } from "./view-props";

// The invoices of the active month: list with search, editor, outputs with finalisation on
// the first successful output, marks, deletion of drafts, history, credit notes and
// cancellations.

interface PendingOutput {
  invoiceId: string;
  action: InvoiceOutputAction;
}

const confirmLabels: Record<InvoiceOutputAction, string> = {
  email: "E-Mail vorbereiten",
  xml: "XML erzeugen",
  pdf: "PDF erzeugen",
};

function finalizedNotice(action: InvoiceOutputAction, number: string): string {
  if (action === "email")
    return `Rechnung ${number} wurde finalisiert und gesperrt. E-Mail wird geöffnet; die gespeicherte E-Rechnung bitte anhängen.`;
  if (action === "xml") return `Rechnung ${number} wurde finalisiert und als XML gespeichert.`;
  return `Rechnung ${number} wurde finalisiert, gespeichert und gesperrt.`;
}

export function FinalizeDialog({
  invoice,
  action,
  busy,
  onCancel,
  onConfirm,
}: {
  invoice: Invoice;
  action: InvoiceOutputAction;
  busy: boolean;
  onCancel: () => void;
  onConfirm: () => void;
}) {
  return (
    <ModalFrame labelledBy="finalize-dialog-title" onClose={onCancel} busy={busy} size="sm">
      <p className="text-xs font-bold uppercase tracking-wide text-basil">Rechnung finalisieren</p>
      <h2 id="finalize-dialog-title" className="mt-1 text-lg font-semibold text-ink">
        {invoice.invoiceNumber} endgültig ausgeben?
      </h2>
      <p className="mt-2 text-sm text-slate-600">
        ZANTOR vergibt jetzt die nächste endgültige Rechnungsnummer. Danach kann diese Rechnung nicht mehr bearbeitet
        oder gelöscht werden.
      </p>
      <div className="mt-5 flex justify-end gap-2">
        <button type="button" className={buttonClass.secondary} onClick={onCancel} disabled={busy}>
          Abbrechen
        </button>
        <button type="button" className={buttonClass.primary} onClick={onConfirm} disabled={busy}>
          {busy ? "Wird erzeugt ..." : confirmLabels[action]}
        </button>
      </div>
    </ModalFrame>
  );
}

export function InvoicesView({ data, setData, notify, sender, activePeriod, businessId }: InvoicesViewProps) {
  const firstCustomer = data.customers[0] ?? null;
  const [editorInvoice, setEditorInvoice] = useState<Invoice>(() =>
    createDraftInvoice(firstCustomer, defaultDocumentDate(activePeriod)),
  );
  const [editorOpen, setEditorOpen] = useState(false);
  const [editorMode, setEditorMode] = useState<"new" | "edit">("new");
  const [preview, setPreview] = useState<DocumentPreview | null>(null);
  const [mailTemplate, setMailTemplate] = useState(() => readMailTemplate(window.localStorage, "invoice"));
  const [mailDialogOpen, setMailDialogOpen] = useState(false);
  const [search, setSearch] = useState("");
  const [pending, setPending] = useState<PendingOutput | null>(null);
  const [busy, setBusy] = useState(false);
  const busyRef = useRef(false);
  const [deleteTarget, setDeleteTarget] = useState<Invoice | null>(null);
  const [historyTarget, setHistoryTarget] = useState<Invoice | null>(null);
  const [cancellation, setCancellation] = useState<CancellationForm | null>(null);

  const context: OutputContext = useMemo(() => ({ services: documentServices, sender, notify }), [sender, notify]);
  const customerIndex = customersById(data.customers);
  const customerOf = useCallback(
    (invoice: Pick<Invoice, "customerId">): Customer | null => customerIndex.get(invoice.customerId) ?? null,
    [customerIndex],
  );
  const withHistory = invoicesWithHistory(data);

  const listed = useMemo(() => listedInvoices(data, activePeriod), [data, activePeriod]);
  const shown = useMemo(() => shownInvoices(data, activePeriod, search), [data, activePeriod, search]);
  const rowWindow = useRowWindow(shown.length);
  const periodLabel = periodLabelOr(activePeriod, "den aktiven Monat");
  const monthLabel = periodLabelOr(activePeriod, "diesem Monat");
  const now = new Date();

  const replaceEditorCopy = (invoice: Invoice) => {
    setEditorInvoice((current) => (current.id === invoice.id ? invoice : current));
  };

  const openNewInvoice = () => {
    setEditorInvoice(createDraftInvoice(data.customers[0] ?? null, defaultDocumentDate(activePeriod)));
    setEditorMode("new");
    setEditorOpen(true);
  };

  const editInvoice = (invoice: Invoice) => {
    if (invoice.status !== "draft") {
      notify(`Rechnung ${invoice.invoiceNumber} ist nach der endgültigen Ausgabe gesperrt.`);
      return;
    }
    setEditorInvoice(invoice);
    setEditorMode("edit");
    setEditorOpen(true);
  };

  const requestInvoiceOutput = (invoice: Invoice, action: InvoiceOutputAction) => {
    const stored = data.invoices.find((entry) => entry.id === invoice.id);
    const current = stored ?? invoice;
    if (current.status !== "draft") {
      void runInvoiceOutput(context, action, current, customerOf(current), mailTemplate);
      return;
    }
    if (stored) {
      setPending({ invoiceId: stored.id, action });
      return;
    }
    notify("Rechnungsentwurf bitte zuerst speichern.");
  };

  const confirmFinalization = async () => {
    if (!pending || busyRef.current) return;
    const { invoiceId, action } = pending;
    const stored = data.invoices.find((entry) => entry.id === invoiceId);
    if (!stored || stored.status !== "draft") setPending(null);
    busyRef.current = true;
    setBusy(true);
    try {
      const run = stored?.status === "draft" ? runFinalizingOutput : runInvoiceOutput;
      // The number comes from the store as it is now: another tab may have issued invoices.
      const storedInvoices = () => readStoredInvoicingData(window.localStorage, businessId)?.invoices ?? null;
      const outcome = await finalizeOnOutput(
        data.invoices,
        invoiceId,
        (invoice) => run(context, action, invoice, customerOf(invoice), mailTemplate),
        undefined,
        storedInvoices,
      );
      if (outcome.kind === "missing") notify("Rechnungsentwurf wurde nicht gefunden.");
      if (outcome.kind === "issued") {
        setPending(null);
        const latest = readStoredInvoicingData(window.localStorage, businessId);
        if (latest) setData(latest);
      }
      if (outcome.kind !== "finalized") return;
      const finalized = outcome.invoice;
      // Written onto the stored state at once, so that what another tab stored stays.
      const latest = readStoredInvoicingData(window.localStorage, businessId);
      if (latest?.invoices.some((entry) => entry.id === finalized.id)) {
        const next = upsertInvoice(latest, finalized);
        try {
          saveInvoicingData(window.localStorage, next, businessId);
        } catch (error) {
          notify(error instanceof Error ? error.message : String(error));
          return;
        }
        setData(next);
      } else {
        setData((current) => upsertInvoice(current, finalized));
      }
      replaceEditorCopy(finalized);
      setPreview(null);
      setPending(null);
      notify(finalizedNotice(action, finalized.invoiceNumber));
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  };

  const markInvoice = (invoice: Invoice, status: "sent" | "paid") => {
    const from = status === "sent" ? "finalized" : "sent";
    if (invoice.status !== from) return;
    setData((current) => setInvoiceStatus(current, invoice.id, status));
    setEditorInvoice((current) => (current.id === invoice.id ? { ...current, status } : current));
  };

  const confirmDelete = () => {
    const target = deleteTarget;
    setDeleteTarget(null);
    if (!target) return;
    const refusal = invoiceDeletionRefusal(data, target.id);
    if (refusal) {
      notify(refusal);
      return;
    }
    setData((current) => deleteInvoice(current, target.id));
    setEditorInvoice((current) =>
      current.id === target.id
        ? createDraftInvoice(data.customers[0] ?? null, defaultDocumentDate(activePeriod))
        : current,
    );
    notify(`Rechnung ${target.invoiceNumber} wurde gelöscht.`);
  };

  const openInvoicePreview = (invoice: Invoice, customer?: Customer | null, withActions = true) => {
    const buyer = customer === undefined ? customerOf(invoice) : customer;
    const draft = invoice.status === "draft";
    setPreview({
      title: draft ? `Rechnungsentwurf ${invoice.invoiceNumber}` : `Rechnung ${invoice.invoiceNumber}`,
      html: renderInvoiceHtml(invoice, buyer, sender, draft ? { mode: "draft" } : {}),
      onPrint: withActions ? () => requestInvoiceOutput(invoice, "pdf") : undefined,
      onMail: withActions ? () => requestInvoiceOutput(invoice, "email") : undefined,
    });
  };

  const saveFromEditor = (newCustomer: Customer | null) => {
    const result = saveEditorInvoice(data, editorInvoice, editorMode, newCustomer);
    if (result.kind === "locked") {
      notify(result.message);
      setEditorOpen(false);
      return;
    }
    setData((current) => {
      const next = saveEditorInvoice(current, editorInvoice, editorMode, newCustomer);
      return next.kind === "saved" ? next.data : current;
    });
    setEditorInvoice(result.invoice);
    notify(result.message);
    setEditorOpen(false);
  };

  const saveTemplate = (text: string) => {
    const stored = saveMailTemplate(window.localStorage, "invoice", text);
    setMailTemplate(stored);
    setMailDialogOpen(false);
    notify("E-Mail-Text für Rechnungen gespeichert.");
  };

  const pendingInvoice = pending ? data.invoices.find((entry) => entry.id === pending.invoiceId) : undefined;

  return (
    <div className="space-y-5">
      <SectionCard
        title="Rechnungsliste"
        description={`Rechnungen für ${periodLabel} anlegen, bearbeiten, versenden und als bezahlt markieren.`}
        actions={
          <>
            <button type="button" className={buttonClass.secondary} onClick={() => setMailDialogOpen(true)}>
              <Mail className="h-4 w-4" aria-hidden="true" />
              E-Mail-Text
            </button>
            <button type="button" className={buttonClass.primary} onClick={openNewInvoice}>
              <Plus className="h-4 w-4" aria-hidden="true" />
              Neue Rechnung
            </button>
          </>
        }
      >
        <label className="block text-xs font-semibold text-slate-600">
          Rechnungen suchen
          <input
            type="search"
            className="apple-input mt-1 w-full rounded-xl border px-3 py-2 text-sm font-normal text-ink"
            placeholder="Rechnungsnummer, Kunde, Betrag oder Datum suchen..."
            value={search}
            onChange={(event) => setSearch(event.target.value)}
          />
        </label>
        {search.trim() ? (
          <p className="mt-2 text-sm text-slate-600" data-search-count>
            {shown.length} von {listed.length} Rechnungen in {monthLabel} gefunden.
          </p>
        ) : null}
        <div className="mt-4 overflow-x-auto">
          <table className="w-full min-w-[56rem] text-left text-sm" data-invoice-table>
            <thead className="text-xs uppercase tracking-wide text-slate-500">
              <tr>
                <th className="py-2 pr-3">Nr.</th>
                <th className="py-2 pr-3">Kunde</th>
                <th className="py-2 pr-3">Datum</th>
                <th className="py-2 pr-3">Fällig</th>
                <th className="py-2 pr-3">Betrag</th>
                <th className="py-2 pr-3">Status</th>
                <th className="py-2">Aktion</th>
              </tr>
            </thead>
            <tbody>
              {shown.length === 0 ? (
                <tr className="border-t border-line">
                  <td colSpan={7} className="py-4 text-center text-slate-500">
                    {listed.length === 0
                      ? `Keine Rechnungen in ${monthLabel}.`
                      : "Keine Rechnung passt zu dieser Suche."}
                  </td>
                </tr>
              ) : (
                <>
                  {rowWindow.above}
                  {shown.slice(rowWindow.from, rowWindow.to).map((invoice) => {
                    const customer = customerOf(invoice);
                    const status = effectiveInvoiceStatus(invoice, now);
                    const draft = invoice.status === "draft";
                    const hasHistory = withHistory.has(invoice.id);
                    const sentMarked = status === "sent" || status === "overdue";
                    // The row's number describes its buttons, so each is read with the invoice it acts on.
                    const rowId = `invoice-row-${invoice.id}`;
                    return (
                      <tr key={invoice.id} className="border-t border-line align-top" data-invoice-row={invoice.id}>
                        <td id={rowId} className="whitespace-nowrap py-3 pr-3 font-semibold text-ink">
                          {invoice.invoiceNumber}
                        </td>
                        <td className="py-3 pr-3">
                          <span>{customer ? customer.companyName : "Unbekannt"}</span>
                          {invoice.note?.trim() ? (
                            <span className="block text-xs text-slate-500">Interne Notiz: {invoice.note}</span>
                          ) : null}
                        </td>
                        <td className="py-3 pr-3">{formatDate(invoice.invoiceDate)}</td>
                        <td className="py-3 pr-3">{formatDate(invoiceDueDate(invoice))}</td>
                        <td className="py-3 pr-3 tabular-nums">{formatEuro(invoiceTotals(invoice.items).gross)}</td>
                        <td className="py-3 pr-3">
                          <InvoiceStatusBadge status={status} />
                        </td>
                        <td className="py-3">
                          <div className="flex flex-wrap items-center gap-1.5">
                            {draft ? (
                              <button
                                type="button"
                                className={buttonClass.icon}
                                title="Bearbeiten"
                                aria-label={`Rechnung ${invoice.invoiceNumber} bearbeiten`}
                                onClick={() => editInvoice(invoice)}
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
                            <button
                              type="button"
                              aria-describedby={rowId}
                              className={buttonClass.small}
                              onClick={() => requestInvoiceOutput(invoice, "pdf")}
                            >
                              PDF
                            </button>
                            <button
                              type="button"
                              aria-describedby={rowId}
                              className={buttonClass.small}
                              onClick={() => openInvoicePreview(invoice)}
                            >
                              Vorschau
                            </button>
                            <button
                              type="button"
                              aria-describedby={rowId}
                              className={buttonClass.small}
                              onClick={() => requestInvoiceOutput(invoice, "email")}
                            >
                              E-Mail
                            </button>
                            {draft ? (
                              <button
                                type="button"
                                className={buttonClass.icon}
                                title="Rechnung löschen"
                                aria-label={`Rechnung ${invoice.invoiceNumber} löschen`}
                                onClick={() => setDeleteTarget(invoice)}
                              >
                                <Trash2 className="h-3.5 w-3.5 text-tomato" aria-hidden="true" />
                              </button>
                            ) : null}
                            {hasHistory ? (
                              <button
                                type="button"
                                aria-describedby={rowId}
                                className={buttonClass.small}
                                onClick={() => setHistoryTarget(invoice)}
                              >
                                <History className="h-3.5 w-3.5" aria-hidden="true" />
                                Änderungsverlauf
                              </button>
                            ) : null}
                          </div>
                          <div className="mt-1.5 flex flex-wrap items-center gap-1.5">
                            <button
                              type="button"
                              aria-describedby={rowId}
                              className={buttonClass.small}
                              onClick={() => requestInvoiceOutput(invoice, "xml")}
                            >
                              XML
                            </button>
                            <button
                              aria-describedby={rowId}
                              type="button"
                              className={markButtonClass(sentMarked)}
                              aria-pressed={sentMarked}
                              disabled={invoice.status !== "finalized"}
                              onClick={() => markInvoice(invoice, "sent")}
                            >
                              Versendet
                            </button>
                            <button
                              aria-describedby={rowId}
                              type="button"
                              className={markButtonClass(status === "paid", "basil")}
                              aria-pressed={status === "paid"}
                              disabled={invoice.status !== "sent"}
                              onClick={() => markInvoice(invoice, "paid")}
                            >
                              Bezahlt
                            </button>
                            {isIssuedInvoice(invoice) ? (
                              <button
                                type="button"
                                className={buttonClass.icon}
                                title="Stornoanfrage"
                                aria-label={`Stornoanfrage zu Rechnung ${invoice.invoiceNumber}`}
                                onClick={() =>
                                  setCancellation({
                                    invoiceId: invoice.id,
                                    cancellationDate: defaultDocumentDate(activePeriod),
                                    reason: "",
                                  })
                                }
                              >
                                <Ban className="h-3.5 w-3.5 text-tomato" aria-hidden="true" />
                              </button>
                            ) : null}
                          </div>
                        </td>
                      </tr>
                    );
                  })}
                  {rowWindow.below}
                </>
              )}
            </tbody>
          </table>
        </div>
      </SectionCard>

      <CreditNotesSection
        data={data}
        setData={setData}
        notify={notify}
        sender={sender}
        activePeriod={activePeriod}
        services={documentServices}
        openPreview={setPreview}
      />
      <CancellationsSection
        data={data}
        notify={notify}
        sender={sender}
        activePeriod={activePeriod}
        services={documentServices}
        openPreview={setPreview}
      />

      {editorOpen ? (
        <InvoiceEditor
          invoice={editorInvoice}
          customers={data.customers}
          mode={editorMode}
          onChange={setEditorInvoice}
          onPreview={(invoice, customer) => openInvoicePreview(invoice, customer, false)}
          onSave={saveFromEditor}
          onClose={() => setEditorOpen(false)}
        />
      ) : null}
      {preview ? <DocumentPreviewDialog preview={preview} onClose={() => setPreview(null)} /> : null}
      {pending && pendingInvoice ? (
        <FinalizeDialog
          invoice={pendingInvoice}
          action={pending.action}
          busy={busy}
          onCancel={() => {
            if (!busyRef.current) setPending(null);
          }}
          onConfirm={() => void confirmFinalization()}
        />
      ) : null}
      {deleteTarget ? (
        <ConfirmDeleteDialog
          eyebrow="Rechnung löschen"
          title={`Rechnung ${deleteTarget.invoiceNumber} wirklich löschen?`}
          description="Die Rechnung wird aus der Liste entfernt. Zugeordnete Zahlungen oder Umsätze bleiben unverändert."
          onClose={() => setDeleteTarget(null)}
          onConfirm={confirmDelete}
        />
      ) : null}
      {historyTarget ? (
        <AuditHistoryDialog
          documentLabel="Rechnung"
          documentNumber={historyTarget.invoiceNumber}
          entries={invoiceAuditHistory(data, historyTarget.id)}
          onClose={() => setHistoryTarget(null)}
        />
      ) : null}
      {cancellation ? (
        <InvoiceCancellationDialog
          form={cancellation}
          data={data}
          sender={sender}
          onChange={setCancellation}
          onClose={() => setCancellation(null)}
          onConfirmed={() => {
            setCancellation(null);
            setPreview(null);
          }}
          setData={setData}
          notify={notify}
        />
      ) : null}
      {mailDialogOpen ? (
        <InvoiceMailTemplateDialog
          template={mailTemplate}
          onClose={() => setMailDialogOpen(false)}
          onSave={saveTemplate}
        />
      ) : null}
    </div>
  );
}
