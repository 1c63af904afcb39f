import { Loader2 } from "lucide-react";
import { useState } from "react";
import { formatDate } from "../../accounting/money";
import type { BankTransaction, SalesEntry } from "../../accounting/records";
import { invoiceStatusLabel } from "../../invoicing/statuses";
import { invoiceAmountDue } from "../../invoicing/open-amounts";
import { invoiceTotals } from "../../invoicing/totals";
import { formatMoney } from "../shared/labels";
import { RateChips, RateGrossFields } from "../shared/shared-pieces";
import { useWorkspace } from "../shared/workspace-context";
import { markInvoicePaid } from "./invoice-status";
import { undecidedDuplicateSales, undecidedSalesForPayment } from "../shared/sales-duplicates";
import {
  bookPaymentDirectly,
  confirmDistinctSales,
  hasMixedRates,
  initialPaymentChoice,
  linkInvoiceToPayment,
  linkPaymentToSale,
  mixSummary,
  rankInvoicesForPayment,
  releaseIncomeLink,
} from "./payment-booking";
import type { BankCommands } from "./use-bank-commands";
import type { PaymentPanelState } from "./use-payment-panel";
import { DrawerFrame } from "../../ui/modal";

// The drawer that books an incoming payment: a written invoice, an external one, or directly as sales.

/** The question before a payment becomes a second sale: link it to the recorded sale, or book (confirm) it as its own. */
function DuplicateSaleQuestion({
  sale,
  booked,
  onLink,
  onOwnSale,
  onCancel,
}: {
  sale: SalesEntry;
  booked: boolean;
  onLink: () => void;
  onOwnSale: () => void;
  onCancel?: () => void;
}) {
  return (
    <section
      role="alertdialog"
      aria-label="Umsatz schon erfasst?"
      data-duplicate-sale-question
      className="mt-3 rounded-xl border border-amber-300 bg-amber-50 p-3 text-sm text-amber-950"
    >
      <p className="font-semibold">Umsatz schon erfasst?</p>
      <p>
        Für diesen Monat ist bereits ein Umsatz über {formatMoney(sale.totalGross)}
        {sale.date ? ` vom ${formatDate(sale.date)}` : ""} erfasst: „{sale.description?.trim() || "ohne Bezeichnung"}“.{" "}
        {booked
          ? "Dieser Zahlungseingang ist zusätzlich als Umsatz gebucht und würde ihn doppelt zählen."
          : "Als eigener Umsatz gebucht, würde dieser Zahlungseingang ihn doppelt zählen."}
      </p>
      <div className="mt-2 flex flex-wrap gap-2">
        <button type="button" className="rounded-full bg-slate-900 px-3 py-1 text-white" onClick={onLink}>
          Mit diesem Umsatz verknüpfen
        </button>
        <button type="button" className="rounded-full border px-3 py-1" onClick={onOwnSale}>
          {booked ? "Als eigenen Umsatz bestätigen" : "Trotzdem als eigenen Umsatz buchen"}
        </button>
        {onCancel ? (
          <button type="button" className="rounded-full border px-3 py-1" onClick={onCancel}>
            Abbrechen
          </button>
        ) : null}
      </div>
    </section>
  );
}

