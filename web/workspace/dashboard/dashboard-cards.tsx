import { formatVatRate } from "../../accounting/money";
import type { VatSummary } from "../../accounting/records";
import { FigureCard, DonutFigureCard } from "../../ui/figure-cards";
import { formatMoney } from "../shared/labels";
import { outputVatSegments, type VatSegment, type WorkspaceScope } from "../shared/scope";
import type { dashboardFigures } from "./dashboard-model";

// The dashboard's figure cards of the active month.

const countTone = (value: number) => (value > 0 ? "tomato" : "basil");

/** A counted-up amount in euros. */
function MoneyCard({
  label,
  amount,
  tone,
  help,
}: {
  label: string;
  amount: number;
  tone?: "basil" | "tomato";
  help: string;
}) {
  return (
    <FigureCard
      label={label}
      value={formatMoney(amount)}
      numericValue={amount}
      animate
      tone={tone}
      size="dashboard"
      help={help}
    />
  );
}

/** A counted-up number of open items: red while any is left. */
function CountCard({ label, count, help }: { label: string; count: number; help: string }) {
  return (
    <FigureCard
      label={label}
      value={String(count)}
      numericValue={count}
      animate
      format="integer"
      tone={countTone(count)}
      size="dashboard"
      help={help}
    />
  );
}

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
      <MoneyCard
        label={`Abziehbare Vorsteuer${suffix}`}
        tone="basil"
        amount={summary.inputVat}
        help="Umsatzsteuer aus geprüften Eingangsrechnungen, auch wenn sie manuell als Barzahlung oder Kreditkarte gebucht wurden, plus bewusst manuell gebuchten Bankausgängen. Nur geprüfte oder manuell abgeschlossene Werte mindern die Zahlung."
      />
      <MoneyCard
        label={`${payable ? "USt-Zahlung ans Finanzamt" : "Voraussichtliche Erstattung"}${suffix}`}
        tone={payable ? "tomato" : "basil"}
        amount={payable ? summary.payable : summary.refund}
        help="Umsatzsteuer gesamt minus abziehbare Vorsteuer. Wenn der Wert positiv ist, ist das die voraussichtliche Zahlung ans Finanzamt; wenn negativ, entsteht eine Erstattung."
      />
    </>
  );
}

/** The cards of the month: period, sales, outgoings, rates, tax and the open items. */
export function MonthFigureCards({
  scope,
  figures,
}: {
  scope: WorkspaceScope;
  figures: ReturnType<typeof dashboardFigures>;
}) {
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
    <div data-dashboard-cards className="mb-6 grid gap-4 sm:grid-cols-2 xl:grid-cols-4">
      <FigureCard
        label="Voranmeldungszeitraum"
        value={activePeriod.label.replace(" ", "\n")}
        tone="basil"
        size="dashboard"
        help={`Der aktuell ausgewählte Monat, für den Dashboard, ${profile.reportName}, Abschluss und Export gerechnet werden.`}
      />
      <MoneyCard
        label="Bruttoumsatz gesamt"
        tone="basil"
        amount={figures.salesGross}
        help="Alle erfassten Umsätze des aktiven Monats inklusive Umsatzsteuer."
      />
      <MoneyCard
        label="Bruttoausgang gesamt"
        tone="tomato"
        amount={figures.outgoingGross}
        help="Alle nicht ignorierten Kontoausgänge plus manuell gebuchte Belege ohne Bankzuordnung, zum Beispiel Barzahlung oder Kreditkarte. Die Kontoauszug-Seite bleibt dagegen reine Bankstatistik."
      />
      {rateCards.length >= 2
        ? rateCards.map((entry) => (
            <MoneyCard
              key={entry.rate}
              label={`Bruttoumsatz ${formatVatRate(entry.rate)}`}
              amount={entry.gross}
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
      <MoneyCard
        label="Geklärte Ausgaben"
        amount={figures.clearedExpenses}
        help="Summe der betrieblich geklärten Ausgaben im aktiven Monat. Gezählt werden ausgeglichene Bankabgänge, bewusst abgeschlossene Ausgaben ohne Vorsteuer und manuell geprüfte Belege ohne Bankzuordnung, z. B. Barzahlungen. Offene oder ignorierte/private Buchungen zählen nicht."
      />
      <CountCard
        label="Offene Belege"
        count={figures.openReceipts}
        help="Belege im aktiven Monat, die noch geprüft werden müssen. Nicht abziehbare Belege zählen hier nicht als offen."
      />
      <CountCard
        label="Ungeklärte Bankbuchungen"
        count={figures.openIncoming + figures.openOutgoing}
        help={`Offene Eingänge plus Ausgänge ohne ausgeglichene Belegzuordnung. Aktuell: ${figures.openIncoming} Eingang/Eingänge und ${figures.openOutgoing} Ausgang/Ausgänge.`}
      />
      <CountCard
        label="Belege ohne Bankzuordnung"
        count={figures.receiptsWithoutBank}
        help="Belege, die noch keiner Bankbuchung zugeordnet sind. Das kann korrekt sein, sollte aber geprüft werden."
      />
      <CountCard
        label="Bankbuchungen ohne Beleg"
        count={figures.openOutgoing}
        help="Ausgangsbuchungen, für die noch ein Beleg, eine Entscheidung ohne Vorsteuer oder ein Ignorieren fehlt."
      />
    </div>
  );
}
