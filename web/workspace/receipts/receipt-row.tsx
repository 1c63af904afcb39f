import { FileText } from "lucide-react";
import { memo } from "react";
import { isFullyAllocated, openReceiptAmount } from "../../accounting/allocation";
import { formatDate } from "../../accounting/money";
import { splitLines } from "../../accounting/receipt-figures";
import type { Receipt } from "../../accounting/records";
import { monthName } from "../../store/businesses";
import type { LocalVaultFile } from "../../store/types";
import { formatMoney, singleRateText } from "../shared/labels";
import {
  cleanReceiptNote,
  figureProblemsOfNote,
  heldReadingReason,
  noteWithoutHeldReason,
} from "../shared/receipt-note";
import { receiptDoubts } from "../../accounting/receipt-figures";
import { rateNotRead } from "../shared/receipt-preview-drawer";
import { SearchScoreBadge } from "../shared/reconciliation-cells";
import { receiptBucket, type ReceiptBucket } from "./receipt-actions";

// One row of the receipt list: its status, the receipt, its VAT badge and its actions.

const bucketLabels: Record<ReceiptBucket, string> = {
  open: "Offen",
  assigned: "Zugeordnet",
  manual: "Manuell gebucht",
  private: "Privat",
};
const bucketTones: Record<ReceiptBucket, string> = {
  open: "bg-amber-100 text-amber-900",
  assigned: "bg-emerald-100 text-emerald-800",
  manual: "bg-sky-100 text-sky-800",
  private: "bg-slate-200 text-slate-600",
};

function VatBadge({ receipt }: { receipt: Receipt }) {
  const badge = (tone: string, top: string, bottom?: string, title?: string) => (
    <span title={title} className={`inline-flex flex-col rounded-lg px-2 py-1 text-xs ${tone}`}>
      <span>{top}</span>
      {bottom ? <span>{bottom}</span> : null}
    </span>
  );
  if (!(Math.abs(receipt.grossAmount) > 0)) return badge("bg-rose-100 text-rose-800", "USt fehlt", "bitte prüfen");
  if (receipt.vatRate === "mixed") {
    const split = receipt.vatSplit;
    const lines = splitLines(split);
    const sum = lines.reduce((total, line) => total + line.gross, 0);
    if (!split || !(sum > 0)) return badge("bg-amber-100 text-amber-900", "Mix", "Aufteilung offen");
    // An Austrian split names the rates it holds.
    if (lines.some((line) => line.rate === 10 || line.rate === 13 || line.rate === 20)) {
      return badge(
        "bg-emerald-100 text-emerald-800",
        `Mix · ${formatMoney(receipt.vatAmount)} USt`,
        lines
          .map((line) =>
            line.rate === 0 ? `0 %: ${formatMoney(line.gross)}` : `${line.rate} %: ${formatMoney(line.vat)} USt`,
          )
          .join(" "),
        lines
          .map((line) => `${line.rate} %: ${formatMoney(line.gross)} brutto, ${formatMoney(line.vat)} USt`)
          .join(" · "),
      );
    }
    return badge(
      "bg-emerald-100 text-emerald-800",
      `Mix · ${formatMoney(receipt.vatAmount)} USt`,
      [
        split.gross0 || split.net0 ? `0 %: ${formatMoney(split.gross0 || split.net0)}` : "",
        split.gross7 ? `7 %: ${formatMoney(split.vat7)} USt` : "",
        split.gross19 ? `19 %: ${formatMoney(split.vat19)} USt` : "",
      ]
        .filter(Boolean)
        .join(" "),
      [
        `0 %: ${formatMoney(split.gross0 ?? 0)} brutto`,
        `7 %: ${formatMoney(split.gross7)} brutto, ${formatMoney(split.vat7)} USt`,
        `19 %: ${formatMoney(split.gross19)} brutto, ${formatMoney(split.vat19)} USt`,
      ].join(" · "),
    );
  }
  // A rate nobody read is no 0 %.
  if (rateNotRead(receipt) && receipt.status !== "not_deductible")
    return badge("bg-rose-100 text-rose-800", "Satz fehlt", "nicht erkannt", "Steuersatz wurde nicht erkannt");
  if (receipt.vatRate === 0 && receipt.vatAmount === 0 && receipt.status !== "not_deductible")
    return badge("bg-amber-100 text-amber-900", "0 %", "ohne USt");
  return badge(
    "bg-emerald-100 text-emerald-800",
    singleRateText(receipt.vatRate),
    `${formatMoney(receipt.vatAmount)} USt`,
  );
}

