// The next work steps of the active month, each with a link into the view that resolves it.

import type { WorkspaceData } from "../../store/types";
import { duplicateSalesDetail, isMonthTotalSale, isPaymentSale } from "./readiness";
import { undecidedDuplicateSales } from "./sales-duplicates";
import { germanTaxProfile } from "../../accounting/country-profiles";
import { hasRecordedSales } from "../../accounting/vat-summary";
import { mixSplitLabel } from "../../accounting/receipt-figures";
import { needsReceipt, receiptsByBooking, reconcileIndexed } from "./reconciliation";
import { periodIdsInScope } from "../../store/businesses";
import { activePeriodOf, businessBreakdown, monthRecords, workspaceScope } from "./scope";
import { portalWord } from "./labels";

export interface NextAction {
  key: string;
  label: string;
  detail: string;
  href: string;
  actionLabel: string;
  tone: "ok" | "warning" | "error";
}

/** Next steps over the records in scope: the active month, in the combined view that month of every business. */
export function buildNextActions(
  document: WorkspaceData,
  receiptRates: readonly number[] = germanTaxProfile.receiptVatRates,
): NextAction[] {
  const portal = portalWord(workspaceScope(document).profile);
  const { salesEntries, bankTransactions, receipts } = monthRecords(
    document,
    periodIdsInScope(document, activePeriodOf(document)),
  );
  const where = (records: readonly { periodId: string }[]) => businessBreakdown(document, records);
  const actions: NextAction[] = [];
  if (!hasRecordedSales(salesEntries)) {
    actions.push({
      key: "sales-missing",
      label: "Umsätze erfassen",
      detail: "Es gibt noch keine Umsatzzeilen für den Zeitraum.",
      href: "/umsaetze",
      actionLabel: "Zu Umsätzen",
      tone: "error",
    });
  }
  const duplicates = undecidedDuplicateSales({ salesEntries, bankTransactions, recorded: document });
  if (duplicates.length > 0) {
    actions.push({
      key: "sales-duplicate",
      label: "Doppelten Umsatz klären",
      detail: duplicateSalesDetail(duplicates),
      href: "/kontoauszuege?direction=incoming&status=all",
      actionLabel: "Zu Kontoauszügen",
      tone: "error",
    });
  } else if (salesEntries.some(isMonthTotalSale) && salesEntries.some(isPaymentSale)) {
    actions.push({
      key: "sales-duplicate-risk",
      label: "Mögliche doppelte Umsätze prüfen",
      detail: "Monatsumsatz und aus Bankeingängen übernommene Umsätze sind gleichzeitig vorhanden.",
      href: "/umsaetze",
      actionLabel: "Umsätze prüfen",
      tone: "warning",
    });
  }
  const linked = receiptsByBooking(receipts);
  const openOutgoingBookings = bankTransactions.filter((booking) =>
    needsReceipt(booking, linked.get(booking.id) ?? []),
  );
  const openOutgoing = openOutgoingBookings.length;
  if (openOutgoing > 0) {
    actions.push({
      key: "open-outgoing",
      label: "Bankausgänge klären",
      detail: `${openOutgoing} Ausgangsbuchung(en) brauchen noch Beleg, manuelle Klärung oder Abschluss ohne Vorsteuer${where(openOutgoingBookings)}.`,
      href: "/kontoauszuege?direction=outgoing&status=open",
      actionLabel: "Zu Kontoauszügen",
      tone: "error",
    });
  }
  const openReceiptList = receipts.filter(
    (receipt) => receipt.status !== "checked" && receipt.status !== "not_deductible",
  );
  const openReceipts = openReceiptList.length;
  if (openReceipts > 0) {
    actions.push({
      key: "open-receipts",
      label: "Belege prüfen",
      detail: `${openReceipts} Beleg(e) sind noch nicht geprüft und zählen nicht zur Vorsteuer${where(openReceiptList)}.`,
      href: "/belege?status=open",
      actionLabel: "Zu Belegen",
      tone: "warning",
    });
  }
  const mixedList = receipts.filter(
    (receipt) => receipt.vatRate === "mixed" && (receipt.status !== "checked" || !receipt.vatSplit),
  );
  const mixed = mixedList.length;
  if (mixed > 0) {
    actions.push({
      key: "mixed-receipts",
      label: "Gemischte Belege bestätigen",
      detail: `${mixed} gemischte Beleg(e) brauchen Prüfung der ${mixSplitLabel(receiptRates)}${where(mixedList)}.`,
      href: "/belege?issue=mixed",
      actionLabel: "Gemischte Belege prüfen",
      tone: "warning",
    });
  }
  const deltaBookings = bankTransactions.filter((booking) => {
    // An ignored booking is out of the books with whatever receipts it carried.
    if (!(booking.amount < 0) || booking.status === "ignored") return false;
    const r = reconcileIndexed(booking, linked);
    return r.receiptCount > 0 && r.delta > 1;
  });
  const deltas = deltaBookings.length;
  if (deltas > 0) {
    actions.push({
      key: "amount-deltas",
      label: "Betragsabweichungen klären",
      detail: `${deltas} Beleg(e) weichen von der Bankbuchung ab${where(deltaBookings)}.`,
      href: "/kontoauszuege?direction=outgoing&status=all&issue=difference",
      actionLabel: "Abweichungen prüfen",
      tone: "error",
    });
  }
  if (actions.length === 0) {
    actions.push({
      key: "print-pack",
      label: "Druckmappe prüfen",
      detail: `Alle offensichtlichen Arbeitsschritte sind erledigt. Jetzt Druckmappe und ${portal}-Werte final prüfen.`,
      href: "/export",
      actionLabel: "Zur Druckmappe",
      tone: "ok",
    });
  }
  return actions;
}
