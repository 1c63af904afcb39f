import { Ban, History, Lock, Pencil, Plus, Trash2, X } from "lucide-react";
import { useId, useMemo, useState } from "react";
import { formatDate, formatEuro } from "../accounting/money";
import { normalizeSearchText } from "../accounting/search";
import { renderCreditNoteHtml } from "../documents/print-views";
import { AuditHistoryDialog } from "./audit-history-dialog";
import { creditNoteAuditHistory } from "../invoicing/audit-history";
import {
  cancellationBeforeDocumentMessage,
  invalidCancellationDateMessage,
  isIsoCalendarDate,
} from "../invoicing/document-dates";
import type { CreditNote, Invoice, InvoicingData } from "../invoicing/records";
import { creditNoteStatus, creditNoteStatusLabel, isCancellableCreditNote } from "../invoicing/statuses";
import { invoiceTotals } from "../invoicing/totals";
import { CancellationRequestDialog, type SectionProps } from "./cancellations-section";
import {
  creditNoteCancellationRefusal,
  creditNoteIssueRefusal,
  draftInvoiceRefusal,
  mailCreditNote,
  saveCreditNotePdf,
  saveCreditNoteXml,
  type CreditNoteOutputContext,
  type CreditNoteRecord,
} from "./credit-note-outputs";
import {
  cancelStoredCreditNote,
  chooseCreditNoteInvoice,
  creditableInvoices,
  creditNoteCancellationDefaultDate,
  creditNoteDate,
  creditNoteInvoice,
  creditNoteListGross,
  deleteCreditNoteDraft,
  findInvoice,
  newCreditNote,
  openCreditNotes,
  recordCreditNoteFinalized,
  recordCreditNoteSent,
  saveCreditNote,
} from "./credit-notes-model";
import { buttonClass, markButtonClass } from "../ui/buttons";
import { DataTable } from "../ui/data-table";
import { ConfirmDialog } from "../ui/confirm-dialog";
import { ModalFrame } from "../ui/modal";
import { SectionCard } from "../ui/panels";
import { TextField } from "../ui/fields";
import { periodLabelOr } from "./module-labels";

// The e-credit notes of the month: list, dialog with invoice picker, outputs, marks,
// deletion of drafts and cancellation of issued credit notes.

const statusTones: Record<string, string> = {
  sent: "bg-emerald-100 text-emerald-800",
  finalized: "bg-sky-100 text-sky-800",
  draft: "bg-amber-100 text-amber-800",
  cancelled: "bg-tomato/15 text-tomato",
};

function pickerText(invoice: Invoice, data: InvoicingData): string {
  const customer = data.customers.find((entry) => entry.id === invoice.customerId);
  return normalizeSearchText(
    [
      invoice.invoiceNumber,
      customer?.companyName,
      customer?.contactName,
      formatEuro(invoiceTotals(invoice.items).gross),
      formatDate(invoice.invoiceDate),
    ]
      .filter((part) => part)
      .join(" "),
  );
}

interface DialogState {
  creditNote: CreditNote;
  mode: "new" | "edit";
  pickerOpen: boolean;
  search: string;
}

