import { Copy, Mail } from "lucide-react";
import { useEffect, useState, type KeyboardEvent } from "react";
import { formatDate, formatEuro } from "../accounting/money";
import { errorText } from "../base/error-text";
import { mailRecipient, openMailDraft } from "../documents/file-handoff";
import type { ReceivedPayments } from "../invoicing/open-amounts";
import type { Customer, CreditNote, Invoice } from "../invoicing/records";
import {
  loadReminderTemplates,
  reminderTemplatesSaveError,
  reminderText,
  reminderTones,
  saveReminderTemplates,
  templateFromReminder,
  type ReminderTemplates,
  type ReminderTone,
} from "../invoicing/reminders";
import { invoiceDueDate } from "../invoicing/totals";
import { buttonClass } from "../ui/buttons";
import { TextAreaField } from "../ui/fields";
import { SectionCard } from "../ui/panels";
import { reminderToneLabels } from "./module-labels";
import { RegionTable, type NoticeSetter } from "./module-pieces";

// Payment reminders of the payments view: an open invoice chosen from the list, its reminder
// text from the tone's editable template, opened as a mail draft or copied.

function ReminderTable({
  open,
  customerOf,
  selectedId,
  tone,
  openAmountOf,
  onSelect,
  onMail,
}: {
  open: readonly Invoice[];
  customerOf: (invoice: Invoice) => Customer | undefined;
  selectedId: string | undefined;
  tone: ReminderTone;
  openAmountOf: (invoice: Invoice) => number;
  onSelect: (invoice: Invoice) => void;
  onMail: (invoice: Invoice) => void;
}) {
  const rowKey = (event: KeyboardEvent, invoice: Invoice) => {
    if (event.target !== event.currentTarget) return;
    if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      onSelect(invoice);
    }
  };
  return (
    <RegionTable
      label="Offene Rechnungen"
      minWidth="min-w-[40rem]"
      headers={["Rechnung", "Kunde", "Fällig", "Betrag", "Ton", "Aktion"]}
      emptyText="Keine offenen oder überfälligen Rechnungen."
      rows={open}
      renderRow={(invoice) => {
        const customer = customerOf(invoice);
        const isSelected = selectedId === invoice.id;
        return (
          <tr
            key={invoice.id}
            tabIndex={0}
            aria-selected={isSelected}
            data-reminder-row={invoice.id}
            className={`cursor-pointer border-t border-line ${isSelected ? "bg-basil/10" : "hover:bg-paper"}`}
            onClick={() => onSelect(invoice)}
            onKeyDown={(event) => rowKey(event, invoice)}
          >
            <td className="px-3 py-2">
              <p className="whitespace-nowrap font-medium text-ink">{invoice.invoiceNumber}</p>
              {isSelected ? <p className="text-xs font-semibold text-basil">Textvorschau aktiv</p> : null}
            </td>
            <td className="px-3 py-2">
              <p>{customer?.companyName || "Kunde unbekannt"}</p>
              <p className="text-xs text-slate-500">{customer?.email?.trim() || "keine E-Mail hinterlegt"}</p>
            </td>
            <td className="px-3 py-2">{formatDate(invoiceDueDate(invoice))}</td>
            <td className="px-3 py-2 tabular-nums">{formatEuro(openAmountOf(invoice))}</td>
            <td className="px-3 py-2">{reminderToneLabels[tone]}</td>
            <td className="px-3 py-2">
              <button
                type="button"
                className={buttonClass.small}
                onClick={(event) => {
                  event.stopPropagation();
                  onMail(invoice);
                }}
                onKeyDown={(event) => event.stopPropagation()}
              >
                <Mail className="h-3.5 w-3.5" aria-hidden="true" />
                E-Mail
              </button>
            </td>
          </tr>
        );
      }}
    />
  );
}

