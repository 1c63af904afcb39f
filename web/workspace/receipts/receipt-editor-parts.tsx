import { allocatedAmountForTransaction } from "../../accounting/allocation";
import { formatDate, formatEuro } from "../../accounting/money";
import { splitLines } from "../../accounting/receipt-figures";
import type { BankTransaction, Receipt } from "../../accounting/records";
import { formatMoney } from "../shared/labels";
import type { EditorAmounts, ReceiptForm } from "../shared/receipt-editor-model";

// The two larger sections of the receipt editor: the stored receipt's bank links and file, and
// the figures with the check before saving.

/** "Zuordnung und Datei" of a stored receipt: each bank allocation (releasable) and its file. */
export function ReceiptProofSection({
  form,
  stored,
  bookings,
  linked,
  onUnassign,
  onRemoveFile,
}: {
  form: ReceiptForm;
  stored: Receipt;
  bookings: readonly BankTransaction[];
  linked: BankTransaction | undefined;
  onUnassign: (bookingId: string) => void;
  onRemoveFile: () => void;
}) {
  const allocations = stored.bankAllocations ?? [];
  const olderLink =
    stored.bankTransactionId && !allocations.some((a) => a.bankTransactionId === stored.bankTransactionId)
      ? stored.bankTransactionId
      : "";
  const bookingLine = (id: string) => {
    const booking = bookings.find((entry) => entry.id === id);
    return booking
      ? `${formatDate(booking.date)} · ${booking.bookingText} · Bank ${formatMoney(booking.amount)}`
      : `Bankbuchung ${id}`;
  };
  return (
    <section className="mt-4 grid gap-3 sm:grid-cols-2">
      <p className="sm:col-span-2 text-sm font-medium">
        Zuordnung und Datei <span className="text-slate-500">Nachweis verwalten</span>
      </p>
      <div className="rounded-xl border p-3 text-sm">
        <p className="font-medium">Bankbuchung</p>
        {allocations.map((allocation) => (
          <div key={allocation.id} className="mt-1">
            <p>{formatMoney(allocatedAmountForTransaction(stored, allocation.bankTransactionId))} zugeordnet</p>
            <p className="text-slate-500">{bookingLine(allocation.bankTransactionId)}</p>
            <button type="button" className="underline" onClick={() => onUnassign(allocation.bankTransactionId)}>
              Zuordnung lösen
            </button>
          </div>
        ))}
        {olderLink ? (
          <div className="mt-1">
            <p>
              {formatMoney(Math.abs(bookings.find((b) => b.id === olderLink)?.amount ?? stored.grossAmount))} · Ältere
              Vollzuordnung
            </p>
            <p className="text-slate-500">{bookingLine(olderLink)}</p>
            <button type="button" className="underline" onClick={() => onUnassign(olderLink)}>
              Zuordnung lösen
            </button>
          </div>
        ) : null}
        {allocations.length === 0 && !olderLink ? (
          <p>{linked ? bookingLine(linked.id) : "Keine Bankbuchung verknüpft"}</p>
        ) : null}
      </div>
      <div className="rounded-xl border p-3 text-sm">
        <p className="font-medium">Belegdatei</p>
        <p>{form.fileName || "Keine Datei hinterlegt"}</p>
        {form.attachmentId ? (
          <button type="button" className="underline" onClick={onRemoveFile}>
            Datei entfernen
          </button>
        ) : null}
      </div>
    </section>
  );
}

type Tone = "ok" | "bad" | "neutral";
const toneClass: Record<Tone, string> = {
  ok: "bg-emerald-50 text-emerald-800",
  bad: "bg-rose-50 text-rose-800",
  neutral: "bg-slate-50 text-slate-600",
};

/** The entered figures (per rate for a mix) and the card "Prüfung vor dem Speichern". */
export function ReceiptCheckSection({
  form,
  amounts,
  problems,
  linked,
  bankDiff,
  warnings,
}: {
  form: ReceiptForm;
  amounts: EditorAmounts;
  /** What does not add up; the receipt then stays open for checking. */
  problems: readonly string[];
  linked: BankTransaction | undefined;
  /** The rest between the linked booking and its receipts with this one. */
  bankDiff: number;
  warnings: readonly string[];
}) {
  const checked = problems.length === 0;
  const requiredOk = Boolean(form.supplier.trim() && form.date.trim() && amounts.gross > 0);
  const rows: [string, string, Tone][] = [
    ["Quelle", form.fileName || "manuelle Eingabe", form.fileName ? "ok" : "neutral"],
    [
      "Pflichtfelder",
      requiredOk ? "Lieferant, Datum und Brutto vorhanden" : "Lieferant, Datum oder Brutto fehlt",
      requiredOk ? "ok" : "bad",
    ],
    ["Rechnungsnummer", form.invoiceNumber || "optional nicht erkannt", form.invoiceNumber ? "ok" : "neutral"],
    [
      "Steuersatz",
      amounts.rate === "mixed" ? "gemischt, bitte prüfen" : `${amounts.rate} %`,
      amounts.rate === "mixed" ? "neutral" : "ok",
    ],
    [
      "Steuerrechnung",
      `${formatEuro(amounts.net)} + ${formatEuro(amounts.vat)} = ${formatEuro(amounts.gross)}`,
      problems.length === 0 ? "ok" : "bad",
    ],
    [
      "Bankabgleich",
      linked
        ? bankDiff <= 1
          ? "Belegsumme passt zur Bankbuchung"
          : `Rest/Differenz ${formatEuro(bankDiff)}`
        : "keine Bankbuchung verknüpft",
      linked ? (bankDiff <= 1 ? "ok" : "bad") : "neutral",
    ],
  ];
  return (
    <section className="mt-4 space-y-2 text-sm">
      <p>
        Netto {formatEuro(amounts.net)} · USt {formatEuro(amounts.vat)} · Brutto {formatEuro(amounts.gross)}
      </p>
      {amounts.rate === "mixed" && amounts.splitGross > 0 ? (
        <ul>
          {splitLines(amounts.split).map((line) =>
            line.rate === 0 ? (
              <li key={line.rate}>0 % Anteil: {formatEuro(line.gross)}</li>
            ) : (
              <li key={line.rate}>
                {line.rate} % Anteil: {formatEuro(line.net)} netto + {formatEuro(line.vat)} USt ={" "}
                {formatEuro(line.gross)}
              </li>
            ),
          )}
        </ul>
      ) : null}
      <div data-receipt-check-card className="rounded-xl border p-3">
        <p className="font-medium">Prüfung vor dem Speichern</p>
        <p>
          {checked
            ? "Dieser Beleg würde nach dem Speichern in die Vorsteuer eingehen."
            : "Dieser Beleg bleibt zur Prüfung offen und zählt noch nicht zur Vorsteuer."}{" "}
          <span className="rounded-full bg-slate-100 px-2 text-xs">
            {checked ? "manuell bestätigt" : "noch prüfen"}
          </span>
        </p>
        <ul className="mt-2 space-y-1">
          {rows.map(([label, value, tone]) => (
            <li key={label} className={`flex justify-between rounded-lg px-2 py-1 ${toneClass[tone]}`}>
              <span>{label}</span>
              <span>{value}</span>
            </li>
          ))}
        </ul>
        {problems.length ? (
          <p data-receipt-figure-problems className="mt-2 text-xs text-rose-800">
            {problems.join(" · ")}
          </p>
        ) : null}
        {warnings.length ? <p className="mt-2 text-xs">{warnings.slice(0, 6).join(" ")}</p> : null}
      </div>
    </section>
  );
}
