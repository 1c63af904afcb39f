import { Plus } from "lucide-react";
import { memo, useMemo, useState } from "react";
import { renderCreditNoteHtml } from "../documents/print-views";
import { AuditHistoryDialog } from "./audit-history-dialog";
import { creditNoteAuditHistory } from "../invoicing/audit-history";
import {
  cancellationBeforeDocumentMessage,
  invalidCancellationDateMessage,
  isIsoCalendarDate,
} from "../invoicing/document-dates";
import type { CreditNote } from "../invoicing/records";
import { creditNoteStatus } from "../invoicing/statuses";
import type { SectionProps } from "./cancellations-section";
import {
  creditNoteCancellationRefusal,
  creditNoteIssueRefusal,
  draftInvoiceRefusal,
  mailCreditNote,
  saveCreditNotePdf,
  type CreditNoteOutputContext,
  type CreditNoteRecord,
} from "./credit-note-outputs";
import {
  CreditNoteCancellationDialog,
  CreditNoteDialog,
  type CancelForm,
  type DialogState,
} from "./credit-note-dialogs";
import { CreditNoteRow } from "./credit-note-row";
import {
  cancelStoredCreditNote,
  creditableInvoices,
  creditNoteCancellationDefaultDate,
  creditNoteInvoice,
  deleteCreditNoteDraft,
  findInvoice,
  newCreditNote,
  openCreditNotes,
  recordCreditNoteFinalized,
  recordCreditNoteSent,
  saveCreditNote,
} from "./credit-notes-model";
import { buttonClass } from "../ui/buttons";
import { DataTable } from "../ui/data-table";
import { useRowWindow } from "../ui/row-window";
import { ConfirmDialog } from "../ui/confirm-dialog";
import { SectionCard } from "../ui/panels";
import { periodLabelOr } from "./module-labels";

// The e-credit notes of the month: list, dialog with invoice picker, outputs, marks,
// deletion of drafts and cancellation of issued credit notes.

