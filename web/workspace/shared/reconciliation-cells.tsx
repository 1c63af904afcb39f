import { Check, FileText, X } from "lucide-react";
import { allocatedAmountForTransaction, otherMonthLinks } from "../../accounting/allocation";
import { amountInCents } from "../../accounting/money";
import type { BankTransaction, Receipt, TransactionReconciliation } from "../../accounting/records";
import type { Customer, Invoice } from "../../invoicing/records";
import { invoiceTotals } from "../../invoicing/totals";
import { formatMoney } from "./labels";

// Cells of the bank and receipt lists: which receipts pay a booking, which invoice an incoming
// payment settles, and how well a row matched the search.

const pill = "inline-flex items-center gap-1 rounded-full px-2.5 py-1 text-xs font-medium";
const tones = {
  grey: "bg-slate-100 text-slate-600",
  blue: "bg-sky-100 text-sky-800",
  yellow: "bg-amber-100 text-amber-900",
  green: "bg-emerald-100 text-emerald-800",
};

export interface ReceiptCellText {
  kind: "none" | "private" | "manual" | "settled" | "no_vat" | "missing" | "matched" | "partial";
  label: string;
  tooltip: string;
}

/**
 * What a cleared debit without receipts of its month settled instead: a receipt of another
 * month, the return of an incoming payment, or a refund to a customer; null for none of these.
 */
function settledWithoutReceipt(booking: BankTransaction): { label: string; tooltip: string } | null {
  const links = otherMonthLinks(booking);
  const tooltip = booking.reviewNote ?? "";
  if (links.length > 1) return { label: `${links.length} Belege aus anderen Monaten`, tooltip };
  const [other] = links;
  if (other)
    return {
      label: `Beleg aus anderem Monat: ${other.invoiceNumber || other.supplier || "Beleg"}`,
      tooltip: tooltip || `${other.supplier} · ${formatMoney(other.amount ?? other.grossAmount)}`,
    };
  const number = booking.linkedInvoiceNumber ? ` · Rechnung ${booking.linkedInvoiceNumber}` : "";
  if (booking.returnsBookingId) return { label: `Rücklastschrift${number}`, tooltip };
  if (booking.linkedInvoiceId || booking.linkedSalesEntryId) return { label: `Erstattung${number}`, tooltip };
  return null;
}

/** What the receipt cell says for a booking; pure so the rules can be checked alone. */
export function receiptCellText(
  booking: BankTransaction,
  r: TransactionReconciliation,
  linked: readonly Receipt[],
): ReceiptCellText {
  if (!(booking.amount < 0)) return { kind: "none", label: "-", tooltip: "" };
  if (booking.status === "ignored") return { kind: "private", label: "privat", tooltip: "" };
  if (linked.length === 0) {
    if (booking.manualInputVat)
      return {
        kind: "manual",
        label: "Manuell gebucht",
        tooltip: `Ohne Beleg manuell gebucht · Vorsteuer ${formatMoney(booking.manualInputVat.vatAmount)}`,
      };
    const settled = booking.status === "cleared" ? settledWithoutReceipt(booking) : null;
    if (settled) return { kind: "settled", ...settled };
    if (booking.status === "cleared") return { kind: "no_vat", label: "ohne Vorsteuer", tooltip: "" };
    // Receipts of other months that leave a rest: the rest still needs a receipt.
    if (r.otherMonthReceiptIds.length > 0 && r.remainingAmount > 0)
      return {
        kind: "missing",
        label: `Beleg aus anderem Monat · Rest ${formatMoney(r.remainingAmount)}`,
        tooltip: "Offenen Beleg auswählen",
      };
    return { kind: "missing", label: "Beleg fehlt", tooltip: "Offenen Beleg auswählen" };
  }
  const first = linked[0];
  const allocated = allocatedAmountForTransaction(first, booking.id);
  const count = linked.length + r.otherMonthReceiptIds.length;
  const name = count === 1 ? first.fileName || first.invoiceNumber || first.supplier || "Beleg" : `${count} Belege`;
  const amountText =
    // In cents: 2.01 < 2.02 - 0.01 holds in floating point.
    amountInCents(allocated) < amountInCents(first.grossAmount) - 1
      ? `${formatMoney(allocated)} von ${formatMoney(first.grossAmount)}`
      : formatMoney(allocated || r.receiptGrossTotal);
  const tooltip =
    count > 1
      ? `${count} Belege · ${formatMoney(r.receiptGrossTotal)} · ersten Beleg anzeigen`
      : `${name} · ${amountText} anzeigen`;
  if (r.delta <= 1) return { kind: "matched", label: name, tooltip };
  const rest = formatMoney(r.remainingAmount);
  return { kind: "partial", label: `${name} · Rest ${rest}`, tooltip: `${tooltip} · Rest ${rest}` };
}