function CreditNoteDialog({
  state,
  data,
  activePeriod,
  onChange,
  onClose,
  onSave,
}: {
  state: DialogState;
  data: InvoicingData;
  activePeriod: SectionProps["activePeriod"];
  onChange: (state: DialogState) => void;
  onClose: () => void;
  onSave: () => void;
}) {
  const titleId = useId();
  const { creditNote, mode, pickerOpen, search } = state;
  const invoice = findInvoice(data, creditNote.invoiceId);
  const customer = invoice ? data.customers.find((entry) => entry.id === invoice.customerId) : undefined;
  const query = normalizeSearchText(search);
  const cards = creditableInvoices(data, activePeriod)
    .filter((entry) => !query || pickerText(entry, data).includes(query))
    .slice(0, 8);
  const setDraft = (patch: Partial<CreditNote["draft"]>) =>
    onChange({ ...state, creditNote: { ...creditNote, draft: { ...creditNote.draft, ...patch } } });
  const choose = (chosen: Invoice) =>
    onChange({
      ...state,
      creditNote: chooseCreditNoteInvoice(data, creditNote, chosen),
      pickerOpen: mode === "edit" ? false : pickerOpen,
    });

  return (
    <ModalFrame labelledBy={titleId} onClose={onClose} size="lg">
      <div className="flex items-start justify-between gap-3">
        <div>
          <p className="text-xs font-bold uppercase tracking-wide text-basil">E-Gutschrift</p>
          <h2 id={titleId} className="mt-1 text-lg font-semibold text-ink">
            {mode === "new" ? "Neue E-Gutschrift erstellen" : "E-Gutschrift bearbeiten"}
          </h2>
          <p className="mt-1 text-sm text-slate-600">
            {mode === "new"
              ? "Wähle eine vorhandene Rechnung aus und passe Betrag, Steuersatz und Grund an."
              : "Prüfe Betrag, Steuersatz und Grund. Die Ausgangsrechnung kannst du bei Bedarf wechseln."}
          </p>
        </div>
        <button type="button" className={buttonClass.icon} aria-label="Schließen" title="Schließen" onClick={onClose}>
          <X className="h-4 w-4" aria-hidden="true" />
        </button>
      </div>

      <div className="apple-soft mt-4 rounded-2xl border p-4">
        <div className="flex flex-wrap items-start justify-between gap-2">
          <div>
            <p className="text-xs font-semibold text-slate-500">Ausgangsrechnung</p>
            <p className="font-semibold text-ink">{invoice ? invoice.invoiceNumber : "Keine Rechnung gewählt"}</p>
            {invoice ? (
              <p className="text-sm text-slate-600">
                {customer?.companyName || "Kunde fehlt"} · {formatEuro(invoiceTotals(invoice.items).gross)}
              </p>
            ) : null}
          </div>
          <div className="flex items-center gap-2">
            {invoice ? (
              <span className="rounded-full bg-basil/15 px-2.5 py-0.5 text-xs font-semibold text-basil">
                ausgewählt
              </span>
            ) : null}
            {mode === "edit" ? (
              <button
                type="button"
                className={buttonClass.small}
                onClick={() => onChange({ ...state, pickerOpen: !pickerOpen })}
              >
                {pickerOpen ? "Auswahl schließen" : "Rechnung wechseln"}
              </button>
            ) : null}
          </div>
        </div>
        {pickerOpen ? (
          <div className="mt-3">
            <input
              type="search"
              aria-label="Rechnung suchen"
              className="apple-input w-full rounded-xl border px-3 py-2 text-sm"
              placeholder="Rechnung, Kunde, Betrag oder Datum suchen..."
              value={search}
              onChange={(event) => onChange({ ...state, search: event.target.value })}
            />
            {cards.length === 0 ? (
              <p className="mt-2 text-sm text-slate-500">Keine passende Rechnung gefunden.</p>
            ) : (
              <div className="mt-2 grid gap-2 sm:grid-cols-2">
                {cards.map((entry) => {
                  const entryCustomer = data.customers.find((candidate) => candidate.id === entry.customerId);
                  const selected = entry.id === creditNote.invoiceId;
                  return (
                    <button
                      key={entry.id}
                      type="button"
                      data-invoice-card={entry.id}
                      aria-pressed={selected}
                      className={`rounded-xl border p-3 text-left text-sm ${selected ? "border-basil bg-basil/10" : "border-line bg-white hover:bg-paper"}`}
                      onClick={() => choose(entry)}
                    >
                      <span className="block font-semibold text-ink">{entry.invoiceNumber}</span>
                      <span className="block text-slate-600">{entryCustomer?.companyName || "Kunde fehlt"}</span>
                      <span className="block text-xs text-slate-500">
                        {formatDate(entry.invoiceDate)} · {formatEuro(invoiceTotals(entry.items).gross)}
                      </span>
                    </button>
                  );
                })}
              </div>
            )}
          </div>
        ) : null}
      </div>

      <div className="mt-4 grid gap-3 sm:grid-cols-3">
        <div className="apple-soft rounded-2xl border p-3">
          <p className="text-xs font-semibold text-slate-500">Kunde</p>
          <p className="font-semibold text-ink">{customer?.companyName || "Kunde fehlt"}</p>
        </div>
        <div className="apple-soft rounded-2xl border p-3">
          <p className="text-xs font-semibold text-slate-500">Rechnungsbetrag</p>
          <p className="font-semibold text-ink">{formatEuro(invoiceTotals(invoice?.items).gross)}</p>
        </div>
        <div className="apple-soft rounded-2xl border p-3">
          <p className="text-xs font-semibold text-slate-500">Gutschrift-Nr.</p>
          <p className="font-semibold text-ink">{creditNote.creditNoteNumber}</p>
        </div>
      </div>

      <div className="mt-4 grid gap-3 sm:grid-cols-2">
        <TextField
          label="Gutschriftsbetrag brutto"
          value={creditNote.draft.gross}
          onChange={(gross) => setDraft({ gross })}
        />
        <label className="flex flex-col gap-1 text-xs font-semibold text-slate-600">
          USt
          <span className="flex items-center gap-2">
            <input
              type="number"
              min={0}
              step={0.01}
              className="apple-input w-full rounded-xl border px-3 py-2 text-sm font-normal text-ink"
              value={creditNote.draft.vatRate}
              onChange={(event) => setDraft({ vatRate: event.target.value })}
            />
            <span className="text-xs font-medium text-slate-500">%</span>
          </span>
        </label>
      </div>
      <div className="mt-3">
        <TextField
          label="Grund / Beschreibung"
          value={creditNote.draft.reason}
          onChange={(reason) => setDraft({ reason })}
        />
      </div>
      <div className="mt-5 flex justify-end gap-2">
        <button type="button" className={buttonClass.secondary} onClick={onClose}>
          Abbrechen
        </button>
        <button type="button" className={buttonClass.primary} onClick={onSave}>
          E-Gutschrift speichern
        </button>
      </div>
    </ModalFrame>
  );
}