/** The receipt's doubts and why its figures do not count, then its own note. */
function ReceiptNotices({ receipt }: { receipt: Receipt }) {
  // Why a held reading's values are missing is a doubt too, shown in full.
  const heldReason = heldReadingReason(receipt);
  const doubts =
    receipt.status === "not_deductible" ? [] : [...receiptDoubts(receipt), ...(heldReason ? [heldReason] : [])];
  const held = receipt.status === "new" ? figureProblemsOfNote(receipt.note) : "";
  // The reason stands once: as the doubt.
  const note = cleanReceiptNote(noteWithoutHeldReason(receipt));
  if (doubts.length === 0 && !held && !note) return <>-</>;
  return (
    <div className="space-y-1">
      {doubts.length > 0 ? (
        <ul data-receipt-doubts className="list-disc pl-4 text-xs text-amber-900">
          {doubts.map((doubt) => (
            <li key={doubt}>{doubt}</li>
          ))}
        </ul>
      ) : null}
      {held ? <p className="text-xs text-rose-800">{held}</p> : null}
      {/* Clamped inside the cell: on the cell itself the padding shows part of the fourth line. */}
      {note ? <div className="line-clamp-3">{note}</div> : null}
    </div>
  );
}

/**
 * One receipt's row; drawn again only when its props change, so a job's progress that re-renders
 * the workspace leaves the rows as they are.
 */
