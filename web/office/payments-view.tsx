import { AlarmClock, CircleDollarSign, Copy, FileText, Mail, ReceiptText, Upload } from "lucide-react";
import { useCallback, useEffect, useId, useState, type ChangeEvent, type KeyboardEvent } from "react";
import {
  businessSelectionChangedEvent,
  listenWindowEvent,
  paymentMatchDataChangedEvent,
} from "../accounting/window-events";
import { formatDate, formatEuro } from "../accounting/money";
import { openMailDraft, saveTextDownload } from "../documents/file-handoff";
import { paymentMatchJobSlot } from "../store/job-slots";
import { useRowWindow } from "../ui/row-window";
import {
  buildTestStatement,
  loadPaymentMatches,
  savePaymentMatches,
  type PaymentMatch,
} from "../invoicing/payment-matching";
import { customersById, type Customer, type Invoice } from "../invoicing/records";
import {
  loadReminderTemplates,
  reminderText,
  reminderTones,
  saveReminderTemplates,
  templateFromReminder,
  type ReminderTemplates,
  type ReminderTone,
} from "../invoicing/reminders";
import { effectiveInvoiceStatus, invoiceDueDate, invoiceTotals } from "../invoicing/totals";
import { InvoiceStatusBadge } from "./module-pieces";
import { KpiCard } from "../ui/figure-cards";
import { SectionCard } from "../ui/panels";
import { buttonClass } from "../ui/buttons";
import { DataTable } from "../ui/data-table";
import { periodLabelOr, reminderToneLabels } from "./module-labels";
import type { PaymentsViewProps } from "./view-props";
import { startPaymentMatchJob } from "./payment-matching-job";
import {
  markSuggestionPaid,
  markSureSuggestionsPaid,
  monthPaymentMatches,
  paymentsMonthLists,
  statementPositions,
} from "./payments-model";

// The payments view: the month's unpaid invoices with their figures, the statement matching
// with its suggestions, and payment reminders from editable templates.

type PaymentsTab = "open" | "matches" | "paid";

const testStatementFileName = "zantor-zahlungseingaenge-test.txt";

/** The booking of a suggestion as read: date, partner and purpose; older stored suggestions keep their line. */
function matchBookingText(match: PaymentMatch): string {
  if (!match.date) return match.line;
  const partner = match.partner && !(match.purpose ?? "").includes(match.partner) ? match.partner : "";
  return [formatDate(match.date), partner, match.purpose ?? ""].filter((part) => part !== "").join(" · ");
}

/** The stored suggestions of a business (default: the active one). */
function readStoredMatches(businessId?: string): PaymentMatch[] {
  try {
    return loadPaymentMatches(window.localStorage, businessId);
  } catch (error) {
    console.warn("Zahlungsvorschläge konnten nicht gelesen werden:", error);
    return [];
  }
}

function InvoiceTable({
  invoices,
  customers,
  positions,
  now,
  emptyText,
  amountOf,
}: {
  invoices: readonly Invoice[];
  customers: readonly Customer[];
  positions: Map<string, number>;
  now: Date;
  emptyText: string;
  /** The amount shown for an invoice. */
  amountOf: (invoice: Invoice) => number;
}) {
  const rowWindow = useRowWindow(invoices.length);
  const byId = customersById(customers);
  return (
    <div className="overflow-x-auto" tabIndex={0} role="region" aria-label="Rechnungen">
      <DataTable
        look="module"
        minWidth="min-w-[40rem]"
        headers={["Rechnung", "Kunde", "Fällig", "Betrag", "Status"]}
        emptyText={emptyText}
        rows={invoices.slice(rowWindow.from, rowWindow.to)}
        before={rowWindow.above}
        after={rowWindow.below}
        renderRow={(invoice) => {
          const position = positions.get(invoice.id);
          const customer = byId.get(invoice.customerId);
          return (
            <tr
              key={invoice.id}
              className={`border-t border-line ${position !== undefined ? "bg-basil/10" : ""}`}
              data-invoice-row={invoice.id}
            >
              <td className="px-3 py-2">
                <p className="whitespace-nowrap font-medium text-ink">{invoice.invoiceNumber}</p>
                {position !== undefined ? (
                  <p className="text-xs font-semibold text-basil">Gefundener Treffer: Position {position}</p>
                ) : null}
                {invoice.note.trim() ? (
                  <p className="max-w-xs truncate text-xs text-slate-500">Notiz: {invoice.note}</p>
                ) : null}
              </td>
              <td className="px-3 py-2">{customer?.companyName || "Kunde unbekannt"}</td>
              <td className="px-3 py-2">{formatDate(invoiceDueDate(invoice))}</td>
              <td className="px-3 py-2 tabular-nums">{formatEuro(amountOf(invoice))}</td>
              <td className="px-3 py-2">
                <InvoiceStatusBadge status={effectiveInvoiceStatus(invoice, now)} />
              </td>
            </tr>
          );
        }}
      />
    </div>
  );
}

