import { formatDate, formatEuro } from "../accounting/money";
import type { PaymentMatch } from "../invoicing/payment-matching";
import { customersById, type Customer, type Invoice } from "../invoicing/records";
import { effectiveInvoiceStatus, invoiceDueDate } from "../invoicing/totals";
import { buttonClass } from "../ui/buttons";
import { InvoiceStatusBadge, RegionTable } from "./module-pieces";
import { matchBookingText } from "./payments-model";

// The tables of the payments view's tabs: the month's open or paid invoices, and the
// suggestions of a statement matching.

export function PaymentInvoiceTable({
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
  const byId = customersById(customers);
  return (
    <RegionTable
      label="Rechnungen"
      minWidth="min-w-[40rem]"
      headers={["Rechnung", "Kunde", "Fällig", "Betrag", "Status"]}
      emptyText={emptyText}
      rows={invoices}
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
  );
}

export function PaymentMatchTable({
  matches,
  onMarkPaid,
}: {
  matches: readonly PaymentMatch[];
  onMarkPaid: (match: PaymentMatch) => void;
}) {
  return (
    <RegionTable
      label="Zahlungsabgleich"
      minWidth="min-w-[48rem]"
      headers={["Kontoauszug", "Kunde", "Fällig", "Betrag", "Grund", "Aktion"]}
      emptyText="Noch kein Kontoauszug abgeglichen oder keine Treffer gefunden."
      rows={matches}
      renderRow={(match) => (
        <tr key={match.id} className="border-t border-line" data-match-row={match.id}>
          <td className="px-3 py-2">
            <p className="font-medium text-ink">Position {match.statementPosition}</p>
            {/* Narrow enough that the action beside it stays in view at the window's usual width. */}
            <p
              className="max-w-[15rem] truncate text-xs text-slate-500"
              title={matchBookingText(match)}
              data-match-booking
            >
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
            <button type="button" className={buttonClass.small} onClick={() => onMarkPaid(match)}>
              als bezahlt markieren
            </button>
          </td>
        </tr>
      )}
    />
  );
}
