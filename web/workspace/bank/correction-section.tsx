import { useMemo } from "react";
import { formatDate } from "../../accounting/money";
import type { BankTransaction } from "../../accounting/records";
import { formatMoney } from "../shared/labels";
import { useWorkspace } from "../shared/workspace-context";
import {
  bookRefund,
  bookReturnedPayment,
  bookSaleRefund,
  refundTargets,
  returnedPaymentFor,
  saleRefundTargets,
} from "./corrections";
import type { IncomeResult } from "./payment-booking";
import type { BankCommands } from "./use-bank-commands";

// The assignment dialog's part for a debit that corrects revenue: the incoming payment it
// returns (Rücklastschrift), or the credit notes and cancelled invoices it may refund.

export function CorrectionSection({
  booking,
  commands,
  onDone,
}: {
  booking: BankTransaction;
  commands: BankCommands;
  onDone: () => void;
}) {
  const ws = useWorkspace();
  const document = ws.document;
  const data = ws.invoicingData;
  const returned = useMemo(() => returnedPaymentFor(booking, document), [booking, document]);
  const targets = useMemo(
    () => (returned ? [] : refundTargets(booking, document, data).slice(0, 4)),
    [booking, document, data, returned],
  );
  const sales = useMemo(() => (returned ? [] : saleRefundTargets(booking, document)), [booking, document, returned]);
  if (!returned && targets.length === 0 && sales.length === 0) return null;

  const apply = (action: string, run: () => IncomeResult | null) =>
    commands.guarded(action, () => {
      const result = run();
      if (!result) return;
      ws.commit(result.document);
      if (result.reopenInvoiceId) commands.reopen([result.reopenInvoiceId]);
      ws.setStatusLine(
        "receiptReadingStatus",
        result.document.bankTransactions.find((b) => b.id === booking.id)?.reviewNote ?? "",
      );
      onDone();
    });

  if (returned) {
    const invoice = returned.linkedInvoiceId
      ? data.invoices.find((entry) => entry.id === returned.linkedInvoiceId)
      : undefined;
    return (
      <div data-assignment-return className="rounded-xl bg-amber-50 p-2 text-sm text-amber-900">
        <p className="font-medium">Rücklastschrift</p>
        <p>
          Diese Abbuchung gibt den Zahlungseingang vom {formatDate(returned.date)} über {formatMoney(returned.amount)}
          {returned.linkedInvoiceNumber ? ` (Rechnung ${returned.linkedInvoiceNumber})` : ""} zurück. Sie ist keine
          Zahlung mit Beleg: der Umsatz wird storniert
          {returned.linkedInvoiceNumber ? ", die Rechnung wieder offen" : ""}.
        </p>
        <button
          type="button"
          className="mt-2 rounded-full bg-slate-900 px-3 py-1 text-white"
          onClick={() =>
            apply("Rücklastschrift buchen", () =>
              bookReturnedPayment(
                ws.currentDocument(),
                booking.id,
                commands.ctx(),
                invoice?.status === "paid" ? "Bezahlt" : "Offen",
              ),
            )
          }
        >
          Als Rücklastschrift buchen
        </button>
      </div>
    );
  }
  return (
    <div data-assignment-refunds>
      <p className="text-sm font-medium">Erstattung an Kunden</p>
      <ul className="mt-1 space-y-1">
        {targets.map((target) => (
          <RefundRow
            key={target.creditNote?.id ?? target.invoice.id}
            target={{ "data-refund-target": target.creditNote?.id ?? target.invoice.id }}
            text={`${target.label}${target.customer?.companyName ? ` · ${target.customer.companyName}` : ""}`}
            refundable={target.refundable}
            onBook={() =>
              apply("Erstattung an Kunden buchen", () =>
                bookRefund(
                  ws.currentDocument(),
                  booking.id,
                  target.invoice.id,
                  target.creditNote?.id,
                  ws.invoicingData,
                  commands.ctx(),
                ),
              )
            }
          />
        ))}
        {sales.map(({ sale, refundable }) => (
          <RefundRow
            key={sale.id}
            target={{ "data-refund-sale": sale.id }}
            text={`Umsatz ${sale.description || "ohne Beschreibung"} vom ${formatDate(sale.date)}`}
            refundable={refundable}
            onBook={() =>
              apply("Erstattung an Kunden buchen", () =>
                bookSaleRefund(ws.currentDocument(), booking.id, sale.id, commands.ctx()),
              )
            }
          />
        ))}
      </ul>
    </div>
  );
}

/** One credit note, cancellation or sale the debit may refund, with what is left to refund. */
function RefundRow({
  target,
  text,
  refundable,
  onBook,
}: {
  target: Record<string, string>;
  text: string;
  refundable: number;
  onBook: () => void;
}) {
  return (
    <li {...target} className="flex items-start justify-between gap-2 rounded-xl bg-slate-50 p-2 text-sm">
      <p>
        {text} · erstattbar {formatMoney(refundable)}
      </p>
      <button type="button" className="rounded-full border px-2 py-0.5" onClick={onBook}>
        Als Erstattung buchen
      </button>
    </li>
  );
}
