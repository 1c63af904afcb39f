import { useMemo } from "react";
import { Link } from "react-router-dom";
import { getCountryTaxProfile } from "../../accounting/country-profiles";
import { formatVatRate } from "../../accounting/money";
import type { VatSummary } from "../../accounting/records";
import type { Business } from "../../store/types";
import { outputVatSegments, type VatSegment } from "../shared/scope";
import { allBusinessesOf } from "../shared/combined-pieces";
import {
  buildYearOverview,
  dashboardFigures,
  profileCompleteness,
  yearTotals,
  type YearOverviewRow,
} from "./dashboard-model";
import { DonutFigureCard, FigureCard, MetricTile } from "../../ui/figure-cards";
import { WorkspacePanel } from "../shared/shared-pieces";
import { formatMoney, statusWords, type FilingProfile } from "../shared/labels";
import { buildNextActions } from "../shared/next-actions";
import { NextStepsPanel } from "../shared/next-steps-panel";
import { useWorkspace } from "../shared/workspace-context";

// The dashboard: profile completeness, the month's figure cards, the year overview and the next steps.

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
            : `Vervollständige die Firmendaten für ${name}. Du kannst weiterarbeiten; fehlende Angaben werden erst wichtig, wenn Rechnungen, E-Rechnungen oder Exporte erstellt werden.`}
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
      <div className="overflow-x-auto" tabIndex={0} role="region" aria-label="Jahresübersicht">
        <table data-year-overview className="w-full text-left text-sm">
          <thead>
            <tr className="border-b border-slate-200 text-slate-500">
              {["Monat", "Status", "Brutto", "USt", "Vorsteuer", "Finanzamt", "Offen"].map((header) => (
                <th key={header} className="px-3 py-2 font-medium">
                  {header}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {rows.map((row) => {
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
                      <span className="ml-2 rounded-full bg-emerald-700 px-2 py-0.5 text-xs text-white">aktiv</span>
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
            })}
          </tbody>
        </table>
      </div>
      <p className="mt-4 text-sm text-slate-500">
        Die Jahresübersicht ist nur ein Dashboard-Überblick. Bearbeitet wird weiterhin der oben ausgewählte Monat.
      </p>
    </WorkspacePanel>
  );
}

const countTone = (value: number) => (value > 0 ? "tomato" : "basil");

function TaxCards({
  suffix,
  summary,
  segments,
  countryLabel,
}: {
  suffix: string;
  summary: VatSummary;
  segments: VatSegment[];
  countryLabel: string;
}) {
  const payable = summary.payable > 0;
  return (
    <>
      <DonutFigureCard
        label={`Umsatzsteuer gesamt${suffix}`}
        value={formatMoney(summary.totalOutputVat)}
        numericValue={summary.totalOutputVat}
        animate
        size="dashboard"
        segments={segments}
        help={`Umsatzsteuer aus deinen Umsätzen im Steuerprofil ${countryLabel}, bevor die Vorsteuer abgezogen wird.`}
      />
      <FigureCard
        label={`Abziehbare Vorsteuer${suffix}`}
        value={formatMoney(summary.inputVat)}
        numericValue={summary.inputVat}
        animate
        tone="basil"
        size="dashboard"
        help="Umsatzsteuer aus geprüften Eingangsrechnungen, auch wenn sie manuell als Barzahlung oder Kreditkarte gebucht wurden, plus bewusst manuell gebuchten Bankausgängen. Nur geprüfte oder manuell abgeschlossene Werte mindern die Zahlung."
      />
      <FigureCard
        label={`${payable ? "USt-Zahlung ans Finanzamt" : "Voraussichtliche Erstattung"}${suffix}`}
        value={formatMoney(payable ? summary.payable : summary.refund)}
        numericValue={payable ? summary.payable : summary.refund}
        animate
        tone={payable ? "tomato" : "basil"}
        size="dashboard"
        help="Umsatzsteuer gesamt minus abziehbare Vorsteuer. Wenn der Wert positiv ist, ist das die voraussichtliche Zahlung ans Finanzamt; wenn negativ, entsteht eine Erstattung."
      />
    </>
  );
}

export function DashboardView() {
  const { document, scope } = useWorkspace();
  const figures = useMemo(() => dashboardFigures(scope), [scope]);
  const splitCountries = scope.combined && scope.countries.length > 1;
  const yearPanels = useMemo(
    () =>
      splitCountries
        ? scope.countries.map((country) => ({
            key: country.profile.country,
            title: allBusinessesOf(country.profile),
            rows: buildYearOverview(document, country.profile.country),
            profile: country.profile,
          }))
        : [{ key: "scope", title: "", rows: buildYearOverview(document), profile: scope.profile }],
    [document, scope, splitCountries],
  );
  const actions = useMemo(() => buildNextActions(document), [document]);
  const { summary, activePeriod, profile } = scope;
  const rateCards = figures.salesByRate.filter((entry) => entry.gross > 0);
  // In the combined view over several countries each country's tax stands apart: no card adds them.
  const taxCards =
    scope.combined && scope.countries.length > 1
      ? scope.countries.map((country) => ({
          key: country.profile.country,
          suffix: ` ${country.profile.countryLabel}`,
          summary: country.summary,
          segments: outputVatSegments(country.vatLines),
          countryLabel: country.profile.countryLabel,
        }))
      : [
          {
            key: "scope",
            suffix: "",
            summary,
            segments: scope.outputVatSegments,
            countryLabel:
              scope.countries.map((country) => country.profile.countryLabel).join(" und ") || profile.countryLabel,
          },
        ];
  return (
    <div data-workspace-view="dashboard">
      <ProfileCompletenessCard business={scope.activeBusiness} />
      <div data-dashboard-cards className="mb-6 grid gap-4 sm:grid-cols-2 xl:grid-cols-4">
        <FigureCard
          label="Voranmeldungszeitraum"
          value={activePeriod.label.replace(" ", "\n")}
          tone="basil"
          size="dashboard"
          help={`Der aktuell ausgewählte Monat, für den Dashboard, ${profile.reportName}, Abschluss und Export gerechnet werden.`}
        />
        <FigureCard
          label="Bruttoumsatz gesamt"
          value={formatMoney(figures.salesGross)}
          numericValue={figures.salesGross}
          animate
          tone="basil"
          size="dashboard"
          help="Alle erfassten Umsätze des aktiven Monats inklusive Umsatzsteuer."
        />
        <FigureCard
          label="Bruttoausgang gesamt"
          value={formatMoney(figures.outgoingGross)}
          numericValue={figures.outgoingGross}
          animate
          tone="tomato"
          size="dashboard"
          help="Alle nicht ignorierten Kontoausgänge plus manuell gebuchte Belege ohne Bankzuordnung, zum Beispiel Barzahlung oder Kreditkarte. Die Kontoauszug-Seite bleibt dagegen reine Bankstatistik."
        />
        {rateCards.length >= 2
          ? rateCards.map((entry) => (
              <FigureCard
                key={entry.rate}
                label={`Bruttoumsatz ${formatVatRate(entry.rate)}`}
                value={formatMoney(entry.gross)}
                numericValue={entry.gross}
                animate
                size="dashboard"
                help={
                  entry.rate === 0
                    ? "Steuerfreie oder mit 0 % erfasste Umsätze. Sie erhöhen den Gesamtumsatz, erzeugen aber keine Umsatzsteuer."
                    : `Teil des Bruttoumsatzes, der mit ${formatVatRate(entry.rate)} Umsatzsteuer erfasst wurde.`
                }
              />
            ))
          : null}
        {taxCards.map(({ key, ...entry }) => (
          <TaxCards key={key} {...entry} />
        ))}
        <FigureCard
          label="Geklärte Ausgaben"
          value={formatMoney(figures.clearedExpenses)}
          numericValue={figures.clearedExpenses}
          animate
          size="dashboard"
          help="Summe der betrieblich geklärten Ausgaben im aktiven Monat. Gezählt werden ausgeglichene Bankabgänge, bewusst abgeschlossene Ausgaben ohne Vorsteuer und manuell geprüfte Belege ohne Bankzuordnung, z. B. Barzahlungen. Offene oder ignorierte/private Buchungen zählen nicht."
        />
        <FigureCard
          label="Offene Belege"
          value={String(figures.openReceipts)}
          numericValue={figures.openReceipts}
          animate
          format="integer"
          tone={countTone(figures.openReceipts)}
          size="dashboard"
          help="Belege im aktiven Monat, die noch geprüft werden müssen. Nicht abziehbare Belege zählen hier nicht als offen."
        />
        <FigureCard
          label="Ungeklärte Bankbuchungen"
          value={String(figures.openIncoming + figures.openOutgoing)}
          numericValue={figures.openIncoming + figures.openOutgoing}
          animate
          format="integer"
          tone={countTone(figures.openIncoming + figures.openOutgoing)}
          size="dashboard"
          help={`Offene Eingänge plus Ausgänge ohne ausgeglichene Belegzuordnung. Aktuell: ${figures.openIncoming} Eingang/Eingänge und ${figures.openOutgoing} Ausgang/Ausgänge.`}
        />
        <FigureCard
          label="Belege ohne Bankzuordnung"
          value={String(figures.receiptsWithoutBank)}
          numericValue={figures.receiptsWithoutBank}
          animate
          format="integer"
          tone={countTone(figures.receiptsWithoutBank)}
          size="dashboard"
          help="Belege, die noch keiner Bankbuchung zugeordnet sind. Das kann korrekt sein, sollte aber geprüft werden."
        />
        <FigureCard
          label="Bankbuchungen ohne Beleg"
          value={String(figures.openOutgoing)}
          numericValue={figures.openOutgoing}
          animate
          format="integer"
          tone={countTone(figures.openOutgoing)}
          size="dashboard"
          help="Ausgangsbuchungen, für die noch ein Beleg, eine Entscheidung ohne Vorsteuer oder ein Ignorieren fehlt."
        />
      </div>
      {yearPanels.map((panel) => (
        <YearOverviewPanel
          key={panel.key}
          year={activePeriod.year}
          title={panel.title}
          rows={panel.rows}
          activePeriodId={activePeriod.id}
          profile={panel.profile}
        />
      ))}
      <NextStepsPanel actions={actions} />
    </div>
  );
}