export const ReceiptRow = memo(function ReceiptRow({
  receipt,
  searching,
  score,
  matchedText,
  file,
  ownPeriod,
  open,
  onTogglePrivate,
  onConfirmOwn,
  onBook,
  onPreview,
  onEdit,
  onDelete,
}: {
  receipt: Receipt;
  searching: boolean;
  score: number;
  matchedText: string;
  /** The stored original, if this browser holds it. */
  file: LocalVaultFile | undefined;
  /** The month the receipt belongs to: a date in another month is named. */
  ownPeriod: { year: number; month: number };
  /** What of it is still open, over the payments of every month. */
  open: number;
  onTogglePrivate: (receipt: Receipt) => void;
  onConfirmOwn: (receipt: Receipt) => void;
  onBook: (receipt: Receipt) => void;
  onPreview: (receiptId: string) => void;
  onEdit: (receiptId: string) => void;
  onDelete: (receiptId: string) => void;
}) {
  const bucket = receiptBucket(receipt, open);
  const unread = receipt.grossAmount <= 0 && /werte konnten nicht sicher gelesen/i.test(receipt.note ?? "");
  const dateMonth = /^(\d{4})-(\d{2})/.exec(receipt.invoiceDate ?? "");
  const otherMonth = dateMonth && (Number(dateMonth[1]) !== ownPeriod.year || Number(dateMonth[2]) !== ownPeriod.month);
  const booked = Boolean(receipt.manualPaymentMethod && receipt.manualBookedAt);
  const rowName = `Beleg ${receipt.invoiceNumber?.trim() || receipt.supplier || receipt.fileName || "ohne Namen"}`;
  return (
    <tr
      data-receipt-row={receipt.id}
      className={`border-b align-top ${bucket === "open" ? "bg-amber-50/50" : bucket === "private" ? "bg-slate-50 text-slate-600" : ""}`}
    >
      {searching ? (
        <td className="px-2 py-2">
          <SearchScoreBadge score={score} matchedText={matchedText} />
        </td>
      ) : null}
      <td className="px-2 py-2">
        <span className={`rounded-full px-2 py-1 text-xs ${bucketTones[bucket]}`}>{bucketLabels[bucket]}</span>
      </td>
      <td className="px-2 py-2">
        <div className="flex gap-2">
          <FileText
            className={`h-4 w-4 ${file || receipt.fileName ? "text-rose-500" : "text-slate-400"}`}
            aria-hidden="true"
          />
          <div>
            <p className="font-medium">
              {unread ? "Nicht ausgelesen" : receipt.supplier || receipt.fileName || "Unbenannter Beleg"}
            </p>
            <p className="text-xs text-slate-500">
              {receipt.invoiceNumber ? (
                <span className="whitespace-nowrap">Re-Nr. {receipt.invoiceNumber}</span>
              ) : (
                receipt.fileName || "manuelle Eingabe"
              )}
            </p>
          </div>
        </div>
      </td>
      <td className="whitespace-nowrap px-2 py-2">{receipt.invoiceNumber?.trim() || "-"}</td>
      <td className="px-2 py-2">
        <ReceiptNotices receipt={receipt} />
      </td>
      <td className="px-2 py-2">
        <span className="rounded-full bg-slate-100 px-2 text-xs">Ausgabe</span>
      </td>
      <td className="px-2 py-2">
        {receipt.invoiceDate ? formatDate(receipt.invoiceDate) : "-"}
        {otherMonth && dateMonth ? (
          <p className="text-xs text-slate-500">
            Belegdatum: {monthName(Number(dateMonth[2]))} {dateMonth[1]}
          </p>
        ) : null}
      </td>
      <td className="px-2 py-2">{formatMoney(receipt.grossAmount)}</td>
      <td className="px-2 py-2">
        <VatBadge receipt={receipt} />
      </td>
      <td className="px-2 py-2">
        <button
          type="button"
          title={receipt.status === "not_deductible" ? "Wieder geschäftlich markieren" : "Als privat ausblenden"}
          aria-label={
            receipt.status === "not_deductible"
              ? `${rowName} wieder geschäftlich markieren`
              : `${rowName} privat markieren`
          }
          onClick={() => onTogglePrivate(receipt)}
        >
          {receipt.status === "not_deductible" ? "Privat" : "-"}
        </button>
      </td>
      <td className="px-2 py-2">
        <div className="flex flex-wrap gap-1">
          <button
            type="button"
            disabled={bucket === "private" || bucket === "assigned"}
            title={booked ? `Gebucht: ${receipt.manualPaymentMethod}` : "Eingangsrechnung buchen"}
            aria-label={booked ? `Buchung von ${rowName} bearbeiten` : `${rowName} als Eingangsrechnung buchen`}
            className={`rounded-full border px-2 disabled:opacity-40 ${booked ? "bg-emerald-100" : ""}`}
            onClick={() => onBook(receipt)}
          >
            B
          </button>
          <button
            type="button"
            title="Beleg ansehen"
            aria-label={`${rowName} ansehen`}
            disabled={!file && !receipt.fileName}
            className="rounded-full border px-2 disabled:opacity-40"
            onClick={() => onPreview(receipt.id)}
          >
            Ansehen
          </button>
          <button
            type="button"
            className="rounded-full border px-2"
            aria-label={`${rowName} bearbeiten`}
            onClick={() => onEdit(receipt.id)}
          >
            Bearbeiten
          </button>
          <button
            type="button"
            className="rounded-full border px-2 text-rose-700"
            aria-label={`${rowName} löschen`}
            onClick={() => onDelete(receipt.id)}
          >
            Löschen
          </button>
        </div>
        {receipt.repeatsOtherMonthReceipt ? (
          <button
            type="button"
            className="mt-1 rounded-full border border-amber-300 bg-amber-50 px-2 text-xs text-amber-900"
            aria-label={`${rowName} als eigenen Beleg bestätigen`}
            title="Kein zweiter Scan: ein anderer Beleg als der des anderen Monats"
            onClick={() => onConfirmOwn(receipt)}
          >
            Als eigenen Beleg bestätigen
          </button>
        ) : null}
        {openReceiptAmount(receipt) < receipt.grossAmount && receipt.bankAllocations?.length ? (
          <p className="mt-1 text-xs text-slate-500">{receipt.bankAllocations.length} Bankzuordnung(en)</p>
        ) : null}
      </td>
    </tr>
  );
});
