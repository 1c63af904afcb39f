import { Loader2 } from "lucide-react";
import { useState } from "react";
import { formatDate } from "../../accounting/money";
import type { BankTransaction, SalesEntry } from "../../accounting/records";
import { formatMoney } from "../shared/labels";
import { useWorkspace } from "../shared/workspace-context";
import { receivedPaymentsOf } from "../../invoicing/open-amounts";
import { customersById } from "../../invoicing/records";
import { withPaymentStatuses } from "./invoice-status";
import { undecidedDuplicateSales, undecidedSalesForPayment } from "../shared/sales-duplicates";
import {
  bookPaymentDirectly,
  confirmDistinctSales,
  initialPaymentChoice,
  invoiceGrossBookedByOthers,
  linkInvoiceToPayment,
  linkPaymentToSale,
  rankInvoicesForPayment,
  releaseIncomeLink,
} from "./payment-booking";
import type { BankCommands } from "./use-bank-commands";
import type { PaymentPanelState } from "./use-payment-panel";
import { Drawer } from "../../ui/drawer";
import { DirectSaleSection, DuplicateSaleQuestion, InvoiceCandidateButton } from "./payment-drawer-parts";

// The drawer that books an incoming payment: a written invoice, an external one, or directly as sales.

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
  // Every change here may replace or drop the sale made from this payment, wherever it lies.
  const own = [paymentBooking.id];
  const bookedDuplicate = undecidedDuplicateSales({
    salesEntries: scope.salesEntries,
    bankTransactions: scope.bankTransactions,
    recorded: ws.document,
  }).find((found) => found.payment.id === paymentBooking.id);
  const linkToSale = (sale: SalesEntry) =>
    guarded(
      "Zahlungseingang mit Umsatz verknüpfen",
      () => {
        const result = linkPaymentToSale(ws.currentDocument(), paymentBooking.id, sale.id, ctx());
        if (!result) return;
        ws.commit(result.document);
        if (result.reopenInvoiceId) reopen([result.reopenInvoiceId]);
        closePayment();
      },
      own,
    );
  const bookDirectly = (confirmed: readonly string[]) =>
    guarded(
      "Bankeingang als Umsatz übernehmen",
      () => {
        setAskedSales([]);
        const result = bookPaymentDirectly(ws.currentDocument(), paymentBooking.id, choice, ctx(), confirmed);
        if (!result) return;
        if ("error" in result) return setPaymentMessage(result.error);
        ws.commit(result.document);
        if (result.reopenInvoiceId) reopen([result.reopenInvoiceId]);
        closePayment();
      },
      own,
    );
  const candidates = rankInvoicesForPayment(
    paymentBooking,
    ws.invoicingData.invoices,
    ws.invoicingData.customers,
    paymentSearch,
    ws.invoicingData.creditNotes,
    (invoice) => invoiceGrossBookedByOthers(ws.document, paymentBooking.id, invoice),
  ).slice(0, 12);
  return (
    <Drawer
      id="rechnung-zu-eingang"
      label="Zahlungseingang buchen"
      compact
      title="Zahlungseingang buchen"
      description={
        <>
          <p>{paymentBooking.bookingText}</p>
          <p>
            {formatDate(paymentBooking.date)} · +{formatMoney(paymentBooking.amount)}
          </p>
        </>
      }
      onClose={closePayment}
    >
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
            guarded(
              "Zahlungseingang als eigenen Umsatz bestätigen",
              () => {
                commit(
                  confirmDistinctSales(
                    ws.currentDocument(),
                    paymentBooking.id,
                    bookedDuplicate.sales.map((sale) => sale.id),
                    ctx(),
                  ),
                );
              },
              own,
            )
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
          const customer = customersById(ws.invoicingData.customers).get(candidate.invoice.customerId);
          return (
            <InvoiceCandidateButton
              key={candidate.invoice.id}
              candidate={candidate}
              customer={customer}
              suggested={index === 0 && !paymentSearch.trim() && candidate.score >= 40}
              amountDue={candidate.amountDue}
              onPick={() =>
                guarded(
                  "Rechnung mit Zahlungseingang verknüpfen",
                  () => {
                    const result = linkInvoiceToPayment(
                      ws.currentDocument(),
                      paymentBooking.id,
                      candidate.invoice,
                      customer,
                      ctx(),
                      ws.invoicingData.creditNotes,
                    );
                    if (!result) return;
                    ws.commit(result.document);
                    const received = receivedPaymentsOf(result.document, scope.activeBusiness.id);
                    const statuses = withPaymentStatuses(ws.invoicingData, result, received);
                    if (statuses !== ws.invoicingData) ws.setInvoicingData(statuses);
                    closePayment();
                  },
                  own,
                )
              }
            />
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
      <DirectSaleSection
        amount={paymentBooking.amount}
        choice={choice}
        rates={scope.salesRates}
        onRate={(vatRate) => setChoice({ ...initialPaymentChoice(scope.profile), vatRate })}
        onChoice={setChoice}
        onBook={() =>
          guarded(
            "Bankeingang als Umsatz übernehmen",
            () => {
              const current = ws.currentDocument();
              const matches = undecidedSalesForPayment(
                current.salesEntries ?? [],
                paymentBooking,
                current.bankTransactions ?? [],
              );
              if (matches.length > 0) return setAskedSales(matches);
              bookDirectly([]);
            },
            own,
          )
        }
        question={
          askedSales.length > 0 ? (
            <DuplicateSaleQuestion
              sale={askedSales[0]}
              booked={false}
              onLink={() => linkToSale(askedSales[0])}
              onOwnSale={() => bookDirectly(askedSales.map((sale) => sale.id))}
              onCancel={() => setAskedSales([])}
            />
          ) : null
        }
      />
      {paymentBooking.incomeDocumentSource || paymentBooking.linkedSalesEntryId ? (
        <button
          type="button"
          className="mt-4 rounded-full border px-3 py-1 text-sm"
          onClick={() =>
            guarded(
              "Rechnungszuordnung lösen",
              () => {
                commit(releaseIncomeLink(ws.currentDocument(), paymentBooking.id, ctx()));
                closePayment();
              },
              own,
            )
          }
        >
          Zuordnung lösen
        </button>
      ) : null}
    </Drawer>
  );
}
