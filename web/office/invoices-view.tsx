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
import { LaterParts } from "../ui/later-parts";
import { SectionCard } from "../ui/panels";
import { periodLabelOr } from "./module-labels";
import { useInvoiceOutputs } from "./use-invoice-outputs";
import type { InvoicesViewProps } from "./view-props";

// The invoices of the active month: list with search, editor, outputs with finalisation on
// the first successful output, marks, deletion of drafts, history, credit notes and
// cancellations.

export function InvoicesView({ data, setData, notify, sender, activePeriod, businessId, refunded }: InvoicesViewProps) {
  const standardRate = issuerTaxProfile(sender).standardRate;
  // The invoice the editor was opened with; the editor keeps the draft being typed.
  const [editor, setEditor] = useState<{ invoice: Invoice; mode: "new" | "edit"; key: number } | null>(null);
  const openEditor = (invoice: Invoice, mode: "new" | "edit") =>
    setEditor((current) => ({ invoice, mode, key: (current?.key ?? 0) + 1 }));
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
    onFinalized: () => setPreview(null),
  });

  const openNewInvoice = () =>
    openEditor(
      // A new invoice starts without a customer: the same fields and Tab order each time.
      createDraftInvoice(null, defaultDocumentDate(activePeriod), undefined, standardRate),
      "new",
    );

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
      openEditor(invoice, "edit");
    },
    output: outputs.requestOutput,
    preview: (invoice) => openInvoicePreview(invoice),
    remove: setDeleteTarget,
    history: setHistoryTarget,
    mark: (invoice, status) => {
      const from = status === "sent" ? "finalized" : "sent";
      if (invoice.status !== from) return;
      setData((current) => setInvoiceStatus(current, invoice.id, status));
    },
    cancel: (invoice) =>
      setCancellation({ invoiceId: invoice.id, cancellationDate: defaultDocumentDate(activePeriod), reason: "" }),
  };

  const saveFromEditor = (mode: "new" | "edit", invoice: Invoice, newCustomer: Customer | null) => {
    const result = saveEditorInvoice(data, invoice, mode, newCustomer);
    setEditor(null);
    notify(result.message);
    if (result.kind === "locked") return;
    setData((current) => {
      const next = saveEditorInvoice(current, invoice, mode, newCustomer);
      return next.kind === "saved" ? next.data : current;
    });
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

      <LaterParts>
        <CreditNotesSection
          data={data}
          setData={setData}
          notify={notify}
          sender={sender}
          activePeriod={activePeriod}
          services={documentServices}
          openPreview={setPreview}
          refunded={refunded}
        />
        <CancellationsSection
          data={data}
          notify={notify}
          sender={sender}
          activePeriod={activePeriod}
          services={documentServices}
          openPreview={setPreview}
        />
      </LaterParts>

      {editor ? (
        <InvoiceEditor
          key={editor.key}
          initial={editor.invoice}
          customers={data.customers}
          mode={editor.mode}
          onPreview={(invoice, customer) => openInvoicePreview(invoice, customer, false)}
          onSave={(invoice, newCustomer) => saveFromEditor(editor.mode, invoice, newCustomer)}
          onClose={() => setEditor(null)}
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
