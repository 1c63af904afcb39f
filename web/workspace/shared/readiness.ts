// The six readiness checks of a month before its return.

import { formatDate } from "../../accounting/money";
import { germanTaxProfile } from "../../accounting/country-profiles";
import { mixSplitLabel, receiptFigureProblems } from "../../accounting/receipt-figures";
import type { BankTransaction, SalesEntry } from "../../accounting/records";
import { hasRecordedSales, salesEntriesGross } from "../../accounting/vat-summary";
import type { WorkspaceData } from "../../store/types";
import { formatMoney } from "./labels";
import { needsReceipt, receiptsByBooking } from "./reconciliation";
import {
  isBankSale,
  paymentsLinkedToMissingSales,
  undecidedDuplicateSales,
  type DuplicateSale,
} from "./sales-duplicates";
import { businessBreakdown, monthRecords } from "./scope";
import {
  otherMonthText,
  paymentsLinkedToMissingReceipts,
  undecidedOtherMonthPairs,
  type UndecidedOtherMonth,
} from "./other-month-receipts";

export type CheckStatus = "ok" | "warning" | "error";

export interface ReadinessCheck {
  label: string;
  status: CheckStatus;
  detail: string;
  /** The row's tag when the status's own ("OK", "Prüfen", "Fehlt") would mislead. */
  tag?: string;
}

export const takenOverSalesNote = "Aus Bankbuchung übernommen";

export function isTakenOverSale(entry: Pick<SalesEntry, "note">): boolean {
  return (entry.note ?? "").includes(takenOverSalesNote);
}

/** A sale from a bank payment: a linked or uploaded invoice, or the payment booked directly. */
export function isPaymentSale(entry: Pick<SalesEntry, "id" | "note">): boolean {
  return isTakenOverSale(entry) || isBankSale(entry);
}

export function isMonthTotalSale(entry: Pick<SalesEntry, "id" | "note" | "entryType">): boolean {
  return entry.entryType === "month" && !isPaymentSale(entry);
}

/** The sentence for payments linked to a recorded sale that was deleted since. */
export function missingSaleDetail(payments: readonly BankTransaction[]): string {
  const first = payments[0];
  const more = payments.length > 1 ? ` (und ${payments.length - 1} weitere)` : "";
  return `Zahlungseingang vom ${formatDate(first.date)} über ${formatMoney(first.amount)}${more} ist mit einem Umsatz verknüpft, den es nicht mehr gibt, und zählt damit nirgends. Bitte den Zahlungseingang unter Kontoauszüge neu buchen.`;
}

/** The duplicate check's sentence for payments booked as sales beside a recorded sale of the same amount. */
export function duplicateSalesDetail(duplicates: readonly DuplicateSale[]): string {
  const first = duplicates[0];
  const sale = first.sales[0];
  const named = `Zahlungseingang vom ${formatDate(first.payment.date)} über ${formatMoney(first.payment.amount)} und erfasster Umsatz „${
    sale.description?.trim() || "ohne Bezeichnung"
  }“`;
  const more = duplicates.length > 1 ? ` (und ${duplicates.length - 1} weitere)` : "";
  return `${named}${more} haben denselben Betrag und wären doppelt gezählt. Bitte unter Kontoauszüge beim Zahlungseingang entscheiden: mit dem Umsatz verknüpfen oder als eigenen Umsatz bestätigen.`;
}

/** The sentence for receipts and payments that may count an invoice of another month a second time. */
export function otherMonthPairsDetail(pairs: readonly UndecidedOtherMonth[]): string {
  const { record, other } = pairs[0];
  const more = pairs.length > 1 ? ` (und ${pairs.length - 1} weitere)` : "";
  const named = otherMonthText(other, record.periodId);
  if ("amount" in record)
    return `${named}; die Abbuchung vom ${formatDate(record.date)} über ${formatMoney(record.amount)}${more} ist hier zusätzlich mit Vorsteuer gebucht. Bitte unter Kontoauszüge die Buchung zurücksetzen und mit dem Beleg verknüpfen oder als eigene Zahlung bestätigen.`;
  return `${named} und ist hier noch einmal erfasst${more}. Bitte unter Belege den doppelten Beleg löschen oder, wenn es eine andere Rechnung ist, ihre Rechnungsnummer korrigieren.`;
}

/** The sentence for payments linked to a receipt of another month that was deleted since. */
export function missingOtherMonthReceiptDetail(payments: readonly BankTransaction[]): string {
  const first = payments[0];
  const more = payments.length > 1 ? ` (und ${payments.length - 1} weitere)` : "";
  return `Abbuchung vom ${formatDate(first.date)} über ${formatMoney(first.amount)}${more} ist mit einem Beleg eines anderen Monats verknüpft, den es nicht mehr gibt; seine Vorsteuer zählt damit nirgends. Bitte die Zuordnung lösen und neu zuordnen.`;
}