export function PaymentsView({ data, setData, notify, activePeriod, sender, businessId }: PaymentsViewProps) {
  const now = new Date();
  // The month's lists, worked out again when the invoices or the month change, at the latest
  // each minute, not on every key typed into the reminder text nor on each opening of the view.
  const { monthInvoices, open, openAmount, overdueCount, paid, openAmountOf } = paymentsMonthLists(
    data.invoices,
    data.creditNotes,
    activePeriod,
    now,
  );
  const previewId = useId();
  // The view opens with its first open invoice chosen and the stored suggestions shown, so its
  // first frame is not drawn a second time.
  const [selectedId, setSelectedId] = useState(() => open[0]?.id ?? "");
  const [tone, setTone] = useState<ReminderTone>("friendly");
  const [templates, setTemplates] = useState<ReminderTemplates>(() => loadReminderTemplates(window.localStorage));
  const [matches, setMatches] = useState<PaymentMatch[]>(() => readStoredMatches(businessId));
  const [viewNotice, setViewNotice] = useState("");
  const [tab, setTab] = useState<PaymentsTab>(() => (matches.length > 0 ? "matches" : "open"));
  const [editedText, setEditedText] = useState("");

  const reloadMatches = useCallback((of?: string) => {
    const loaded = readStoredMatches(of);
    setMatches((current) => (JSON.stringify(current) === JSON.stringify(loaded) ? current : loaded));
    if (loaded.length > 0) setTab("matches");
  }, []);

  useEffect(() => {
    reloadMatches(businessId);
    const stops = [
      listenWindowEvent(paymentMatchDataChangedEvent, () => reloadMatches(businessId)),
      // Before the store follows the pick, the newly active business is the document's.
      listenWindowEvent(businessSelectionChangedEvent, () => reloadMatches()),
    ];
    return () => stops.forEach((stop) => stop());
  }, [reloadMatches, businessId]);

  const monthMatches = monthPaymentMatches(matches, activePeriod);
  const positions = statementPositions(monthMatches);
  const selected = (selectedId ? open.find((invoice) => invoice.id === selectedId) : undefined) ?? open[0];
  const customers = customersById(data.customers);
  const customerOf = (invoice: Invoice | undefined) => (invoice ? customers.get(invoice.customerId) : undefined);
  const selectedCustomer = customerOf(selected);
  const matchWindow = useRowWindow(monthMatches.length);
  const openWindow = useRowWindow(open.length);

  // A chosen invoice that is no longer open gives way to the first open one.
  const selectedOpen = selected !== undefined && selected.id === selectedId;
  const firstOpenId = open[0]?.id ?? "";
  useEffect(() => {
    if (!selectedOpen) setSelectedId(firstOpenId);
  }, [selectedOpen, firstOpenId]);

  const previewText = editedText
    ? editedText
    : selected
      ? reminderText(templates[tone], selected, selectedCustomer, sender.name, data.creditNotes)
      : "Keine offenen oder überfälligen Rechnungen vorhanden.";

  const storeMatches = (next: PaymentMatch[]) => {
    try {
      savePaymentMatches(window.localStorage, next);
    } catch (error) {
      setMatches(next);
      setViewNotice(error instanceof Error ? error.message : String(error));
    }
  };

  const writeTestStatement = () => {
    if (open.length === 0) {
      notify("Keine offenen Rechnungen vorhanden. Testdatei kann erst mit offenen Rechnungen erzeugt werden.");
      return;
    }
    void saveTextDownload(
      testStatementFileName,
      buildTestStatement(open, data.customers, data.creditNotes),
      "text/plain;charset=utf-8",
    );
    notify("Test-Kontoauszug wurde erzeugt. Diese Datei kannst du direkt wieder bei Kontoauszug abgleichen hochladen.");
  };

  const startMatching = (event: ChangeEvent<HTMLInputElement>) => {
    const input = event.target;
    const file = input.files?.[0];
    input.value = "";
    if (!file) return;
    if (paymentMatchJobSlot.isBusy()) {
      setViewNotice("Ein Zahlungsabgleich läuft bereits. Bitte warte, bis er abgeschlossen ist.");
      return;
    }
    storeMatches([]);
    setViewNotice(`Zahlungsabgleich für "${file.name}" wurde gestartet. Du kannst in der App weiterarbeiten.`);
    setTab("matches");
    void startPaymentMatchJob(file, {
      invoices: monthInvoices,
      customers: data.customers,
      creditNotes: data.creditNotes,
      today: now,
    });
  };

  const markPaid = (match: PaymentMatch) => {
    const result = markSuggestionPaid(data, matches, match);
    setData(result.data);
    storeMatches(result.matches);
    notify(result.notice);
  };

  const markSurePaid = () => {
    const result = markSureSuggestionsPaid(data, matches, activePeriod);
    setData(result.data);
    storeMatches(result.matches);
    notify(result.notice);
  };

  const openReminderMail = (invoice: Invoice) => {
    const customer = customerOf(invoice);
    const body =
      selected && invoice.id === selected.id
        ? previewText
        : reminderText(templates[tone], invoice, customer, sender.name, data.creditNotes);
    const to = customer?.email?.trim() ?? "";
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
      [tone]: templateFromReminder(previewText, selected, selectedCustomer, sender.name, data.creditNotes),
    };
    try {
      saveReminderTemplates(window.localStorage, next);
    } catch (error) {
      notify(error instanceof Error ? error.message : String(error));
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
  const rowKey = (event: KeyboardEvent, invoice: Invoice) => {
    if (event.target !== event.currentTarget) return;
    if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      selectRow(invoice);
    }
  };

  const tabs: Array<[PaymentsTab, string, number]> = [
    ["open", "Offene Rechnungen", open.length],
    ["matches", "Gefundene Treffer", monthMatches.length],
    ["paid", "Bezahlt", paid.length],
  ];

  return (
    <div className="space-y-5">
      <SectionCard
        eyebrow="Zahlungen"
        title="Zahlungseingänge prüfen"
        description={`Kontoauszug hochladen, offene Rechnungen für ${periodLabelOr(activePeriod, "den aktiven Monat")} abgleichen und sichere Treffer als bezahlt markieren.`}
        actions={
          <>
            <button type="button" className={buttonClass.secondary} onClick={writeTestStatement}>
              <FileText className="h-4 w-4" aria-hidden="true" />
              Testdatei erzeugen
            </button>
            <label className={`${buttonClass.primary} cursor-pointer`}>
              <Upload className="h-4 w-4" aria-hidden="true" />
              Kontoauszug abgleichen
              <input
                type="file"
                accept=".pdf,.jpg,.jpeg,.png,.csv,.txt"
                className="sr-only"
                onChange={startMatching}
                data-statement-input
              />
            </label>
          </>
        }
      >
        <div className="grid gap-4 md:grid-cols-3">
          <KpiCard
            label="Nicht bezahlt"
            value={String(open.length)}
            help="Versendete oder überfällige Rechnungen in diesem Monat, die noch nicht als bezahlt markiert sind."
            icon={ReceiptText}
            tone="ink"
          />
          <KpiCard
            label="Überfällig"
            value={String(overdueCount)}
            help="Versendete Rechnungen dieses Monats, deren Zahlungsziel abgelaufen ist und die noch nicht bezahlt sind."
            icon={AlarmClock}
            tone="risk"
          />
          <KpiCard
            label="Offener Betrag"
            value={formatEuro(openAmount)}
            help="Summe der versendeten und überfälligen Rechnungen dieses Monats, die noch nicht bezahlt sind."
            icon={CircleDollarSign}
            tone="basil"
          />
        </div>
        {viewNotice ? (
          <p
            role="status"
            data-payments-notice
            className="mt-4 rounded-2xl border border-basil/30 bg-basil/10 px-4 py-3 text-sm text-ink"
          >
            {viewNotice}
          </p>
        ) : null}
      </SectionCard>

      <section className="apple-panel rounded-3xl border p-5">
        <div role="tablist" aria-label="Zahlungen" className="flex flex-wrap gap-2">
          {tabs.map(([id, label, count]) => (
            <button
              key={id}
              type="button"
              role="tab"
              aria-selected={tab === id}
              className={`${buttonClass.secondary} ${tab === id ? "!bg-ink !text-white" : ""}`}
              onClick={() => setTab(id)}
            >
              {label} <span className="rounded-full bg-white/20 px-1.5 text-xs">{count}</span>
            </button>
          ))}
        </div>
        <div className="mt-4" role="tabpanel">
          {tab === "open" ? (
            <InvoiceTable
              invoices={open}
              customers={data.customers}
              positions={positions}
              now={now}
              emptyText="Keine offenen Rechnungen. Alles bezahlt oder noch als Entwurf gespeichert."
              amountOf={openAmountOf}
            />
          ) : tab === "paid" ? (
            <InvoiceTable
              invoices={paid}
              customers={data.customers}
              positions={positions}
              now={now}
              emptyText="Noch keine Rechnung als bezahlt markiert."
              amountOf={(invoice) => invoiceTotals(invoice.items).gross}
            />
          ) : (
            <div className="overflow-x-auto" tabIndex={0} role="region" aria-label="Zahlungsabgleich">
              <DataTable
                look="module"
                minWidth="min-w-[48rem]"
                headers={["Kontoauszug", "Kunde", "Fällig", "Betrag", "Grund", "Aktion"]}
                emptyText="Noch kein Kontoauszug abgeglichen oder keine Treffer gefunden."
                rows={monthMatches.slice(matchWindow.from, matchWindow.to)}
                before={matchWindow.above}
                after={matchWindow.below}
                renderRow={(match) => (
                  <tr key={match.id} className="border-t border-line" data-match-row={match.id}>
                    <td className="px-3 py-2">
                      <p className="font-medium text-ink">Position {match.statementPosition}</p>
                      <p className="max-w-sm truncate text-xs text-slate-500" data-match-booking>
                        {matchBookingText(match)}
                      </p>
                      <p className="text-xs text-slate-600">passt zu Rechnung {match.invoice.invoiceNumber}</p>
                    </td>
                    <td className="px-3 py-2">{match.customer?.companyName || "Kunde unbekannt"}</td>
                    <td className="px-3 py-2">{formatDate(invoiceDueDate(match.invoice))}</td>
                    <td className="px-3 py-2 tabular-nums">{formatEuro(match.amount)}</td>
                    <td
                      className={`px-3 py-2 font-semibold ${match.confidence === "high" ? "text-basil" : "text-amber-600"}`}
                      data-confidence={match.confidence}
                    >
                      {match.reason}
                    </td>
                    <td className="px-3 py-2">
                      <button type="button" className={buttonClass.small} onClick={() => markPaid(match)}>
                        als bezahlt markieren
                      </button>
                    </td>
                  </tr>
                )}
              />
            </div>
          )}
        </div>
        {monthMatches.some((match) => match.confidence === "high") ? (
          <button type="button" className={`${buttonClass.primary} mt-4`} onClick={markSurePaid}>
            sichere Treffer als bezahlt markieren
          </button>
        ) : null}
      </section>

      <SectionCard
        eyebrow="Zahlungserinnerung"
        title="Rechnungen verwalten"
        description="Offene Rechnungen auswählen, Erinnerungstext prüfen und direkt als E-Mail-Entwurf öffnen."
      >
        <div className="grid gap-5 xl:grid-cols-[3fr_2fr]">
          <div className="overflow-x-auto" tabIndex={0} role="region" aria-label="Offene Rechnungen">
            <DataTable
              look="module"
              minWidth="min-w-[40rem]"
              headers={["Rechnung", "Kunde", "Fällig", "Betrag", "Ton", "Aktion"]}
              emptyText="Keine offenen oder überfälligen Rechnungen."
              rows={open.slice(openWindow.from, openWindow.to)}
              before={openWindow.above}
              after={openWindow.below}
              renderRow={(invoice) => {
                const customer = customerOf(invoice);
                const isSelected = selected?.id === invoice.id;
                return (
                  <tr
                    key={invoice.id}
                    tabIndex={0}
                    aria-selected={isSelected}
                    data-reminder-row={invoice.id}
                    className={`cursor-pointer border-t border-line ${isSelected ? "bg-basil/10" : "hover:bg-paper"}`}
                    onClick={() => selectRow(invoice)}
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
                          openReminderMail(invoice);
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
          </div>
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
            <div className="flex flex-col gap-1">
              <label htmlFor={previewId} className="text-xs font-semibold text-slate-600">
                Textvorschau{selected ? ` ${selected.invoiceNumber}` : ""}
              </label>
              <textarea
                id={previewId}
                rows={12}
                className="apple-input w-full rounded-xl border px-3 py-2 text-sm text-ink"
                value={previewText}
                onChange={(event) => setEditedText(event.target.value)}
              />
            </div>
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
    </div>
  );
}