/** Rendered again when its props change, not on keys typed into the view's search or editor. */
export const CreditNotesSection = memo(function CreditNotesSection({
  data,
  setData,
  notify,
  sender,
  activePeriod,
  services,
  openPreview,
  refunded,
}: SectionProps & { refunded?: ReadonlySet<string> }) {
  const rows = useMemo(() => openCreditNotes(data, activePeriod), [data, activePeriod]);
  const rowWindow = useRowWindow(rows.length);
  const [dialog, setDialog] = useState<DialogState | null>(null);
  const [deleteTarget, setDeleteTarget] = useState<CreditNote | null>(null);
  const [cancelForm, setCancelForm] = useState<CancelForm | null>(null);
  const [history, setHistory] = useState<CreditNote | null>(null);
  const periodLabel = periodLabelOr(activePeriod, "den aktiven Monat");

  const record = (creditNoteId: string, step: CreditNoteRecord) => {
    const timestamp = new Date().toISOString();
    setData((current) =>
      step === "finalized"
        ? recordCreditNoteFinalized(current, creditNoteId, timestamp)
        : recordCreditNoteSent(current, creditNoteId, timestamp),
    );
  };
  const context: CreditNoteOutputContext = { services, sender, notify, data, record };

  // Marking sent issues the credit note, which needs the final number of its invoice.
  const markSent = async (creditNote: CreditNote) => {
    const invoice = findInvoice(data, creditNote.invoiceId);
    if (invoice && draftInvoiceRefusal(context, invoice)) return;
    if (await creditNoteIssueRefusal(context, creditNote)) return;
    record(creditNote.id, "sent");
  };

  const openNew = () => {
    const invoice = creditableInvoices(data, activePeriod)[0];
    if (!invoice) {
      notify(`Bitte zuerst eine Rechnung für ${periodLabel} erstellen. Danach kann eine E-Gutschrift angelegt werden.`);
      return;
    }
    setDialog({ creditNote: newCreditNote(data, invoice, activePeriod), mode: "new", pickerOpen: true, search: "" });
  };

  const openEdit = (creditNote: CreditNote) => {
    if (creditNoteStatus(creditNote) !== "draft") {
      notify(`E-Gutschrift ${creditNote.creditNoteNumber} ist nach der endgültigen Ausgabe gesperrt.`);
      return;
    }
    setDialog({ creditNote, mode: "edit", pickerOpen: false, search: "" });
  };

  const save = (creditNote: CreditNote) => {
    const timestamp = new Date().toISOString();
    const result = saveCreditNote(data, creditNote, activePeriod, timestamp);
    if (result.kind === "missing-invoice") {
      notify(result.message);
      return;
    }
    setDialog(null);
    notify(result.message);
    if (result.kind === "locked") return;
    setData((current) => {
      const again = saveCreditNote(current, creditNote, activePeriod, timestamp);
      return again.kind === "saved" ? again.data : current;
    });
  };

  const confirmDelete = () => {
    const target = deleteTarget;
    setDeleteTarget(null);
    if (!target) return;
    const timestamp = new Date().toISOString();
    const result = deleteCreditNoteDraft(data, target.id, timestamp);
    notify(result.message);
    if (result.data === data) return;
    setData((current) => deleteCreditNoteDraft(current, target.id, timestamp).data);
  };

  const confirmCancel = async () => {
    const form = cancelForm;
    if (!form) return;
    const timestamp = new Date().toISOString();
    const result = cancelStoredCreditNote(data, form.creditNoteId, form.cancellationDate, form.reason, timestamp);
    if (!result) {
      const noteDate = data.creditNotes.find((note) => note.id === form.creditNoteId)?.issueDate;
      if (!form.reason.trim()) notify("Bitte einen Stornogrund angeben.");
      else if (!isIsoCalendarDate(form.cancellationDate)) notify(invalidCancellationDateMessage);
      else if (noteDate && isIsoCalendarDate(noteDate) && form.cancellationDate < noteDate)
        notify(cancellationBeforeDocumentMessage("E-Gutschrift", noteDate));
      else notify("E-Gutschrift konnte nicht storniert werden.");
      return;
    }
    // The cancellation is stored only when its document can be produced.
    if (await creditNoteCancellationRefusal(context, result.data, form.creditNoteId)) return;
    setData(
      (current) =>
        cancelStoredCreditNote(current, form.creditNoteId, form.cancellationDate, form.reason, timestamp)?.data ??
        current,
    );
    setCancelForm(null);
    notify(`E-Gutschrift wurde mit ${result.cancellationNumber} storniert.`);
  };

  const preview = (creditNote: CreditNote) => {
    const invoice = findInvoice(data, creditNote.invoiceId);
    if (!invoice) {
      notify("Ausgangsrechnung zur Gutschrift wurde nicht gefunden.");
      return;
    }
    const customer = data.customers.find((entry) => entry.id === invoice.customerId) ?? null;
    const date = creditNote.issueDate || invoice.invoiceDate;
    openPreview({
      title: `E-Gutschrift ${creditNote.creditNoteNumber}`,
      html: renderCreditNoteHtml(
        creditNoteInvoice(invoice, creditNote.draft),
        customer,
        sender,
        creditNote.creditNoteNumber,
        {
          mode: "hybrid-credit-note",
          issueDate: date,
        },
      ),
      onPrint: () => void saveCreditNotePdf(context, creditNote),
      onMail: () => void mailCreditNote(context, creditNote),
    });
  };

  return (
    <SectionCard
      eyebrow="Gutschriften"
      title="E-Gutschriften"
      description="Erstelle nur dann eine E-Gutschrift, wenn zu einer bestehenden Rechnung wirklich eine Korrektur oder Rückerstattung gebraucht wird."
      actions={
        <button type="button" className={buttonClass.secondary} onClick={openNew}>
          <Plus className="h-4 w-4" aria-hidden="true" />
          Neue E-Gutschrift
        </button>
      }
    >
      {rows.length === 0 ? (
        <p className="text-sm text-slate-500">
          {data.creditNotes.length === 0
            ? "Noch keine E-Gutschrift angelegt. Gutschriften werden nicht automatisch erstellt, sondern nur bei Bedarf zu einer vorhandenen Rechnung."
            : `Keine E-Gutschrift in ${periodLabelOr(activePeriod, "diesem Monat")}.`}
        </p>
      ) : (
        <div className="overflow-x-auto" data-credit-note-table>
          <DataTable
            look="module"
            flush
            minWidth="min-w-[56rem]"
            headers={["E-Gutschrift", "Datum", "Ausgangsrechnung", "Kunde", "Betrag", "Status", "Aktion"]}
            rows={rows.slice(rowWindow.from, rowWindow.to)}
            before={rowWindow.above}
            after={rowWindow.below}
            renderRow={(creditNote) => (
              <CreditNoteRow
                key={creditNote.id}
                creditNote={creditNote}
                data={data}
                refunded={refunded?.has(creditNote.id) ?? false}
                context={context}
                onEdit={() => openEdit(creditNote)}
                onPreview={() => preview(creditNote)}
                onMarkSent={() => void markSent(creditNote)}
                onDelete={() => setDeleteTarget(creditNote)}
                onCancel={() =>
                  setCancelForm({
                    creditNoteId: creditNote.id,
                    cancellationDate: creditNoteCancellationDefaultDate(activePeriod, creditNote),
                    reason: "",
                  })
                }
                onHistory={() => setHistory(creditNote)}
              />
            )}
          />
        </div>
      )}
      {dialog ? (
        <CreditNoteDialog
          initial={dialog}
          data={data}
          activePeriod={activePeriod}
          onClose={() => setDialog(null)}
          onSave={save}
        />
      ) : null}
      {deleteTarget ? (
        <ConfirmDialog
          danger
          eyebrow="E-Gutschrift-Entwurf löschen"
          title={`Entwurf ${deleteTarget.creditNoteNumber} wirklich löschen?`}
          text="Nur dieser noch nicht ausgegebene Entwurf wird entfernt. Die ursprüngliche Rechnung bleibt erhalten."
          confirmLabel="Löschen"
          onCancel={() => setDeleteTarget(null)}
          onConfirm={confirmDelete}
        />
      ) : null}
      {cancelForm ? (
        <CreditNoteCancellationDialog
          form={cancelForm}
          data={data}
          onChange={setCancelForm}
          onClose={() => setCancelForm(null)}
          onConfirm={() => void confirmCancel()}
        />
      ) : null}
      {history ? (
        <AuditHistoryDialog
          documentLabel="E-Gutschrift"
          documentNumber={history.creditNoteNumber}
          entries={creditNoteAuditHistory(data, history.id)}
          onClose={() => setHistory(null)}
        />
      ) : null}
    </SectionCard>
  );
});
