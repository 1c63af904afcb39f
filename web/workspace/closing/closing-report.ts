// The ten closing steps of a month, their progress and headline, and the titles of audit entries.

import { mixRatesTitle } from "../../accounting/receipt-figures";
import { formatEuro } from "../../accounting/money";
import { getCountryTaxProfile } from "../../accounting/country-profiles";
import type { AuditLogEntry, CountryTaxProfile } from "../../accounting/records";
import { listBusinesses } from "../../store/businesses";
import { computeVatSummary, hasRecordedSales, salesEntriesGross } from "../../accounting/vat-summary";
import type { WorkspaceData } from "../../store/types";
import { documentOpenAmountOf } from "../shared/other-month-receipts";
import { duplicateSalesDetail, isMonthTotalSale, isPaymentSale } from "../shared/readiness";
import { undecidedDuplicateSales } from "../shared/sales-duplicates";
import { bankSaleOf, receiptsByBooking, reconcileIndexed } from "../shared/reconciliation";
import { monthRecords } from "../shared/scope";

export type ClosingStepStatus = "done" | "warning" | "blocked";

export interface ClosingStep {
  key: string;
  title: string;
  detail: string;
  status: ClosingStepStatus;
  href: string;
  actionLabel: string;
  count: number;
}

export interface ClosingReport {
  periodId: string;
  /** The return's name in the month's country (UStVA or UVA). */
  reportName: string;
  doneSteps: number;
  warningSteps: number;
  blockedSteps: number;
  totalSteps: number;
  progressPercent: number;
  headline: string;
  steps: ClosingStep[];
}

/** The country profile of the business a month belongs to. */
export function periodProfile(document: WorkspaceData, periodId: string): CountryTaxProfile {
  const period = (document.periods ?? []).find((entry) => entry.id === periodId);
  const businessId = period?.businessId || "business-default";
  const business = listBusinesses(document).find((entry) => entry.id === businessId);
  return getCountryTaxProfile(business ?? document.company);
}

