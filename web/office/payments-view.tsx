import { AlarmClock, CircleDollarSign, FileText, ReceiptText, Upload } from "lucide-react";
import type { ChangeEvent } from "react";
import { formatEuro } from "../accounting/money";
import { saveTextDownload } from "../documents/file-handoff";
import { paymentMatchJobSlot } from "../store/job-slots";
import { buildTestStatement, type PaymentMatch } from "../invoicing/payment-matching";
import { noReceivedPayments } from "../invoicing/open-amounts";
import { customersById, type Invoice } from "../invoicing/records";
import { invoiceTotals } from "../invoicing/totals";
import { KpiCard } from "../ui/figure-cards";
import { SectionCard } from "../ui/panels";
import { buttonClass } from "../ui/buttons";
import { periodLabelOr } from "./module-labels";
import type { PaymentsViewProps } from "./view-props";
import { startPaymentMatchJob } from "./payment-matching-job";
import { PaymentReminders } from "./payment-reminders";
import { PaymentInvoiceTable, PaymentMatchTable } from "./payment-tables";
import {
  markSuggestionPaid,
  markSureSuggestionsPaid,
  monthPaymentMatches,
  paymentsMonthLists,
  statementPositions,
} from "./payments-model";
import { usePaymentMatches, type PaymentsTab } from "./use-payment-matches";

// The payments view: the month's unpaid invoices with their figures, the statement matching
// with its suggestions, and payment reminders from editable templates.

const testStatementFileName = "zantor-zahlungseingaenge-test.txt";

export function PaymentsView({
  data,
  setData,
  notify,
  activePeriod,
  sender,
  businessId,
  received = noReceivedPayments,
}: PaymentsViewProps) {
  const now = new Date();
  // The month's lists, worked out again when the invoices or the month change, not on every
  // key typed into the reminder text nor on each opening of the view.
  const { open, openAmount, overdueCount, paid, openAmountOf } = paymentsMonthLists(
    data.invoices,
    data.creditNotes,
    activePeriod,
    now,
    received,
  );
  const { matches, tab, setTab, viewNotice, setViewNotice, storeMatches } = usePaymentMatches(businessId);

  const monthMatches = monthPaymentMatches(matches, activePeriod, open);
  const positions = statementPositions(monthMatches);
  const customers = customersById(data.customers);
  const customerOf = (invoice: Invoice | undefined) => (invoice ? customers.get(invoice.customerId) : undefined);

  const writeTestStatement = () => {
    if (open.length === 0) {
      notify("Keine offenen Rechnungen vorhanden. Testdatei kann erst mit offenen Rechnungen erzeugt werden.");
      return;
    }
    void saveTextDownload(
      testStatementFileName,
      buildTestStatement(open, data.customers, data.creditNotes, received),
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
      invoices: data.invoices,
      customers: data.customers,
      creditNotes: data.creditNotes,
      received,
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
    const result = markSureSuggestionsPaid(data, matches, activePeriod, open);
    setData(result.data);
    storeMatches(result.matches);
    notify(result.notice);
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
            help="Versendete oder überfällige Rechnungen, auch aus früheren Monaten, die noch nicht bezahlt sind."
            icon={ReceiptText}
            tone="ink"
          />
          <KpiCard
            label="Überfällig"
            value={String(overdueCount)}
            help="Versendete Rechnungen, auch aus früheren Monaten, deren Zahlungsziel abgelaufen ist und die noch nicht bezahlt sind."
            icon={AlarmClock}
            tone="risk"
          />
          <KpiCard
            label="Offener Betrag"
            value={formatEuro(openAmount)}
            help="Summe der versendeten und überfälligen Rechnungen, auch aus früheren Monaten, die noch nicht bezahlt sind."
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
            <PaymentInvoiceTable
              invoices={open}
              customers={data.customers}
              positions={positions}
              now={now}
              emptyText="Keine offenen Rechnungen. Alles bezahlt oder noch als Entwurf gespeichert."
              amountOf={openAmountOf}
            />
          ) : tab === "paid" ? (
            <PaymentInvoiceTable
              invoices={paid}
              customers={data.customers}
              positions={positions}
              now={now}
              emptyText="Noch keine Rechnung als bezahlt markiert."
              amountOf={(invoice) => invoiceTotals(invoice.items).gross}
            />
          ) : (
            <PaymentMatchTable matches={monthMatches} onMarkPaid={markPaid} />
          )}
        </div>
        {monthMatches.some((match) => match.confidence === "high") ? (
          <button type="button" className={`${buttonClass.primary} mt-4`} onClick={markSurePaid}>
            sichere Treffer als bezahlt markieren
          </button>
        ) : null}
      </section>

      <PaymentReminders
        open={open}
        customerOf={customerOf}
        creditNotes={data.creditNotes}
        received={received}
        senderName={sender.name}
        openAmountOf={openAmountOf}
        notify={notify}
      />
    </div>
  );
}
