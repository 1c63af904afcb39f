// The dashboard's figures: profile completeness, the month's key figures and the year overview.

import { isFullyAllocated, openReceiptAmount, reconcileTransaction } from "../../accounting/allocation";
import { roundToCents } from "../../accounting/money";
import type { BankTransaction, Receipt, VatLine } from "../../accounting/records";
import { combineVatSummaries, linesGross } from "../../accounting/vat-summary";
import { getCountryTaxProfile } from "../../accounting/country-profiles";
import {
  getActiveBusinessId,
  isAllBusinessesView,
  listBusinesses,
  monthName,
  normalizeWorkspaceData,
} from "../../store/businesses";
import type { Business, VatPeriod, WorkspaceData } from "../../store/types";
import { isManualWithoutBank } from "../shared/receipt-bookings";
import { needsReceipt, receiptsByBooking } from "../shared/reconciliation";
import { activePeriodOf, monthsOf, type WorkspaceScope } from "../shared/scope";

export interface ProfileItem {
  key: string;
  label: string;
  complete: boolean;
  detail: string;
}

export interface ProfileCompleteness {
  percent: number;
  completedCount: number;
  totalCount: number;
  items: ProfileItem[];
  missingItems: ProfileItem[];
}

function has(value: unknown): boolean {
  return typeof value === "string" && value.trim() !== "";
}

export function profileCompleteness(business: Partial<Business> | null | undefined): ProfileCompleteness {
  const b = business ?? {};
  const items: ProfileItem[] = [
    {
      key: "name",
      label: "Firmenname",
      complete: has(b.name),
      detail: "Wird für Dashboard, Rechnungen und Exporte genutzt.",
    },
    {
      key: "contact",
      label: "Kontaktperson",
      complete: has(b.ownerName) || has(b.contactFirstName) || has(b.contactLastName),
      detail: "Hilft bei Rechnungen, E-Mails und späteren Kontoangaben.",
    },
    {
      key: "email",
      label: "E-Mail",
      complete: has(b.contactEmail),
      detail: "Wichtig für Angebots- und Rechnungsversand.",
    },
    {
      key: "phone",
      label: "Telefon",
      complete: has(b.phone),
      detail: "Wird für E-Rechnungsdaten und Rückfragen genutzt.",
    },
    {
      key: "address",
      label: "Adresse",
      complete: has(b.street) && has(b.postalCode) && has(b.city),
      detail: "Nötig für saubere Rechnungs- und E-Rechnungsdaten.",
    },
    {
      key: "tax",
      label: "Steuernummer oder USt-ID",
      complete: has(b.taxNumber) || has(b.vatId),
      detail: "Relevant für Steuerunterlagen und Rechnungsangaben.",
    },
    {
      key: "taxOffice",
      label: "Finanzamt",
      complete: has(b.taxOffice),
      detail: `Hilft bei ${getCountryTaxProfile(b).reportName}-Unterlagen und Exporten.`,
    },
    {
      key: "bank",
      label: "IBAN",
      complete: has(b.iban),
      detail: "Nötig, sobald Rechnungen oder E-Rechnungen erstellt werden.",
    },
    {
      key: "logo",
      label: "Firmenlogo",
      complete: has(b.logoDataUrl) || has(b.logoFileName),
      detail: "Macht Angebot und Rechnung fertig für den Kundenversand.",
    },
  ];
  const completedCount = items.filter((item) => item.complete).length;
  return {
    percent: Math.round((completedCount / items.length) * 100),
    completedCount,
    totalCount: items.length,
    items,
    missingItems: items.filter((item) => !item.complete),
  };
}

function amount(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) ? value : 0;
}

function isOpenReceipt(receipt: Receipt): boolean {
  return receipt.status !== "checked" && receipt.status !== "not_deductible";
}

export interface DashboardFigures {
  salesByRate: { rate: number; gross: number }[];
  salesGross: number;
  outgoingGross: number;
  clearedExpenses: number;
  openReceipts: number;
  openIncoming: number;
  openOutgoing: number;
  receiptsWithoutBank: number;
}

/**
 * Sales gross per rate as the month summary holds it, rate descending: every line of the
 * return, also at a rate the business's present country does not offer (months kept from
 * before its country changed) and at a rate counted as another (16 % as 19 %).
 */
export function salesGrossByRate(lines: readonly VatLine[]): { rate: number; gross: number }[] {
  return lines.map((line) => ({ rate: line.vatRate, gross: line.gross }));
}

