import type { ReactNode } from "react";
import { formatDate } from "../../accounting/money";
import type { Customer } from "../../invoicing/records";
import type { SalesEntry } from "../../accounting/records";
import { invoiceStatusLabel } from "../../invoicing/statuses";
import { formatMoney } from "../shared/labels";
import { RateChips, RateGrossFields } from "../shared/shared-pieces";
import { hasMixedRates, mixSummary, type InvoiceMatchCandidate, type PaymentBookingChoice } from "./payment-booking";

// The pieces of the payment drawer: the question before a second sale, one invoice to link and
// the booking of a payment as sales without an invoice.

/** The question before a payment becomes a second sale: link it to the recorded sale, or book (confirm) it as its own. */
export function DuplicateSaleQuestion({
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

/** One written invoice the payment may pay: its number, customer, why it was found and what is due. */
export function InvoiceCandidateButton({
  candidate,
  customer,
  suggested,
  amountDue,
  onPick,
}: {
  candidate: InvoiceMatchCandidate;
  customer: Customer | undefined;
  /** The best match while nothing was searched: marked "Vorschlag". */
  suggested: boolean;
  amountDue: number;
  onPick: () => void;
}) {
  return (
    <button
      type="button"
      data-invoice-candidate={candidate.invoice.id}
      className="mt-2 block w-full rounded-xl border p-2 text-left text-sm"
      onClick={onPick}
    >
      {suggested ? <span className="rounded-full bg-emerald-100 px-2 text-xs">Vorschlag</span> : null}{" "}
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
        <span className="font-medium">{formatMoney(amountDue)}</span> ·{" "}
        {candidate.amountDelta <= 1 ? "passt" : `Diff. ${formatMoney(candidate.amountDelta)}`} · Treffer{" "}
        {candidate.score} %
      </span>
    </button>
  );
}

/** "Ohne Rechnung manuell buchen": the payment as sales at one rate or a mix; `question` follows the button. */
export function DirectSaleSection({
  amount,
  choice,
  rates,
  onRate,
  onChoice,
  onBook,
  question,
}: {
  amount: number;
  choice: PaymentBookingChoice;
  rates: readonly number[];
  onRate: (vatRate: string) => void;
  onChoice: (choice: PaymentBookingChoice) => void;
  onBook: () => void;
  question?: ReactNode;
}) {
  const mix = choice.vatRate === "mixed" ? mixSummary(choice, amount) : null;
  return (
    <section className="mt-3 rounded-xl border p-3 text-sm">
      <p className="font-medium">Ohne Rechnung manuell buchen</p>
      <p>
        Nutze das nur, wenn keine Rechnung zugeordnet werden soll. Der Bankeingang wird direkt als Umsatz gespeichert.
      </p>
      <p className="font-medium">+{formatMoney(amount)}</p>
      <RateChips label="Umsatz-Steuersatz" value={choice.vatRate} options={rates.map(String)} onChange={onRate} />
      {mix ? (
        <>
          <RateGrossFields value={choice.gross} onChange={(gross) => onChoice({ ...choice, gross })} />
          <p>
            Mix-Summe {formatMoney(mix.sum)} · Bankeingang {formatMoney(amount)}
            {mix.sum > 0 ? ` · Differenz ${formatMoney(mix.difference)}` : ""}
          </p>
        </>
      ) : null}
      <button type="button" className="mt-2 rounded-full bg-slate-900 px-4 py-1.5 text-white" onClick={onBook}>
        Zahlungseingang buchen
      </button>
      {question}
    </section>
  );
}