export function PaymentDrawer({
  paymentBooking,
  payment,
  commands,
}: {
  paymentBooking: BankTransaction;
  payment: PaymentPanelState;
  commands: BankCommands;
}) {
  const ws = useWorkspace();
  const { scope } = ws;
  const {
    paymentSearch,
    setPaymentSearch,
    choice,
    setChoice,
    paymentMessage,
    setPaymentMessage,
    paymentBusy,
    uploadTarget,
    invoiceInput,
    closePayment,
  } = payment;
  const { ctx, commit, reopen, guarded } = commands;
  const [askedSales, setAskedSales] = useState<SalesEntry[]>([]);
  const bookedDuplicate = undecidedDuplicateSales({
    salesEntries: scope.salesEntries,
    bankTransactions: scope.bankTransactions,
    recorded: ws.document,
  }).find((found) => found.payment.id === paymentBooking.id);
  const linkToSale = (sale: SalesEntry) =>
    guarded("Zahlungseingang mit Umsatz verknüpfen", () => {
      const result = linkPaymentToSale(ws.currentDocument(), paymentBooking.id, sale.id, ctx());
      if (!result) return;
      ws.commit(result.document);
      if (result.reopenInvoiceId) reopen([result.reopenInvoiceId]);
      closePayment();
    });
  const bookDirectly = (confirmed: readonly string[]) =>
    guarded("Bankeingang als Umsatz übernehmen", () => {
      setAskedSales([]);
      const result = bookPaymentDirectly(ws.currentDocument(), paymentBooking.id, choice, ctx(), confirmed);
      if (!result) return;
      if ("error" in result) return setPaymentMessage(result.error);
      ws.commit(result.document);
      if (result.reopenInvoiceId) reopen([result.reopenInvoiceId]);
      closePayment();
    });
  const candidates = rankInvoicesForPayment(
    paymentBooking,
    ws.invoicingData.invoices,
    ws.invoicingData.customers,
    paymentSearch,
    ws.invoicingData.creditNotes,
  ).slice(0, 12);
  return (
    <DrawerFrame id="rechnung-zu-eingang" label="Zahlungseingang buchen" onClose={closePayment}>
      <div className="flex justify-between">
        <div>
          <h2 className="font-semibold">Zahlungseingang buchen</h2>
          <p className="text-sm">{paymentBooking.bookingText}</p>
          <p className="text-sm">
            {formatDate(paymentBooking.date)} · +{formatMoney(paymentBooking.amount)}
          </p>
        </div>
        <button type="button" className="rounded-full border px-3 py-1 text-sm" onClick={closePayment}>
          Schließen
        </button>
      </div>
      <p
        data-payment-message
        className={`mt-3 inline-flex w-full items-center gap-1 rounded-xl p-2 text-sm ${
          paymentBusy || paymentMessage.includes("Differenz") || paymentMessage.includes("nicht")
            ? "bg-amber-50 text-amber-900"
            : "bg-slate-50"
        }`}
      >
        {paymentBusy ? <Loader2 className="h-4 w-4 animate-spin" aria-hidden="true" /> : null}
        {paymentMessage}
      </p>
      {bookedDuplicate && askedSales.length === 0 ? (
        <DuplicateSaleQuestion
          sale={bookedDuplicate.sales[0]}
          booked
          onLink={() => linkToSale(bookedDuplicate.sales[0])}
          onOwnSale={() =>
            guarded("Zahlungseingang als eigenen Umsatz bestätigen", () => {
              commit(
                confirmDistinctSales(
                  ws.currentDocument(),
                  paymentBooking.id,
                  bookedDuplicate.sales.map((sale) => sale.id),
                  ctx(),
                ),
              );
            })
          }
        />
      ) : null}
      <section className="mt-4">
        <p className="font-medium">Geschriebene Rechnung</p>
        <input
          className="mt-1 w-full rounded-xl border px-2 py-1"
          placeholder="Rechnungsnummer, Kunde, Betrag..."
          value={paymentSearch}
          onChange={(e) => setPaymentSearch(e.target.value)}
        />
        {candidates.length === 0 ? (
          <p className="text-sm">Keine Rechnung in {scope.activePeriod.label} gefunden.</p>
        ) : null}
        {candidates.map((candidate, index) => {
          const customer = ws.invoicingData.customers.find((entry) => entry.id === candidate.invoice.customerId);
          return (
            <button
              key={candidate.invoice.id}
              type="button"
              data-invoice-candidate={candidate.invoice.id}
              className="mt-2 block w-full rounded-xl border p-2 text-left text-sm"
              onClick={() =>
                guarded("Rechnung mit Zahlungseingang verknüpfen", () => {
                  const result = linkInvoiceToPayment(
                    ws.currentDocument(),
                    paymentBooking.id,
                    candidate.invoice,
                    customer,
                    ctx(),
                  );
                  if (!result) return;
                  ws.commit(result.document);
                  if (result.paidInvoiceId)
                    ws.setInvoicingData(markInvoicePaid(ws.invoicingData, result.paidInvoiceId));
                  closePayment();
                })
              }
            >
              {index === 0 && !paymentSearch.trim() && candidate.score >= 40 ? (
                <span className="rounded-full bg-emerald-100 px-2 text-xs">Vorschlag</span>
              ) : null}{" "}
              <span className="font-medium">{candidate.invoice.invoiceNumber}</span>
              <span className="block text-xs">
                {customer?.companyName || "Kunde offen"} · {formatDate(candidate.invoice.invoiceDate)} ·{" "}
                {invoiceStatusLabel(candidate.invoice.status)}
              </span>
              <span className="block text-xs">{candidate.reasons.join(" · ")}</span>
              {candidate.searchScore !== undefined ? (
                <span className="block text-xs" data-invoice-search-score>
                  Suche {candidate.searchScore} %{candidate.matchedText ? ` · ${candidate.matchedText}` : ""}
                </span>
              ) : null}
              {hasMixedRates(candidate.invoice.items) ? (
                <span className="rounded-full bg-amber-100 px-2 text-xs">gemischte USt</span>
              ) : null}
              <span className="block text-right text-xs">
                <span className="font-medium">
                  {formatMoney(invoiceAmountDue(candidate.invoice, ws.invoicingData.creditNotes))}
                </span>{" "}
                · {candidate.amountDelta <= 1 ? "passt" : `Diff. ${formatMoney(candidate.amountDelta)}`} · Treffer{" "}
                {candidate.score} %
              </span>
            </button>
          );
        })}
      </section>
      <p className="mt-6 font-medium">Manuell oder externe Rechnung</p>
      <button
        type="button"
        disabled={paymentBusy}
        className="mt-2 rounded-full border px-3 py-1 text-sm disabled:opacity-50"
        onClick={() => {
          uploadTarget.current = paymentBooking.id;
          invoiceInput.current?.click();
        }}
      >
        Rechnung hochladen
      </button>
      <section className="mt-3 rounded-xl border p-3 text-sm">
        <p className="font-medium">Ohne Rechnung manuell buchen</p>
        <p>
          Nutze das nur, wenn keine Rechnung zugeordnet werden soll. Der Bankeingang wird direkt als Umsatz gespeichert.
        </p>
        <p className="font-medium">+{formatMoney(paymentBooking.amount)}</p>
        <RateChips
          label="Umsatz-Steuersatz"
          value={choice.vatRate}
          options={scope.salesRates.map(String)}
          onChange={(vatRate) => setChoice({ ...initialPaymentChoice(scope.profile), vatRate })}
        />
        {choice.vatRate === "mixed" ? (
          <>
            <RateGrossFields value={choice.gross} onChange={(gross) => setChoice({ ...choice, gross })} />
            {(() => {
              const mix = mixSummary(choice, paymentBooking.amount);
              return (
                <p>
                  Mix-Summe {formatMoney(mix.sum)} · Bankeingang {formatMoney(paymentBooking.amount)}
                  {mix.sum > 0 ? ` · Differenz ${formatMoney(mix.difference)}` : ""}
                </p>
              );
            })()}
          </>
        ) : null}
        <button
          type="button"
          className="mt-2 rounded-full bg-slate-900 px-4 py-1.5 text-white"
          onClick={() =>
            guarded("Bankeingang als Umsatz übernehmen", () => {
              const current = ws.currentDocument();
              const matches = undecidedSalesForPayment(
                current.salesEntries ?? [],
                paymentBooking,
                current.bankTransactions ?? [],
              );
              if (matches.length > 0) return setAskedSales(matches);
              bookDirectly([]);
            })
          }
        >
          Zahlungseingang buchen
        </button>
        {askedSales.length > 0 ? (
          <DuplicateSaleQuestion
            sale={askedSales[0]}
            booked={false}
            onLink={() => linkToSale(askedSales[0])}
            onOwnSale={() => bookDirectly(askedSales.map((sale) => sale.id))}
            onCancel={() => setAskedSales([])}
          />
        ) : null}
      </section>
      {paymentBooking.incomeDocumentSource || paymentBooking.linkedSalesEntryId ? (
        <button
          type="button"
          className="mt-4 rounded-full border px-3 py-1 text-sm"
          onClick={() =>
            guarded("Rechnungszuordnung lösen", () => {
              commit(releaseIncomeLink(ws.currentDocument(), paymentBooking.id, ctx()));
              closePayment();
            })
          }
        >
          Zuordnung lösen
        </button>
      ) : null}
    </DrawerFrame>
  );
}