export function ReceiptCell({
  booking,
  reconciliation,
  linkedReceipts,
  onPreview,
  onMissingClick,
  onAddClick,
  picker,
}: {
  booking: BankTransaction;
  reconciliation: TransactionReconciliation;
  linkedReceipts: readonly Receipt[];
  onPreview?: (receiptId: string) => void;
  onMissingClick?: () => void;
  onAddClick?: () => void;
  /** The pop-up the missing and add buttons open: its id, and whether it is open. */
  picker?: { id: string; open: boolean };
}) {
  const text = receiptCellText(booking, reconciliation, linkedReceipts);
  const opens = picker
    ? ({ "aria-haspopup": "dialog", "aria-expanded": picker.open, "aria-controls": picker.id } as const)
    : {};
  switch (text.kind) {
    case "none":
      return <span className="text-slate-400">-</span>;
    case "private":
    case "no_vat":
      return <span className={`${pill} ${tones.grey}`}>{text.label}</span>;
    case "manual":
    case "settled":
      return (
        <span className={`${pill} ${tones.blue}`} title={text.tooltip}>
          <Check className="h-3 w-3" aria-hidden="true" /> {text.label}
        </span>
      );
    case "missing":
      return onMissingClick ? (
        <button
          type="button"
          className={`${pill} ${tones.yellow}`}
          title={text.tooltip}
          aria-label={`${text.label}: ${booking.bookingText} – ${text.tooltip}`}
          onClick={onMissingClick}
          {...opens}
        >
          {text.label}
        </button>
      ) : (
        <span className={`${pill} ${tones.yellow}`}>{text.label}</span>
      );
    default: {
      const first = linkedReceipts[0];
      const tone = text.kind === "matched" ? tones.green : tones.yellow;
      return (
        <span className="inline-flex flex-wrap items-center gap-1">
          {onPreview ? (
            <button
              type="button"
              className={`${pill} ${tone}`}
              title={text.tooltip}
              onClick={() => onPreview(first.id)}
            >
              <FileText className="h-3 w-3" aria-hidden="true" /> {text.label}
            </button>
          ) : (
            <span className={`${pill} ${tone}`} title={text.tooltip}>
              {text.label}
            </span>
          )}
          {text.kind === "partial" && onAddClick && reconciliation.remainingAmount > 1 ? (
            <button
              type="button"
              className={`${pill} bg-emerald-600 text-white`}
              title={`Weiteren Beleg für offenen Rest ${formatMoney(reconciliation.remainingAmount)} zuordnen`}
              onClick={onAddClick}
              {...opens}
            >
              + Rest zuordnen
            </button>
          ) : null}
        </span>
      );
    }
  }
}

export function invoiceCellText(
  booking: BankTransaction,
  invoice: Invoice | undefined,
  customer: Customer | undefined,
) {
  if (booking.status === "ignored") return { kind: "private" as const, label: "privat", tooltip: "" };
  if (booking.incomeDocumentSource === "quorvel" && invoice) {
    const label = `${invoice.invoiceNumber} (${formatMoney(invoiceTotals(invoice.items).gross)})`;
    return {
      kind: "linked" as const,
      label,
      tooltip: customer?.companyName ? `${label} · ${customer.companyName}` : label,
    };
  }
  if (booking.incomeDocumentSource === "upload" && (booking.incomeDocumentFileName || booking.linkedInvoiceNumber)) {
    return {
      kind: "linked" as const,
      label: booking.linkedInvoiceNumber || booking.incomeDocumentFileName || "Externe Rechnung",
      tooltip: booking.incomeDocumentFileName ?? "",
    };
  }
  if (booking.linkedSalesEntryId) {
    return {
      kind: "linked" as const,
      label: "Mit Umsatz verknüpft",
      tooltip: "Der Zahlungseingang gehört zu einem erfassten Umsatz; es ist kein zweiter Umsatz gebucht.",
    };
  }
  return { kind: "assign" as const, label: "Rechnung zuordnen", tooltip: "Rechnung zuordnen" };
}

export function InvoiceCell({
  booking,
  invoice,
  customer,
  onAssign,
  onUnlink,
}: {
  booking: BankTransaction;
  invoice?: Invoice;
  customer?: Customer;
  onAssign: () => void;
  onUnlink?: () => void;
}) {
  const text = invoiceCellText(booking, invoice, customer);
  if (text.kind === "private") return <span className={`${pill} ${tones.grey}`}>privat</span>;
  if (text.kind === "assign")
    return (
      <button type="button" className={`${pill} ${tones.yellow}`} title={text.tooltip} onClick={onAssign}>
        {text.label}
      </button>
    );
  return (
    <span className={`${pill} ${tones.green}`} title={text.tooltip}>
      {text.label}
      {onUnlink ? (
        <button type="button" title="Zuordnung lösen" aria-label="Zuordnung lösen" onClick={onUnlink}>
          <X className="h-3 w-3" aria-hidden="true" />
        </button>
      ) : null}
    </span>
  );
}

export function SearchScoreBadge({ score, matchedText }: { score: number; matchedText?: string }) {
  return (
    <span className="inline-flex max-w-[10rem] flex-col rounded-md bg-emerald-50 px-2 py-1 text-xs text-emerald-800">
      <span>Suche {score} %</span>
      {matchedText ? (
        <span className="truncate" title={matchedText}>
          {matchedText}
        </span>
      ) : null}
    </span>
  );
}
