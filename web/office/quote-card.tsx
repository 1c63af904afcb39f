import { ArrowRightLeft, Eye, FileDown, Mail, Pencil, Trash2 } from "lucide-react";
import { formatDate, formatEuro } from "../accounting/money";
import type { Customer, Quote } from "../invoicing/records";
import { invoiceTotals } from "../invoicing/totals";
import { buttonClass } from "../ui/buttons";
import type { QuoteOutputs } from "./quote-outputs";

// One quote of the list: number, customer, validity, amount, its conversion and its buttons.

export function QuoteCard({
  quote,
  customer,
  convertedNumber,
  onEdit,
  onDelete,
  onConvert,
  outputs,
}: {
  quote: Quote;
  customer: Customer | undefined;
  convertedNumber: string | undefined;
  onEdit: () => void;
  onDelete: () => void;
  onConvert: () => void;
  outputs: QuoteOutputs;
}) {
  const converted = convertedNumber !== undefined;
  const gross = invoiceTotals(quote.items).gross;
  return (
    <article className="rounded-2xl border border-line bg-white/80 p-4" data-quote-card={quote.id}>
      <div className="flex flex-wrap items-start justify-between gap-3">
        <div>
          <div className="flex flex-wrap items-center gap-2">
            <h3 className="text-base font-semibold text-ink">{quote.quoteNumber}</h3>
            {converted ? (
              <span className="rounded-full bg-basil/15 px-2.5 py-0.5 text-xs font-semibold text-basil">
                Rechnung erstellt
              </span>
            ) : null}
          </div>
          <p className="mt-1 text-sm text-slate-600">
            {customer?.companyName || "Unbekannter Kunde"} · gültig bis {formatDate(quote.validUntil)}
          </p>
          {converted ? (
            <p className="mt-1 text-sm text-slate-600">
              Dieses Angebot wurde in Rechnung {convertedNumber} umgewandelt.
            </p>
          ) : null}
        </div>
        <div className="text-right">
          <p className="text-lg font-semibold tabular-nums text-ink">{formatEuro(gross)}</p>
          <p className="text-xs text-slate-500">{converted ? "Umgewandelt" : "Noch offen"}</p>
        </div>
      </div>
      {quote.note.trim() ? (
        <p className="mt-2 text-sm text-slate-600">
          <span className="font-semibold">Interne Notiz:</span> {quote.note}
        </p>
      ) : null}
      <div className="mt-3 flex flex-wrap gap-2">
        <button
          type="button"
          className={buttonClass.small}
          aria-label={`Angebot ${quote.quoteNumber} bearbeiten`}
          onClick={onEdit}
        >
          <Pencil className="h-3.5 w-3.5" aria-hidden="true" />
          Bearbeiten
        </button>
        <button type="button" className={buttonClass.small} onClick={() => outputs.preview(quote, customer)}>
          <Eye className="h-3.5 w-3.5" aria-hidden="true" />
          Vorschau
        </button>
        <button type="button" className={buttonClass.small} onClick={() => void outputs.pdf(quote, customer)}>
          <FileDown className="h-3.5 w-3.5" aria-hidden="true" />
          PDF
        </button>
        <button type="button" className={buttonClass.small} onClick={() => void outputs.mail(quote, customer)}>
          <Mail className="h-3.5 w-3.5" aria-hidden="true" />
          E-Mail
        </button>
        <button
          type="button"
          className={buttonClass.small}
          title="Angebot löschen"
          aria-label={`Angebot ${quote.quoteNumber} löschen`}
          onClick={onDelete}
        >
          <Trash2 className="h-3.5 w-3.5 text-tomato" aria-hidden="true" />
          Löschen
        </button>
        {/* Marked unavailable, not disabled, once converted: the focus that pressed it stays on it. */}
        <button
          type="button"
          className={`${buttonClass.small} aria-disabled:cursor-not-allowed aria-disabled:opacity-50`}
          aria-disabled={converted}
          onClick={converted ? undefined : onConvert}
        >
          <ArrowRightLeft className="h-3.5 w-3.5" aria-hidden="true" />
          {converted ? "Rechnung wurde erstellt" : "In Rechnung umwandeln"}
        </button>
      </div>
    </article>
  );
}
