import { otherMonthLinks } from "../../accounting/allocation";
import { amountInCents } from "../../accounting/money";
import type { BankTransaction } from "../../accounting/records";
import { formatMoney } from "../shared/labels";
import {
  linkAmountText,
  otherMonthLinkLabel,
  otherMonthText,
  type OtherMonthCandidate,
  type OtherMonthQuestion,
} from "../shared/other-month-receipts";

// The assignment dialog's part for receipts of other months: those linked, the question before
// a save would count one a second time, and the ones the payment, or what of it is left, may
// have paid.

export function OtherMonthSection({
  booking,
  offers,
  question,
  distinctLabel,
  onLink,
  onDistinct,
  onRelease,
}: {
  booking: BankTransaction;
  offers: readonly OtherMonthCandidate[];
  question: OtherMonthQuestion | null;
  /** The button that answers "another invoice" and saves as started. */
  distinctLabel: string;
  onLink: (receiptId: string) => void;
  onDistinct: () => void;
  onRelease: (receiptId: string) => void;
}) {
  const links = otherMonthLinks(booking);
  return (
    <>
      {links.map((link) => (
        <div
          key={link.receiptId}
          data-assignment-other-month-link={link.receiptId}
          className="rounded-xl bg-slate-50 p-2 text-sm"
        >
          <p className="font-medium">Beleg aus anderem Monat</p>
          <p className="text-xs text-slate-600">
            {otherMonthLinkLabel(link, booking.periodId)} · {linkAmountText(link)} · Die Vorsteuer zählt dort.
          </p>
          <button
            type="button"
            className="mt-1 rounded-full border px-2 py-0.5"
            onClick={() => onRelease(link.receiptId)}
          >
            Zuordnung lösen
          </button>
        </div>
      ))}
      {question ? (
        <div role="alert" data-assignment-other-month className="rounded-xl bg-amber-50 p-2 text-sm text-amber-900">
          <p>{question.text}</p>
          <div className="mt-2 flex flex-wrap gap-2">
            <button
              type="button"
              className="rounded-full bg-slate-900 px-3 py-1 text-white"
              onClick={() => onLink(question.receipt.id)}
            >
              Mit diesem Beleg verknüpfen
            </button>
            {question.distinctAllowed ? (
              <button type="button" className="rounded-full border px-3 py-1" onClick={onDistinct}>
                {distinctLabel}
              </button>
            ) : null}
          </div>
        </div>
      ) : offers.length > 0 ? (
        <div data-assignment-other-month-offers>
          <p className="text-sm font-medium">Beleg aus anderem Monat</p>
          <ul className="mt-1 space-y-1">
            {offers.map(({ receipt, open }) => (
              <li
                key={receipt.id}
                data-other-month-offer={receipt.id}
                className="flex items-start justify-between gap-2 rounded-xl bg-slate-50 p-2 text-sm"
              >
                <p>
                  {otherMonthText(receipt, booking.periodId)}. {receipt.supplier} · {formatMoney(receipt.grossAmount)}
                  {amountInCents(open) < amountInCents(receipt.grossAmount) ? ` · offen ${formatMoney(open)}` : ""}
                </p>
                <button type="button" className="rounded-full border px-2 py-0.5" onClick={() => onLink(receipt.id)}>
                  Verknüpfen
                </button>
              </li>
            ))}
          </ul>
        </div>
      ) : null}
    </>
  );
}