interface CancelForm {
  creditNoteId: string;
  cancellationDate: string;
  reason: string;
}

function CreditNoteCancellationDialog({
  form,
  data,
  onChange,
  onClose,
  onConfirm,
}: {
  form: CancelForm;
  data: InvoicingData;
  onChange: (form: CancelForm) => void;
  onClose: () => void;
  onConfirm: () => void;
}) {
  const creditNote = data.creditNotes.find((entry) => entry.id === form.creditNoteId);
  const invoice = creditNote ? findInvoice(data, creditNote.invoiceId) : undefined;
  const customer = invoice ? data.customers.find((entry) => entry.id === invoice.customerId) : undefined;
  return (
    <CancellationRequestDialog
      number={creditNote?.creditNoteNumber ?? ""}
      explanation="Die ausgestellte E-Gutschrift bleibt unveränderbar erhalten. ZANTOR erzeugt ein eigenes Stornodokument mit direktem Bezug zur ursprünglichen E-Gutschrift."
      customerName={customer?.companyName || "Kunde fehlt"}
      amountLabel="Gutschriftsbetrag"
      amount={creditNote ? creditNoteListGross(creditNote, invoice) : 0}
      reasonPlaceholder="Zum Beispiel: E-Gutschrift wurde irrtümlich ausgestellt."
      confirmLabel="E-Gutschrift stornieren"
      form={form}
      onChange={onChange}
      onClose={onClose}
      onConfirm={onConfirm}
    />
  );
}

export function CreditNotesSection({
  data,
  setData,
  notify,
  sender,
  activePeriod,
  services,
  openPreview,
}: SectionProps) {
  const rows = useMemo(() => openCreditNotes(data, activePeriod), [data, activePeriod]);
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
  const markSent = (creditNote: CreditNote) => {
    const invoice = findInvoice(data, creditNote.invoiceId);
    if (invoice && draftInvoiceRefusal(context, invoice)) return;
    if (creditNoteIssueRefusal(context, creditNote)) return;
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

  const save = () => {
    if (!dialog) return;
    const timestamp = new Date().toISOString();
    const result = saveCreditNote(data, dialog.creditNote, activePeriod, timestamp);
    if (result.kind === "missing-invoice") {
      notify(result.message);
      return;
    }
    setDialog(null);
    notify(result.message);
    if (result.kind === "locked") return;
    setData((current) => {
      const again = saveCreditNote(current, dialog.creditNote, activePeriod, timestamp);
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

  const confirmCancel = () => {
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
    if (creditNoteCancellationRefusal(context, result.data, form.creditNoteId)) return;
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
            rows={rows}
            renderRow={(creditNote) => {
              const invoice = findInvoice(data, creditNote.invoiceId);
              const customer = invoice ? data.customers.find((entry) => entry.id === invoice.customerId) : undefined;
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
                    <span
                      className={`inline-flex rounded-full px-2.5 py-0.5 text-xs font-semibold ${statusTones[status]}`}
                    >
                      {creditNoteStatusLabel(creditNote)}
                    </span>
                  </td>
                  <td className="py-3">
                    <div className="flex flex-wrap items-center gap-1.5">
                      <button
                        type="button"
                        className={buttonClass.icon}
                        disabled={!draft}
                        title={draft ? "Bearbeiten" : "Nach Ausgabe gesperrt"}
                        aria-label={draft ? "Bearbeiten" : "Nach Ausgabe gesperrt"}
                        onClick={() => openEdit(creditNote)}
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
                      <button
                        type="button"
                        aria-describedby={rowId}
                        className={buttonClass.small}
                        onClick={() => preview(creditNote)}
                      >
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
                          onClick={() => setDeleteTarget(creditNote)}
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
                          onClick={() =>
                            setCancelForm({
                              creditNoteId: creditNote.id,
                              cancellationDate: creditNoteCancellationDefaultDate(activePeriod, creditNote),
                              reason: "",
                            })
                          }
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
                        onClick={() => markSent(creditNote)}
                      >
                        Versendet
                      </button>
                      <button
                        type="button"
                        aria-describedby={rowId}
                        className={buttonClass.small}
                        onClick={() => setHistory(creditNote)}
                      >
                        <History className="h-3.5 w-3.5" aria-hidden="true" />
                        Änderungsverlauf
                      </button>
                    </div>
                  </td>
                </tr>
              );
            }}
          />
        </div>
      )}
      {dialog ? (
        <CreditNoteDialog
          state={dialog}
          data={data}
          activePeriod={activePeriod}
          onChange={setDialog}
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
          onConfirm={confirmCancel}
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
}