/** The checks over the given month ids: the active month, in the combined view that month of every business. */
export function buildReadinessChecks(
  document: WorkspaceData,
  periodIds: string | readonly string[],
  receiptRates: readonly number[] = germanTaxProfile.receiptVatRates,
): ReadinessCheck[] {
  const { salesEntries, bankTransactions, receipts } = monthRecords(document, periodIds);
  const where = (records: readonly { periodId: string }[]) => businessBreakdown(document, records);
  const gross = salesEntriesGross(salesEntries);
  const mixedSources = salesEntries.some(isMonthTotalSale) && salesEntries.some(isPaymentSale);
  // A payment may repeat, or be linked to, a sale of the month before or after.
  const duplicates = undecidedDuplicateSales({ salesEntries, bankTransactions, recorded: document });
  const orphaned = paymentsLinkedToMissingSales({ salesEntries, bankTransactions, recorded: document });
  const linked = receiptsByBooking(receipts);
  const missingBookings = bankTransactions.filter((booking) => needsReceipt(booking, linked.get(booking.id) ?? []));
  const missing = missingBookings.length;
  const uncheckedReceipts = receipts.filter(
    (receipt) => receipt.status !== "checked" && receipt.status !== "not_deductible",
  );
  const unchecked = uncheckedReceipts.length;
  // The same invoice in two months: undecided, its input VAT may count twice or nowhere.
  const otherMonthPairs = undecidedOtherMonthPairs({ receipts, bankTransactions }, document);
  const lostOtherMonth = paymentsLinkedToMissingReceipts(bankTransactions, document);
  // Checked receipts that count although their figures do not add up (stored before the check
  // existed, or booked despite it); a mix without split is named by its own check below.
  const doubtfulReceipts = receipts.filter(
    (receipt) =>
      receipt.status === "checked" &&
      !(receipt.vatRate === "mixed" && !receipt.vatSplit) &&
      receiptFigureProblems(receipt, receiptRates).length > 0,
  );
  const mixed = receipts.filter((receipt) => receipt.vatRate === "mixed");
  const mixedOpen = mixed.filter((receipt) => receipt.status !== "checked").length;
  const mixedWithoutSplit = mixed.filter((receipt) => !receipt.vatSplit).length;
  const imported = bankTransactions.filter((booking) => booking.importSource === "statement_pdf").length;
  return [
    hasRecordedSales(salesEntries)
      ? {
          label: "Umsätze erfasst",
          status: "ok",
          detail: `${salesEntries.length} Umsatzzeile(n), gesamt ${formatMoney(gross)} brutto.`,
        }
      : { label: "Umsätze erfasst", status: "error", detail: "Noch keine Umsätze für diesen Zeitraum erfasst." },
    orphaned.length > 0
      ? {
          label: "Doppelte Umsätze vermeiden",
          status: "error",
          tag: "Entscheiden",
          detail: missingSaleDetail(orphaned),
        }
      : duplicates.length > 0
        ? {
            label: "Doppelte Umsätze vermeiden",
            status: "error",
            tag: "Entscheiden",
            detail: duplicateSalesDetail(duplicates),
          }
        : mixedSources
          ? {
              label: "Doppelte Umsätze vermeiden",
              status: "warning",
              detail:
                "Monatsumsatz und Bankeingang-Umsätze sind gleichzeitig vorhanden. Bitte prüfen, ob Umsätze doppelt gezählt werden.",
            }
          : {
              label: "Doppelte Umsätze vermeiden",
              status: "ok",
              detail: "Kein offensichtlicher Mix aus Monatsumsatz und übernommenen Bankeingang-Umsätzen.",
            },
    missing > 0
      ? {
          label: "Ausgänge mit Beleg",
          status: "warning",
          detail: `${missing} Ausgangsbuchung(en) haben noch keinen Beleg oder sind noch nicht ohne Vorsteuer abgeschlossen${where(missingBookings)}.`,
        }
      : {
          label: "Ausgänge mit Beleg",
          status: "ok",
          detail:
            "Alle relevanten Ausgangsbuchungen haben einen Beleg, sind ohne Vorsteuer abgeschlossen oder sind ignoriert.",
        },
    lostOtherMonth.length > 0 || otherMonthPairs.length > 0
      ? {
          label: "Belege geprüft",
          status: "error",
          tag: "Entscheiden",
          detail:
            lostOtherMonth.length > 0
              ? missingOtherMonthReceiptDetail(lostOtherMonth)
              : otherMonthPairsDetail(otherMonthPairs),
        }
      : unchecked > 0 || doubtfulReceipts.length > 0
        ? {
            label: "Belege geprüft",
            status: "warning",
            detail: [
              unchecked > 0 ? `${unchecked} Beleg(e) sind noch nicht geprüft${where(uncheckedReceipts)}.` : "",
              doubtfulReceipts.length > 0
                ? `${doubtfulReceipts.length} geprüfte(r) Beleg(e) zählen zur Vorsteuer, obwohl ihre Werte nicht zusammenpassen${where(doubtfulReceipts)}.`
                : "",
            ]
              .filter(Boolean)
              .join(" "),
          }
        : {
            label: "Belege geprüft",
            status: "ok",
            detail: "Alle vorsteuerrelevanten Belege sind geprüft oder bewusst nicht abziehbar.",
          },
    mixedOpen > 0 || mixedWithoutSplit > 0
      ? {
          label: "Gemischte Belege",
          status: "warning",
          detail: `${mixedOpen} gemischte Beleg(e) offen, ${mixedWithoutSplit} ohne gespeicherte ${mixSplitLabel(receiptRates)}.`,
        }
      : { label: "Gemischte Belege", status: "ok", detail: "Keine offenen gemischten Belege." },
    imported > 0
      ? {
          label: "Ablage-Druckmappe",
          status: "ok",
          detail: `${imported} Kontoauszugsbuchung(en) für die Druckmappe vorhanden.`,
        }
      : {
          label: "Ablage-Druckmappe",
          status: "warning",
          detail: "Noch keine importierten Kontoauszugsbuchungen für die Druckmappe.",
        },
  ];
}

export interface ReadinessSummary {
  warningCount: number;
  hasBlockingErrors: boolean;
  canMarkReady: boolean;
}

export function readinessSummary(checks: readonly ReadinessCheck[], warningsAccepted: boolean): ReadinessSummary {
  const warningCount = checks.filter((check) => check.status === "warning").length;
  const hasBlockingErrors = checks.some((check) => check.status === "error");
  return {
    warningCount,
    hasBlockingErrors,
    canMarkReady: !hasBlockingErrors && (warningCount === 0 || warningsAccepted),
  };
}
