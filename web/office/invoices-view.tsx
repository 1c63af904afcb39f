import { ListActions } from "./module-pieces";
import { useCallback, useMemo, useState } from "react";
import { readMailTemplate, saveMailTemplate } from "../documents/mail-drafts";
import { renderInvoiceHtml } from "../documents/print-views";
import { AuditHistoryDialog } from "./audit-history-dialog";
import { invoiceAuditHistory } from "../invoicing/audit-history";
import { issuerTaxProfile } from "../invoicing/countries";
import { defaultDocumentDate } from "../invoicing/document-dates";
import { deleteInvoice, invoiceDeletionRefusal, setInvoiceStatus } from "../invoicing/operations";
import { createDraftInvoice, customersById, type Customer, type Invoice } from "../invoicing/records";
import { CancellationsSection, InvoiceCancellationDialog, type CancellationForm } from "./cancellations-section";
import { CreditNotesSection } from "./credit-notes-section";
import { ConfirmDeleteDialog } from "./customers-view";
import { documentServices } from "./document-services";
import { InvoiceEditor } from "./invoice-editor";
import { saveEditorInvoice } from "./invoice-editor-model";
import { FinalizeDialog } from "./invoice-finalize-dialog";
import { InvoiceList, type InvoiceRowActions } from "./invoice-list";
import type { OutputContext } from "./invoice-outputs";
import { invoicesWithHistory, listedInvoices, shownInvoices } from "./invoices-model";
import { DocumentPreviewDialog, InvoiceMailTemplateDialog, type DocumentPreview } from "./quotes-dialogs";
import { SectionCard } from "../ui/panels";
import { periodLabelOr } from "./module-labels";
import { useInvoiceOutputs } from "./use-invoice-outputs";
import type { InvoicesViewProps } from "./view-props";

// The invoices of the active month: list with search, editor, outputs with finalisation on
// the first successful output, marks, deletion of drafts, history, credit notes and
// cancellations.

export function InvoicesView({ data, setData, notify, sender, activePeriod, businessId }: InvoicesViewProps) {
  const standardRate = issuerTaxProfile(sender).standardRate;
  // A new invoice starts without a customer: the same fields and Tab order each time, whoever was chosen last.
  const newDraft = () => createDraftInvoice(null, defaultDocumentDate(activePeriod), undefined, standardRate);
  const [editorInvoice, setEditorInvoice] = useState<Invoice>(newDraft);
  const [editorOpen, setEditorOpen] = useState(false);
  const [editorMode, setEditorMode] = useState<"new" | "edit">("new");
  const [preview, setPreview] = useState<DocumentPreview | null>(null);
  const [mailTemplate, setMailTemplate] = useState(() => readMailTemplate(window.localStorage, "invoice"));
  const [mailDialogOpen, setMailDialogOpen] = useState(false);
  const [search, setSearch] = useState("");
  const [deleteTarget, setDeleteTarget] = useState<Invoice | null>(null);
  const [historyTarget, setHistoryTarget] = useState<Invoice | null>(null);
  const [cancellation, setCancellation] = useState<CancellationForm | null>(null);

  const context: OutputContext = useMemo(() => ({ services: documentServices, sender, notify }), [sender, notify]);
  const customerIndex = customersById(data.customers);
  const customerOf = useCallback(
    (invoice: Pick<Invoice, "customerId">): Customer | null => customerIndex.get(invoice.customerId) ?? null,
    [customerIndex],
  );

  const listed = useMemo(() => listedInvoices(data, activePeriod), [data, activePeriod]);
  const shown = useMemo(() => shownInvoices(data, activePeriod, search), [data, activePeriod, search]);
  const periodLabel = periodLabelOr(activePeriod, "den aktiven Monat");
  const monthLabel = periodLabelOr(activePeriod, "diesem Monat");

  const outputs = useInvoiceOutputs({
    data,
    setData,
    context,
    customerOf,
    mailTemplate,
    businessId,
    onFinalized: (finalized) => {
      setEditorInvoice((current) => (current.id === finalized.id ? finalized : current));
      setPreview(null);
    },
  });

  const openNewInvoice = () => {
    setEditorInvoice(newDraft());
    setEditorMode("new");
    setEditorOpen(true);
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
    setEditorInvoice((current) => (current.id === target.id ? newDraft() : current));
    notify(`Rechnung ${target.invoiceNumber} wurde gelöscht.`);
  };

  const openInvoicePreview = (invoice: Invoice, customer?: Customer | null, withActions = true) => {
    const buyer = customer === undefined ? customerOf(invoice) : customer;
    const draft = invoice.status === "draft";
    setPreview({
      title: draft ? `Rechnungsentwurf ${invoice.invoiceNumber}` : `Rechnung ${invoice.invoiceNumber}`,
      html: renderInvoiceHtml(invoice, buyer, sender, draft ? { mode: "draft" } : {}),
      onPrint: withActions ? () => outputs.requestOutput(invoice, "pdf") : undefined,
      onMail: withActions ? () => outputs.requestOutput(invoice, "email") : undefined,
    });
  };

  const rowActions: InvoiceRowActions = {
    edit: (invoice) => {
      if (invoice.status !== "draft") {
        notify(`Rechnung ${invoice.invoiceNumber} ist nach der endgültigen Ausgabe gesperrt.`);
        return;
      }
      setEditorInvoice(invoice);
      setEditorMode("edit");
      setEditorOpen(true);
    },
    output: outputs.requestOutput,
    preview: (invoice) => openInvoicePreview(invoice),
    remove: setDeleteTarget,
    history: setHistoryTarget,
    mark: (invoice, status) => {
      const from = status === "sent" ? "finalized" : "sent";
      if (invoice.status !== from) return;
      setData((current) => setInvoiceStatus(current, invoice.id, status));
      setEditorInvoice((current) => (current.id === invoice.id ? { ...current, status } : current));
    },
    cancel: (invoice) =>
      setCancellation({ invoiceId: invoice.id, cancellationDate: defaultDocumentDate(activePeriod), reason: "" }),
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

  return (
    <div className="space-y-5">
      <SectionCard
        title="Rechnungsliste"
        description={`Rechnungen für ${periodLabel} anlegen, bearbeiten, versenden und als bezahlt markieren.`}
        actions={
          <ListActions newLabel="Neue Rechnung" onMailText={() => setMailDialogOpen(true)} onNew={openNewInvoice} />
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
        <InvoiceList
          shown={shown}
          emptyText={
            listed.length === 0 ? `Keine Rechnungen in ${monthLabel}.` : "Keine Rechnung passt zu dieser Suche."
          }
          customerOf={customerOf}
          withHistory={invoicesWithHistory(data)}
          actions={rowActions}
        />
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
          issuer={sender}
        />
      ) : null}
      {preview ? <DocumentPreviewDialog preview={preview} onClose={() => setPreview(null)} /> : null}
      {outputs.pending ? (
        <FinalizeDialog
          invoice={outputs.pending.invoice}
          action={outputs.pending.action}
          busy={outputs.busy}
          refusal={outputs.pending.refusal}
          onCancel={outputs.cancelPending}
          onConfirm={() => void outputs.confirmFinalization()}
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
          context={context}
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
