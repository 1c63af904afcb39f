import { memo, useMemo } from "react";
import type { CompanyProfile } from "../../store/types";
import { DataTable } from "../../ui/data-table";
import { MetricTile } from "../../ui/figure-cards";
import { allBusinessesOf, businessNames } from "../shared/combined-pieces";
import { formatMoney } from "../shared/labels";
import type { WorkspaceScope } from "../shared/scope";
import { WorkspacePanel } from "../shared/shared-pieces";
import { companyFacts, reconcileBookings, reconciliationCounts } from "./month-exports";
import {
  businessFigureLines,
  businessFiguresTitle,
  figureCellText,
  formFigureNote,
  summaryFigureRows,
  summaryHeading,
  type FigureCell,
} from "../shared/summary-figures";

// The export view's month summary and its bank-receipt reconciliation on screen.

/**
 * The month summary; in the combined view one per country, each over that country's businesses
 * only. Memoised, as the table below: the view's status lines leave both as they are.
 */
export const PrintSummary = memo(function PrintSummary({
  company,
  monthLabel,
  scope,
}: {
  company: CompanyProfile;
  monthLabel: string;
  scope: WorkspaceScope;
}) {
  if (scope.combined) {
    return (
      <>
        {scope.countries.map((country) => (
          <section
            key={country.profile.country}
            data-print-summary={country.profile.country}
            className="mb-6 rounded-3xl border border-slate-200 bg-white p-6 shadow-sm"
          >
            <h2 className="text-xl font-semibold text-slate-950">{`${country.profile.reportName}-Zusammenfassung · ${allBusinessesOf(country.profile)}`}</h2>
            <p className="mt-1 text-sm text-slate-600">
              {businessNames(country)} · {monthLabel}
            </p>
            <SummaryRows rows={summaryFigureRows(country.profile, country.summary, country.kennzahlen)} />
            <FormNote text={formFigureNote(country.profile, country.summary)} />
            <BusinessFigures lines={businessFigureLines(country.profile, country.businessSummaries)} />
          </section>
        ))}
      </>
    );
  }
  const profile = scope.profile;
  const rows = summaryFigureRows(profile, scope.summary, scope.kennzahlen);
  // The month is the active business's: its name and facts (the company's for the main business).
  const business = scope.activeBusiness ?? company;
  return (
    <section data-print-summary className="mb-6 rounded-3xl border border-slate-200 bg-white p-6 shadow-sm">
      <h2 className="text-xl font-semibold text-slate-950">{summaryHeading(scope.activeBusiness)}</h2>
      <p className="mt-1 text-sm text-slate-600">
        {business?.name ?? ""} · {monthLabel}
      </p>
      <dl data-company-facts className="mt-4 grid gap-x-6 gap-y-2 rounded-2xl bg-slate-50 p-4 text-sm sm:grid-cols-2">
        {companyFacts(business, monthLabel).map((item) => (
          <div key={item.label} className="flex gap-3">
            <dt className="w-28 shrink-0 text-slate-500">{item.label}</dt>
            <dd className="font-medium text-slate-900">{item.value}</dd>
          </div>
        ))}
      </dl>
      <SummaryRows rows={rows} />
      <FormNote text={formFigureNote(profile, scope.summary)} />
    </section>
  );
});

function BusinessFigures({ lines }: { lines: readonly string[] }) {
  if (lines.length === 0) return null;
  return (
    <div data-business-figures className="mt-3 text-sm text-slate-700">
      <p className="font-semibold">{businessFiguresTitle}</p>
      <ul>
        {lines.map((line, index) => (
          <li key={index}>{line}</li>
        ))}
      </ul>
    </div>
  );
}

function FormNote({ text }: { text: string | null }) {
  return text ? (
    <p data-form-figure-note className="mt-3 text-sm text-slate-600">
      {text}
    </p>
  ) : null;
}

function SummaryRows({ rows }: { rows: readonly (FigureCell | undefined)[][] }) {
  return (
    <div className="mt-4 divide-y divide-slate-100">
      {rows
        .flatMap((cells) => cells.filter((cell) => cell !== undefined))
        .map((cell) => (
          <div key={cell.label} data-summary-row={cell.label} className="flex justify-between py-2 text-sm">
            <span className="text-slate-600">{cell.label}</span>
            <span className="font-semibold text-slate-950">{figureCellText(cell)}</span>
          </div>
        ))}
    </div>
  );
}

/** Every outgoing booking of the month; memoised, as its rows are many. */
export const ReconciliationTable = memo(function ReconciliationTable({ scope }: { scope: WorkspaceScope }) {
  const entries = useMemo(
    () => reconcileBookings(scope.bankTransactions, scope.receipts),
    [scope.bankTransactions, scope.receipts],
  );
  const counts = reconciliationCounts(entries);
  const red = (value: number) => (value > 0 ? "tomato" : "ink");
  return (
    <WorkspacePanel title="Bank-Beleg-Abstimmung">
      <div className="mb-4 grid gap-3 sm:grid-cols-3 xl:grid-cols-5">
        <MetricTile label="Ausgeglichen" value={String(counts.balanced)} />
        <MetricTile label="Teilweise" value={String(counts.partial)} tone={red(counts.partial)} />
        <MetricTile label="Ungeprüft" value={String(counts.unchecked)} tone={red(counts.unchecked)} />
        <MetricTile label="Ohne Beleg" value={String(counts.missing)} tone={red(counts.missing)} />
        <MetricTile label="Ohne Vorsteuer" value={String(counts.noInputVat)} />
      </div>
      {entries.length === 0 ? (
        <p className="text-sm text-slate-600">Keine Ausgangsbuchungen vorhanden.</p>
      ) : (
        <DataTable
          headers={["Datum", "Buchung", "Bankbetrag", "Belege", "Belegsumme", "Rest/Differenz", "Status"]}
          rows={entries.map(({ booking, row }) => [
            booking.date,
            booking.bookingText,
            formatMoney(row.bankbetrag),
            String(row.beleganzahl),
            formatMoney(row.belegsumme),
            formatMoney(row.restOderDifferenz),
            row.status,
          ])}
        />
      )}
    </WorkspacePanel>
  );
});