export function dashboardFigures(
  scope: Pick<WorkspaceScope, "bankTransactions" | "receipts" | "vatLines">,
  /** What is open of each receipt over every month; else what its allocations leave. */
  openOf: (receipt: Receipt) => number = openReceiptAmount,
): DashboardFigures {
  const { bankTransactions, receipts } = scope;
  const salesByRate = salesGrossByRate(scope.vatLines);
  const linked = receiptsByBooking(receipts);
  const outgoing = bankTransactions.filter((booking) => booking.amount < 0 && booking.status !== "ignored");
  const manual = receipts.filter(isManualWithoutBank);
  const outgoingBank = roundToCents(outgoing.reduce((sum, booking) => sum + Math.abs(booking.amount), 0));
  const manualGross = roundToCents(manual.reduce((sum, receipt) => sum + amount(receipt.grossAmount), 0));
  const settled = outgoing.filter((booking) => {
    const r = reconcileTransaction(booking, linked.get(booking.id) ?? []);
    return r.isBalanced || (booking.status === "cleared" && r.receiptCount === 0);
  });
  const settledBank = roundToCents(settled.reduce((sum, booking) => sum + Math.abs(booking.amount), 0));
  const settledManual = roundToCents(
    receipts
      .filter(
        (receipt) =>
          !isFullyAllocated(receipt) &&
          Boolean(receipt.manualBookedAt) &&
          (receipt.status === "checked" || receipt.status === "not_deductible"),
      )
      .reduce((sum, receipt) => sum + amount(receipt.grossAmount), 0),
  );
  return {
    salesByRate,
    salesGross: linesGross(scope.vatLines),
    outgoingGross: roundToCents(outgoingBank + manualGross),
    clearedExpenses: roundToCents(settledBank + settledManual),
    openReceipts: receipts.filter(isOpenReceipt).length,
    openIncoming: bankTransactions.filter((booking) => booking.amount > 0 && booking.status === "new").length,
    openOutgoing: bankTransactions.filter((booking) => needsReceipt(booking, linked.get(booking.id) ?? [])).length,
    receiptsWithoutBank: receipts.filter(
      (receipt) =>
        openOf(receipt) > 0 &&
        !receipt.manualBookedAt &&
        !receipt.manualPaymentMethod &&
        receipt.status !== "not_deductible",
    ).length,
  };
}

export type YearOverviewStatus = "missing" | "open" | "in_review" | "ready_for_elster" | "submitted";

export interface YearOverviewRow {
  periodId: string;
  month: number;
  label: string;
  status: YearOverviewStatus;
  grossSales: number;
  outputVat: number;
  inputVat: number;
  payable: number;
  refund: number;
  openItems: number;
}

function monthStatus(periods: readonly VatPeriod[]): YearOverviewStatus {
  if (periods.length === 0) return "missing";
  if (periods.every((period) => period.status === "submitted")) return "submitted";
  if (periods.some((period) => period.status === "ready_for_elster")) return "ready_for_elster";
  if (periods.some((period) => period.status === "in_review")) return "in_review";
  return "open";
}

/**
 * Months 1 to 12 of the active month's year for the active business (every business when
 * combined, or only those of the given country, so two countries' tax is never netted).
 */
export function buildYearOverview(source: WorkspaceData, country?: string): YearOverviewRow[] {
  const document = normalizeWorkspaceData(source);
  const active = activePeriodOf(document);
  const year = active.year;
  const combined = isAllBusinessesView(document);
  const businessId = getActiveBusinessId(document);
  const countryOf = new Map(
    listBusinesses(document).map((business) => [business.id, getCountryTaxProfile(business).country] as const),
  );
  const periods = (document.periods ?? []).filter(
    (period) =>
      period.year === year &&
      (combined || (period.businessId ?? "business-default") === businessId) &&
      (country === undefined ||
        // A month of a business no longer listed counts with the main company's country, as in the scope.
        (countryOf.get(period.businessId ?? "business-default") ?? getCountryTaxProfile(document.company).country) ===
          country),
  );
  // The month lists the month views read, so each row's figures are those of its month's view.
  const sales = monthsOf(source.salesEntries ?? [], "salesEntries");
  const receipts = monthsOf(source.receipts ?? [], "receipts");
  const bookings = monthsOf(source.bankTransactions ?? [], "bankTransactions");
  return Array.from({ length: 12 }, (_, index) => {
    const month = index + 1;
    const monthPeriods = periods.filter((period) => period.month === month);
    const ids = [...new Set(monthPeriods.map((period) => period.id))];
    const pick = <T>(map: ReadonlyMap<string, readonly T[]>) => ids.flatMap((id) => map.get(id) ?? []);
    const monthSales = pick(sales);
    const monthReceipts = pick(receipts);
    const monthBookings: BankTransaction[] = pick(bookings);
    const summary = ids.length > 0 ? combineVatSummaries(ids, monthSales, monthReceipts, monthBookings) : null;
    const linked = receiptsByBooking(monthReceipts);
    const openItems =
      monthReceipts.filter(isOpenReceipt).length +
      monthBookings.filter(
        (booking) =>
          booking.status !== "ignored" &&
          ((booking.amount > 0 && booking.status === "new") || needsReceipt(booking, linked.get(booking.id) ?? [])),
      ).length;
    return {
      // The active month's own id where it is one of them, so its row is the one marked active.
      periodId: (ids.includes(active.id) ? active.id : ids[0]) ?? `${year}-${String(month).padStart(2, "0")}`,
      month,
      label: monthName(month),
      status: monthStatus(monthPeriods),
      grossSales: summary ? linesGross(summary.vatBreakdown) : 0,
      outputVat: summary?.totalOutputVat ?? 0,
      inputVat: summary?.inputVat ?? 0,
      payable: summary?.payable ?? 0,
      refund: summary?.refund ?? 0,
      openItems,
    };
  });
}

export interface YearTotals {
  grossSales: number;
  outputVat: number;
  inputVat: number;
  payable: number;
  refund: number;
}

export function yearTotals(rows: readonly YearOverviewRow[]): YearTotals {
  const sum = (field: keyof YearTotals) => rows.reduce((value, row) => roundToCents(value + row[field]), 0);
  return {
    grossSales: sum("grossSales"),
    outputVat: sum("outputVat"),
    inputVat: sum("inputVat"),
    payable: sum("payable"),
    refund: sum("refund"),
  };
}