export function PaymentReminders({
  open,
  customerOf,
  creditNotes,
  received,
  senderName,
  openAmountOf,
  notify,
}: {
  /** The month's open invoices, in list order. */
  open: readonly Invoice[];
  customerOf: (invoice: Invoice | undefined) => Customer | undefined;
  creditNotes: readonly CreditNote[];
  /** What bank payments paid of the invoices: a reminder asks for the rest. */
  received: ReceivedPayments;
  senderName: string;
  openAmountOf: (invoice: Invoice) => number;
  notify: NoticeSetter;
}) {
  // The view opens with its first open invoice chosen, so its first frame is not drawn a second time.
  const [selectedId, setSelectedId] = useState(() => open[0]?.id ?? "");
  const [tone, setTone] = useState<ReminderTone>("friendly");
  const [templates, setTemplates] = useState<ReminderTemplates>(() => loadReminderTemplates(window.localStorage));
  const [editedText, setEditedText] = useState("");

  const selected = (selectedId ? open.find((invoice) => invoice.id === selectedId) : undefined) ?? open[0];
  const selectedCustomer = customerOf(selected);

  // A chosen invoice that is no longer open gives way to the first open one.
  const selectedOpen = selected !== undefined && selected.id === selectedId;
  const firstOpenId = open[0]?.id ?? "";
  useEffect(() => {
    if (!selectedOpen) setSelectedId(firstOpenId);
  }, [selectedOpen, firstOpenId]);

  const previewText = editedText
    ? editedText
    : selected
      ? reminderText(templates[tone], selected, selectedCustomer, senderName, creditNotes, received)
      : "Keine offenen oder überfälligen Rechnungen vorhanden.";

  const openReminderMail = (invoice: Invoice) => {
    const customer = customerOf(invoice);
    const body =
      selected && invoice.id === selected.id
        ? previewText
        : reminderText(templates[tone], invoice, customer, senderName, creditNotes, received);
    // An address the link cannot carry (two of them, a blank inside) leaves the recipient open.
    const to = mailRecipient(customer?.email);
    openMailDraft({ to, subject: `Zahlungserinnerung ${invoice.invoiceNumber}`, body });
    notify(
      to
        ? `E-Mail für ${invoice.invoiceNumber} wurde vorbereitet.`
        : `E-Mail für ${invoice.invoiceNumber} wurde ohne Empfänger vorbereitet.`,
    );
  };

  const saveEditedTemplate = () => {
    if (!selected) return;
    const next = {
      ...templates,
      [tone]: templateFromReminder(previewText, selected, selectedCustomer, senderName, creditNotes, received),
    };
    try {
      saveReminderTemplates(window.localStorage, next);
    } catch (error) {
      notify(errorText(error, reminderTemplatesSaveError));
      return;
    }
    setTemplates(next);
    setEditedText("");
    notify(`${reminderToneLabels[tone]}-Vorlage wurde gespeichert.`);
  };

  const copyPreview = async () => {
    try {
      await navigator.clipboard.writeText(previewText);
      notify("Zahlungserinnerung wurde kopiert.");
    } catch {
      notify("Zahlungserinnerung konnte nicht kopiert werden. Bitte den Text markieren und manuell kopieren.");
    }
  };

  const selectRow = (invoice: Invoice) => {
    setSelectedId(invoice.id);
    setEditedText("");
  };

  return (
    <SectionCard
      eyebrow="Zahlungserinnerung"
      title="Rechnungen verwalten"
      description="Offene Rechnungen auswählen, Erinnerungstext prüfen und direkt als E-Mail-Entwurf öffnen."
    >
      <div className="grid gap-5 xl:grid-cols-[3fr_2fr]">
        <ReminderTable
          open={open}
          customerOf={customerOf}
          selectedId={selected?.id}
          tone={tone}
          openAmountOf={openAmountOf}
          onSelect={selectRow}
          onMail={openReminderMail}
        />
        <div className="space-y-4">
          <div>
            <p className="text-xs font-semibold text-slate-600">Ton bestimmen</p>
            <div className="mt-2 flex flex-wrap gap-2" role="group" aria-label="Ton bestimmen">
              {reminderTones.map((entry) => (
                <button
                  key={entry}
                  type="button"
                  aria-pressed={tone === entry}
                  className={`${buttonClass.secondary} ${tone === entry ? "!bg-ink !text-white" : ""}`}
                  onClick={() => {
                    setTone(entry);
                    setEditedText("");
                  }}
                >
                  {reminderToneLabels[entry]}
                </button>
              ))}
            </div>
          </div>
          <TextAreaField
            label={`Textvorschau${selected ? ` ${selected.invoiceNumber}` : ""}`}
            rows={12}
            value={previewText}
            onChange={setEditedText}
          />
          <div className="flex flex-wrap gap-2">
            <button
              type="button"
              className={`${buttonClass.secondary} disabled:opacity-50`}
              disabled={!selected}
              onClick={saveEditedTemplate}
            >
              geänderten Text speichern
            </button>
            <button
              type="button"
              className={`${buttonClass.primary} disabled:opacity-50`}
              disabled={!selected}
              onClick={() => void copyPreview()}
            >
              <Copy className="h-4 w-4" aria-hidden="true" />
              Text kopieren
            </button>
          </div>
        </div>
      </div>
    </SectionCard>
  );
}
