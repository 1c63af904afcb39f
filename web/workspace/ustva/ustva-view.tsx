import { formatVatRate, formatWholeEuro } from "../../accounting/money";
import type { VatPeriodStatus } from "../../store/types";
import { statusWords } from "../shared/labels";
import { DonutFigureCard, FigureCard } from "../../ui/figure-cards";
import { DataTable } from "../../ui/data-table";
import { StatusLine, WorkspacePanel } from "../shared/shared-pieces";
import { formatMoney } from "../shared/labels";
import type { NextAction } from "../shared/next-actions";
import { NextStepsPanel } from "../shared/next-steps-panel";
import { PeriodStatusPanel, ReadinessPanel, type PeriodStatusPanelProps } from "../shared/period-status-panel";
import type { ReadinessCheck } from "../shared/readiness";
import { allBusinessesOf, CombinedCountryLine } from "../shared/combined-pieces";
import { outputVatSegments, type CountryScope, type VatSegment, type WorkspaceScope } from "../shared/scope";
import type { VatLine, VatSummary } from "../../accounting/records";
import { figureCellText, formFigureNote, summaryFigureRows } from "../shared/summary-figures";

// The UStVA view: status panel, value tiles, the input aid of the country, readiness and next steps;
// and the months view with the active month's status.

/**
 * The month's figure tiles; in the combined view with businesses in several countries one row of
 * tiles per country, labelled with it, so no tile adds two countries' tax.
 */
export function UstvaFigureTiles({ scope }: { scope: WorkspaceScope }) {
  if (scope.combined && scope.countries.length > 1) {
    return (
      <>
        {scope.countries.map((country) => (
          <section key={country.profile.country} data-ustva-country-tiles={country.profile.country} className="mb-6">
            <h2 className="mb-2 text-lg font-semibold text-slate-950">{`${country.profile.reportName} · ${allBusinessesOf(country.profile)}`}</h2>
            <CombinedCountryLine country={country} />
            <FigureTiles
              summary={country.summary}
              vatLines={country.vatLines}
              segments={outputVatSegments(country.vatLines)}
              suffix={` ${country.profile.countryLabel}`}
            />
          </section>
        ))}
      </>
    );
  }
  return <FigureTiles summary={scope.summary} vatLines={scope.vatLines} segments={scope.outputVatSegments} suffix="" />;
}

function FigureTiles({
  summary,
  vatLines,
  segments,
  suffix,
}: {
  summary: VatSummary;
  vatLines: readonly VatLine[];
  segments: VatSegment[];
  suffix: string;
}) {
  return (
    <div data-ustva-tiles className="mb-6 grid gap-4 sm:grid-cols-2 xl:grid-cols-4">
      {vatLines.length === 0 ? (
        <FigureCard label={`Umsatz netto${suffix}`} value={formatMoney(0)} numericValue={0} />
      ) : null}
      {vatLines.flatMap((line) => {
        const tiles = [
          <FigureCard
            key={`net-${line.vatRate}`}
            label={`Umsatz ${formatVatRate(line.vatRate)} netto${suffix}`}
            value={formatMoney(line.net)}
            numericValue={line.net}
          />,
        ];
        if (line.vatRate > 0) {
          tiles.push(
            <FigureCard
              key={`vat-${line.vatRate}`}
              label={`Umsatzsteuer ${formatVatRate(line.vatRate)}${suffix}`}
              value={formatMoney(line.vat)}
              numericValue={line.vat}
            />,
          );
        }
        return tiles;
      })}
      <DonutFigureCard
        label={`Umsatzsteuer gesamt${suffix}`}
        value={formatMoney(summary.totalOutputVat)}
        numericValue={summary.totalOutputVat}
        segments={segments}
      />
      <FigureCard
        label={`Abziehbare Vorsteuer${suffix}`}
        value={formatMoney(summary.inputVat)}
        numericValue={summary.inputVat}
        tone="basil"
      />
      {summary.payable > 0 ? (
        <FigureCard
          label={`Zahllast${suffix}`}
          value={formatMoney(summary.payable)}
          numericValue={summary.payable}
          tone="tomato"
        />
      ) : (
        <FigureCard
          label={`Erstattung${suffix}`}
          value={formatMoney(summary.refund)}
          numericValue={summary.refund}
          tone="basil"
        />
      )}
    </div>
  );
}

/** The input aid of each country in scope: in the combined view Germany and Austria apart. */
export function UstvaInputAid({ scope }: { scope: WorkspaceScope }) {
  return (
    <>
      {scope.countries.map((country) => (
        <CountryInputAid key={country.profile.country} country={country} combined={scope.combined} />
      ))}
    </>
  );
}