export function buildClosingReport(
  document: WorkspaceData,
  periodId: string,
  receiptRates?: readonly number[],
): ClosingReport {
  const profile = periodProfile(document, periodId);
  const rates = receiptRates ?? profile.receiptVatRates;
  const report = profile.reportName;
  const figures = profile.supportsElster
    ? "Kz 86/81/66 in der UStVA-Seite prüfen."
    : `Werte der ${report}-Seite mit ${profile.filingPortal} abgleichen.`;
  const { salesEntries, bankTransactions, receipts } = monthRecords(document, periodId);
  const summary = computeVatSummary(periodId, salesEntries, receipts, bankTransactions);
  const gross = salesEntriesGross(salesEntries);
  const recorded = hasRecordedSales(salesEntries);

  const monthTotal = salesEntries.filter(isMonthTotalSale);
  const takenOver = salesEntries.filter(isPaymentSale);
  const duplicates = undecidedDuplicateSales({ salesEntries, bankTransactions, recorded: document });
  const outgoing = bankTransactions.filter((booking) => booking.amount < 0 && booking.status !== "ignored");
  const incoming = bankTransactions.filter((booking) => booking.amount > 0 && booking.status !== "ignored");
  // A payment counts as revenue when booked as a sale of its own or linked to a recorded sale.
  const counted = incoming.filter(
    (booking) => Boolean(booking.linkedSalesEntryId) || Boolean(bankSaleOf(booking.id, salesEntries)),
  );
  const notCounted = incoming.length - counted.length;
  const imported = bankTransactions.filter((booking) => booking.importSource === "statement_pdf");
  const linked = receiptsByBooking(receipts);
  const reconciled = outgoing.map((booking) => ({ booking, r: reconcileIndexed(booking, linked) }));
  const openOutgoing = reconciled.filter(({ booking, r }) => booking.status !== "cleared" && !r.isBalanced);
  const differing = reconciled.filter(({ r }) => r.receiptCount > 0 && r.delta > 1);
  const unchecked = receipts.filter((receipt) => receipt.status !== "checked" && receipt.status !== "not_deductible");
  const checked = receipts.filter((receipt) => receipt.status === "checked");
  const privateReceipts = receipts.filter((receipt) => receipt.status === "not_deductible");
  // Open over every month: a rest a later month's payment settled is no longer open.
  const openOf = documentOpenAmountOf(document);
  const unlinked = receipts.filter(
    (receipt) =>
      openOf(receipt) > 0 &&
      !receipt.manualBookedAt &&
      !receipt.manualPaymentMethod &&
      receipt.status !== "not_deductible",
  );
  const openMixed = receipts.filter(
    (receipt) => receipt.vatRate === "mixed" && (receipt.status !== "checked" || !receipt.vatSplit),
  );
  const bothSources = monthTotal.length > 0 && takenOver.length > 0;

  const steps: ClosingStep[] = [
    {
      key: "sales",
      title: "Umsätze für den Monat erfasst",
      status: recorded ? "done" : "blocked",
      detail: recorded
        ? `${salesEntries.length} Umsatzzeile(n), ${formatEuro(gross)} brutto. USt gesamt: ${formatEuro(summary.totalOutputVat)}.`
        : `Noch keine Umsätze erfasst. Ohne Monatsumsatz können Zahllast und ${profile.supportsElster ? "ELSTER-Kennzahlen" : `${report}-Werte`} nicht plausibel sein.`,
      href: "/umsaetze",
      actionLabel: "Umsätze erfassen",
      count: salesEntries.length,
    },
    {
      key: "sales-source",
      title: "Umsatzquelle nicht doppelt gezählt",
      status: duplicates.length > 0 ? "blocked" : bothSources ? "warning" : "done",
      detail:
        duplicates.length > 0
          ? duplicateSalesDetail(duplicates)
          : bothSources
            ? `Monatsumsatz und aus Bankeingängen erzeugte Umsätze sind gleichzeitig vorhanden. Bitte prüfen, ob Umsätze doppelt in die ${report} laufen.`
            : incoming.length > 0
              ? [
                  counted.length > 0
                    ? `${counted.length} Eingangsbuchung(en) sind als Umsatz gebucht und zählen einmal in der ${report}.`
                    : "",
                  notCounted > 0
                    ? `${notCounted} Eingangsbuchung(en) sind importiert und werden nicht automatisch als Umsatz gezählt.`
                    : "",
                ]
                  .filter(Boolean)
                  .join(" ")
              : "Keine Hinweise auf doppelt gezählte Umsätze.",
      href: duplicates.length > 0 ? "/kontoauszuege?direction=incoming&status=all" : "/umsaetze",
      actionLabel: "Umsatzquelle prüfen",
      count: monthTotal.length + takenOver.length,
    },
    {
      key: "statements",
      title: "Kontoauszug importiert",
      status: imported.length > 0 ? "done" : "warning",
      detail:
        imported.length > 0
          ? `${imported.length} Buchung(en) aus Kontoauszug/PDF für die Abstimmung und Druckmappe vorhanden.`
          : "Noch keine Kontoauszugsbuchungen aus PDF/Foto importiert. Manuelle Buchungen können helfen, ersetzen aber nicht die Ablage-Druckmappe.",
      href: "/kontoauszuege",
      actionLabel: "Kontoauszug prüfen",
      count: imported.length,
    },
    {
      key: "outgoing",
      title: "Ausgänge mit Beleg oder Entscheidung",
      status: openOutgoing.length > 0 ? "blocked" : "done",
      detail:
        openOutgoing.length > 0
          ? `${openOutgoing.length} Ausgangsbuchung(en) brauchen noch Beleg, manuelle Prüfung oder Abschluss ohne Vorsteuer.`
          : `${outgoing.length} Ausgangsbuchung(en) sind ausgeglichen, ignoriert oder bewusst ohne Vorsteuer abgeschlossen.`,
      href: "/kontoauszuege?direction=outgoing&status=open",
      actionLabel: "Ausgänge klären",
      count: openOutgoing.length,
    },
    {
      key: "receipt-status",
      title: "Belege fachlich geprüft",
      status: unchecked.length > 0 ? "warning" : "done",
      detail:
        unchecked.length > 0
          ? `${unchecked.length} Beleg(e) sind noch nicht geprüft und zählen nicht zur Vorsteuer. ${checked.length} Beleg(e) zählen bereits.`
          : `${checked.length} geprüfte Beleg(e) zählen zur Vorsteuer. ${privateReceipts.length} Beleg(e) sind bewusst nicht abziehbar.`,
      href: "/belege?status=open",
      actionLabel: "Belege prüfen",
      count: unchecked.length,
    },
    {
      key: "receipt-amounts",
      title: "Bankbetrag und Belegsumme passen",
      status: differing.length > 0 ? "blocked" : "done",
      detail:
        differing.length > 0
          ? `${differing.length} Buchung(en) haben noch eine Differenz zwischen Bankbetrag und zugeordneten Belegen.`
          : "Keine offenen Betragsabweichungen zwischen Bankausgängen und Belegsumme gefunden.",
      href: "/kontoauszuege?direction=outgoing&status=all&issue=difference",
      actionLabel: "Differenzen prüfen",
      count: differing.length,
    },
    {
      key: "mixed-receipts",
      title: `Gemischte Belege ${mixRatesTitle(rates)} geprüft`,
      status: openMixed.length > 0 ? "warning" : "done",
      detail:
        openMixed.length > 0
          ? `${openMixed.length} gemischte Beleg(e) brauchen noch die fachliche Prüfung oder eine gespeicherte Aufteilung.`
          : "Keine offenen gemischten Belege ohne geprüfte Aufteilung.",
      href: "/belege?issue=mixed",
      actionLabel: "Gemischte Belege prüfen",
      count: openMixed.length,
    },
    {
      key: "unlinked-receipts",
      title: "Belege ohne Bankzuordnung geklärt",
      status: unlinked.length > 0 ? "warning" : "done",
      detail:
        unlinked.length > 0
          ? `${unlinked.length} Beleg(e) haben keine Bankbuchung. Das kann korrekt sein, sollte aber vor Abschluss bewusst geprüft werden.`
          : "Alle abziehbaren Belege sind einer Bankbuchung zugeordnet oder bewusst anders behandelt.",
      href: "/belege?issue=unlinked",
      actionLabel: "Zuordnungen prüfen",
      count: unlinked.length,
    },
    {
      key: "ustva",
      title: `${report}-Werte bereit zur Kontrolle`,
      status: recorded && openOutgoing.length === 0 && differing.length === 0 ? "done" : "warning",
      detail:
        summary.payable > 0
          ? `Zahllast aktuell ${formatEuro(summary.payable)}. ${figures}`
          : `Erstattung aktuell ${formatEuro(summary.refund)}. ${figures}`,
      href: "/ustva",
      actionLabel: `${report} prüfen`,
      count: 1,
    },
    {
      key: "print-pack",
      title: "Druckmappe für Ablage vorbereitet",
      status: imported.length > 0 ? "done" : "warning",
      detail:
        imported.length > 0
          ? "Druckmappe kann Kontoauszugsseiten mit zugeordneten Belegen sortiert ausgeben."
          : "Druckmappe ist nutzbar, aber ohne importierte Kontoauszugsseiten noch nicht vollständig sortiert.",
      href: "/export",
      actionLabel: "Druckmappe öffnen",
      count: imported.length,
    },
  ];

  const doneSteps = steps.filter((step) => step.status === "done").length;
  const warningSteps = steps.filter((step) => step.status === "warning").length;
  const blockedSteps = steps.filter((step) => step.status === "blocked").length;
  return {
    periodId,
    reportName: report,
    doneSteps,
    warningSteps,
    blockedSteps,
    totalSteps: 10,
    progressPercent: Math.round((doneSteps / 10) * 100),
    headline:
      blockedSteps > 0
        ? "Noch nicht abschlussbereit"
        : warningSteps > 0
          ? "Fachlich prüfen, dann abschließen"
          : "Abschlussbereit",
    steps,
  };
}

const actionTitles: Readonly<Record<string, string>> = {
  created: " angelegt",
  updated: " geändert",
  deleted: " gelöscht",
  booked: " gebucht",
  unbooked: " zurückgebucht",
  assigned: " zugeordnet",
  unassigned: ": Zuordnung gelöst",
};

export function auditEntryTitle(entry: Pick<AuditLogEntry, "entityType" | "action">): string {
  if (entry.action === "locked") return "Monat abgeschlossen";
  if (entry.action === "unlocked") return "Monat wieder geöffnet";
  const word =
    entry.entityType === "receipt" ? "Beleg" : entry.entityType === "bank_transaction" ? "Bankbuchung" : "Monat";
  const suffix = actionTitles[entry.action];
  return suffix ? `${word}${suffix}` : `${word}status geändert`;
}
