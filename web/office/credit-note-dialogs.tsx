import { X } from "lucide-react";
import { useId, useMemo, useState } from "react";
import { formatDate, formatEuro, readAmountFigure } from "../accounting/money";
import { customersById, type CreditNote, type Invoice, type InvoicingData } from "../invoicing/records";
import { invoiceTotals } from "../invoicing/totals";
import { CancellationRequestDialog, type SectionProps } from "./cancellations-section";
import { chooseCreditNoteInvoice, creditNoteListGross, findInvoice, pickableInvoices } from "./credit-notes-model";
import { buttonClass } from "../ui/buttons";
import { ModalFrame } from "../ui/modal";
import { PickCard } from "../ui/pick-card";
import { TextField } from "../ui/fields";
import { FactTile } from "./module-pieces";

// The dialogs of an e-credit note: the editor with its invoice picker, and the cancellation
// request of an issued one.

export interface DialogState {
  creditNote: CreditNote;
  mode: "new" | "edit";
  pickerOpen: boolean;
  search: string;
}

/** The dialog keeps the state it was opened with as it is typed, so a key renders the dialog, not the list behind it. */
export function CreditNoteDialog({
  initial,
  data,
  activePeriod,
  onClose,
  onSave,
}: {
  initial: DialogState;
  data: InvoicingData;
  activePeriod: SectionProps["activePeriod"];
  onClose: () => void;
  onSave: (creditNote: CreditNote) => void;
}) {
  const titleId = useId();
  const grossReadId = useId();
  const [state, onChange] = useState(initial);
  const { creditNote, mode, pickerOpen, search } = state;
  const invoice = findInvoice(data, creditNote.invoiceId);
  const customer = invoice ? customersById(data.customers).get(invoice.customerId) : undefined;
  const cards = useMemo(() => pickableInvoices(data, activePeriod, search), [data, activePeriod, search]);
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
                  const entryCustomer = customersById(data.customers).get(entry.customerId);
                  const selected = entry.id === creditNote.invoiceId;
                  return (
                    <PickCard
                      key={entry.id}
                      data-invoice-card={entry.id}
                      selected={selected}
                      onPick={() => choose(entry)}
                    >
                      <span className="block font-semibold text-ink">{entry.invoiceNumber}</span>
                      <span className="block text-slate-600">{entryCustomer?.companyName || "Kunde fehlt"}</span>
                      <span className="block text-xs text-slate-500">
                        {formatDate(entry.invoiceDate)} · {formatEuro(invoiceTotals(entry.items).gross)}
                      </span>
                    </PickCard>
                  );
                })}
              </div>
            )}
          </div>
        ) : null}
      </div>

      <div className="mt-4 grid gap-3 sm:grid-cols-3">
        <FactTile label="Kunde">{customer?.companyName || "Kunde fehlt"}</FactTile>
        <FactTile label="Rechnungsbetrag">{formatEuro(invoiceTotals(invoice?.items).gross)}</FactTile>
        <FactTile label="Gutschrift-Nr.">{creditNote.creditNoteNumber}</FactTile>
      </div>

      <div className="mt-4 grid gap-3 sm:grid-cols-2">
        <div>
          <TextField
            label="Gutschriftsbetrag brutto"
            value={creditNote.draft.gross}
            describedBy={grossReadId}
            onChange={(gross) => setDraft({ gross })}
          />
          {/* The amount as it will be saved, so a "1.234" read as 1.234,00 € is seen before. */}
          <p id={grossReadId} data-credit-gross-read className="mt-1 text-xs text-slate-500">
            {readAmountFigure(creditNote.draft.gross) === undefined
              ? ""
              : `Gelesen als ${formatEuro(readAmountFigure(creditNote.draft.gross) ?? 0)}`}
          </p>
        </div>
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
        <button type="button" className={buttonClass.primary} onClick={() => onSave(creditNote)}>
          E-Gutschrift speichern
        </button>
      </div>
    </ModalFrame>
  );
}

export interface CancelForm {
  creditNoteId: string;
  cancellationDate: string;
  reason: string;
}

export function CreditNoteCancellationDialog({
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
  const customer = invoice ? customersById(data.customers).get(invoice.customerId) : undefined;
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