function CountryInputAid({ country, combined }: { country: CountryScope; combined: boolean }) {
  const { profile, kennzahlen, vatLines, summary } = country;
  // The amount the form computes, as the export summary and the print folder's cover show it.
  const formCell = profile.supportsElster ? summaryFigureRows(profile, summary, kennzahlen).at(-1)?.[1] : undefined;
  return (
    <WorkspacePanel
      title={
        combined
          ? `${profile.reportName}-Eingabehilfe · ${allBusinessesOf(profile)}`
          : `${profile.reportName}-Eingabehilfe`
      }
    >
      {combined ? <CombinedCountryLine country={country} /> : null}
      {profile.supportsElster ? (
        <>
          <DataTable
            headers={["Kennzahl", "Bedeutung", "Wert"]}
            rows={[
              ["Kz 86", "steuerpflichtige Umsätze zum Steuersatz von 7 %", formatWholeEuro(kennzahlen.kz86)],
              ["Kz 81", "steuerpflichtige Umsätze zum Steuersatz von 19 %", formatWholeEuro(kennzahlen.kz81)],
              ["Kz 66", "abziehbare Vorsteuerbeträge aus Rechnungen anderer Unternehmer", formatMoney(kennzahlen.kz66)],
              ...(formCell ? [["Kz 83", formCell.label, figureCellText(formCell)]] : []),
            ]}
          />
          <p data-ustva-whole-euro-note className="mt-2 text-sm text-slate-600">
            Kz 81 und Kz 86 stehen wie im Formular in vollen Euro (Cent entfallen), Kz 66 mit Cent. Die genauen Beträge
            zeigen die Kacheln oben. {formFigureNote(profile, summary)}
          </p>
        </>
      ) : (
        <DataTable
          headers={["Steuersatz", "Netto-Umsatz", "Umsatzsteuer"]}
          rows={[
            ...vatLines.map((line) => [formatVatRate(line.vatRate), formatMoney(line.net), formatMoney(line.vat)]),
            ["Vorsteuer", "Belege und manuelle Bankbuchungen", formatMoney(summary.inputVat)],
          ]}
        />
      )}
      <p className="mt-4 rounded-2xl bg-amber-50 p-3 text-sm text-amber-900">
        Bitte Werte vor Übermittlung in {profile.filingPortal} prüfen. Dieses Tool ersetzt keine Steuerberatung.
      </p>
    </WorkspacePanel>
  );
}

export interface UstvaViewProps {
  scope: WorkspaceScope;
  statusPanel: PeriodStatusPanelProps;
  checks: readonly ReadinessCheck[];
  actions: readonly NextAction[];
  status: string;
}

export function UstvaView({ scope, statusPanel, checks, actions, status }: UstvaViewProps) {
  return (
    <div data-workspace-view="ustva">
      <StatusLine text={status} />
      <PeriodStatusPanel {...statusPanel} />
      <UstvaFigureTiles scope={scope} />
      <UstvaInputAid scope={scope} />
      <ReadinessPanel items={checks} profile={scope.profile} />
      <NextStepsPanel actions={actions} />
    </div>
  );
}

const statusOptions: readonly VatPeriodStatus[] = ["open", "in_review", "ready_for_elster", "submitted"];

export function MonthsView({
  scope,
  status,
  onStatusChange,
}: {
  scope: WorkspaceScope;
  status: string;
  onStatusChange: (status: VatPeriodStatus) => void;
}) {
  const period = scope.activePeriod;
  return (
    <div data-workspace-view="months">
      <StatusLine text={status} />
      <WorkspacePanel title="Monate">
        <p className="text-3xl font-semibold text-slate-950">{period.label}</p>
        <p className="mt-2 text-sm text-slate-600">
          Aktiver Zeitraum für {period.businessName}. Alle Auswertungen laufen getrennt nach diesem Monat.
        </p>
        <label className="mt-4 flex max-w-xs flex-col gap-1 text-sm text-slate-700">
          <span>Status</span>
          <select
            className="rounded-xl border border-slate-300 bg-white px-3 py-2"
            value={period.status}
            onChange={(event) => onStatusChange(event.target.value as VatPeriodStatus)}
          >
            {statusOptions.map((option) => (
              <option key={option} value={option}>
                {statusWords(option, scope.profile)}
              </option>
            ))}
          </select>
        </label>
      </WorkspacePanel>
    </div>
  );
}
