import { Badge } from "../../ui/badge";
import { Link } from "react-router-dom";
import { getCountryTaxProfile } from "../../accounting/country-profiles";
import { endSentence } from "../../base/sentence";
import type { Business } from "../../store/types";
import { DataTable } from "../../ui/data-table";
import { MetricTile } from "../../ui/figure-cards";
import { formatMoney, statusWords, type FilingProfile } from "../shared/labels";
import { WorkspacePanel } from "../shared/shared-pieces";
import { profileCompleteness, yearTotals, type YearOverviewRow } from "./dashboard-model";

// The dashboard's profile card and its year overview.

export function ProfileCompletenessCard({ business }: { business: Business }) {
  const profile = profileCompleteness(business);
  const complete = profile.percent === 100;
  const shown = profile.missingItems.slice(0, 4);
  const more = profile.missingItems.length - shown.length;
  const name = business.name;
  return (
    <section
      data-profile-card
      className="mb-6 flex flex-col gap-6 rounded-3xl border border-slate-200 bg-white p-6 shadow-sm sm:flex-row sm:items-center"
    >
      <div
        data-profile-ring
        className="relative h-28 w-28 shrink-0 rounded-full"
        style={{
          background: `conic-gradient(#10a99a 0deg ${3.6 * profile.percent}deg, #e2e8f0 ${3.6 * profile.percent}deg 360deg)`,
        }}
      >
        <div className="absolute inset-3 flex items-center justify-center rounded-full bg-white text-2xl font-semibold text-slate-950">
          {profile.percent}%
        </div>
      </div>
      <div className="flex-1">
        <p className="text-xs font-semibold uppercase tracking-[0.2em] text-slate-500">Profil</p>
        <h2 data-profile-title className="mt-1 text-xl font-semibold text-slate-950">
          {complete ? "Profil vollständig" : `Profil ${profile.percent}% vollständig`}
        </h2>
        <p className="mt-1 text-sm text-slate-600">
          {complete
            ? `${name} ist für Rechnungen, E-Rechnung und ${getCountryTaxProfile(business).reportName}-Unterlagen gut vorbereitet.`
            : `Vervollständige die Firmendaten für ${endSentence(name)} Du kannst weiterarbeiten; fehlende Angaben werden erst wichtig, wenn Rechnungen, E-Rechnungen oder Exporte erstellt werden.`}
        </p>
        {!complete ? (
          <div className="mt-3 flex flex-wrap gap-2">
            {shown.map((item) => (
              <span
                key={item.key}
                data-profile-chip
                title={item.detail}
                className="rounded-full bg-amber-50 px-3 py-1 text-xs font-medium text-amber-900"
              >
                {item.label}
              </span>
            ))}
            {more > 0 ? (
              <span
                data-profile-chip
                className="rounded-full bg-slate-100 px-3 py-1 text-xs font-medium text-slate-700"
              >
                +{more} weitere
              </span>
            ) : null}
          </div>
        ) : null}
        <div className="mt-3 flex flex-wrap items-center gap-4 text-sm">
          <span data-profile-count className="text-slate-600">
            {profile.completedCount} von {profile.totalCount} Angaben
          </span>
          <Link to="/konto" className="font-medium text-emerald-700 underline">
            Profil vervollständigen
          </Link>
        </div>
      </div>
    </section>
  );
}

function financeClass(value: number): string {
  return value > 0 ? "text-rose-700" : value < 0 ? "text-emerald-700" : "text-slate-500";
}

export function YearOverviewPanel({
  year,
  title = "",
  rows,
  activePeriodId,
  profile,
}: {
  year: number;
  /** In the combined view over several countries, whose businesses the panel covers. */
  title?: string;
  rows: readonly YearOverviewRow[];
  activePeriodId: string;
  profile?: FilingProfile;
}) {
  const totals = yearTotals(rows);
  return (
    <WorkspacePanel title={title ? `Jahresübersicht ${year} · ${title}` : `Jahresübersicht ${year}`}>
      <div className="mb-4 grid gap-3 sm:grid-cols-3 xl:grid-cols-5">
        <MetricTile label="Bruttoumsatz" value={formatMoney(totals.grossSales)} />
        <MetricTile label="USt gesamt" value={formatMoney(totals.outputVat)} />
        <MetricTile label="Vorsteuer" value={formatMoney(totals.inputVat)} />
        <MetricTile label="Zahlung" value={formatMoney(totals.payable)} tone="tomato" />
        <MetricTile label="Erstattung" value={formatMoney(totals.refund)} tone="basil" />
      </div>
      <DataTable
        label="Jahresübersicht"
        tableProps={{ "data-year-overview": true }}
        headers={["Monat", "Status", "Brutto", "USt", "Vorsteuer", "Finanzamt", "Offen"]}
        rows={rows}
        renderRow={(row) => {
          const active = row.periodId === activePeriodId;
          const finance = row.payable > 0 ? row.payable : -row.refund;
          return (
            <tr
              key={row.month}
              data-year-row={row.month}
              data-active={active ? "true" : undefined}
              className={`border-b border-slate-100 ${active ? "bg-emerald-50 font-semibold" : ""}`}
            >
              <td className="px-3 py-2">
                {row.label}
                {active ? (
                  <Badge before className="ml-1 rounded-full bg-emerald-700 px-2 py-0.5 text-xs text-white">
                    aktiv
                  </Badge>
                ) : null}
              </td>
              <td className="px-3 py-2">{row.status === "missing" ? "leer" : statusWords(row.status, profile)}</td>
              <td className="px-3 py-2">{formatMoney(row.grossSales)}</td>
              <td className="px-3 py-2">{formatMoney(row.outputVat)}</td>
              <td className="px-3 py-2">{formatMoney(row.inputVat)}</td>
              <td className={`px-3 py-2 ${financeClass(finance)}`}>{formatMoney(finance)}</td>
              <td className={`px-3 py-2 ${row.openItems > 0 ? "text-rose-700" : "text-emerald-700"}`}>
                {row.openItems}
              </td>
            </tr>
          );
        }}
      />
      <p className="mt-4 text-sm text-slate-500">
        Die Jahresübersicht ist nur ein Dashboard-Überblick. Bearbeitet wird weiterhin der oben ausgewählte Monat.
      </p>
    </WorkspacePanel>
  );
}
