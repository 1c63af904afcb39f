import { AlertTriangle, ArrowRight, Euro, FilePenLine, ReceiptText, Users, type LucideIcon } from "lucide-react";
import { useMemo, type ComponentProps } from "react";
import { Link } from "react-router-dom";
import { formatEuro } from "../accounting/money";
import type { VatPeriod } from "../store/types";
import { noReceivedPayments, type ReceivedPayments } from "../invoicing/open-amounts";
import type { InvoicingData } from "../invoicing/records";
import type { BusinessInvoicingData } from "../invoicing/store";
import { buttonClass } from "../ui/buttons";
import { DataTable } from "../ui/data-table";
import { KpiCard } from "../ui/figure-cards";
import { SectionCard } from "../ui/panels";
import { invoicesInMonth, periodLabelOr } from "./module-labels";
import {
  nextStepPriorityLabels,
  officeFigures,
  officeNextSteps,
  sumOfficeFigures,
  type OfficeFigures,
} from "./office-dashboard-model";

// The office dashboard of one business and the overview over all businesses.

interface FigureHelps {
  unpaid: string;
  drafts: string;
  overdue: string;
  openAmount: string;
  customers: string;
}

/** The five figure cards in their order: the figure, its label, tone and icon. */
const figureCards: ReadonlyArray<{
  key: keyof FigureHelps;
  label: string;
  tone: ComponentProps<typeof KpiCard>["tone"];
  icon: LucideIcon;
  value: (figures: OfficeFigures) => string;
}> = [
  { key: "unpaid", label: "Nicht bezahlt", tone: "ink", icon: ReceiptText, value: (f) => String(f.unpaid) },
  { key: "drafts", label: "Rechnungen Entwurf", tone: "muted", icon: FilePenLine, value: (f) => String(f.drafts) },
  { key: "overdue", label: "Überfällig", tone: "risk", icon: AlertTriangle, value: (f) => String(f.overdue) },
  { key: "openAmount", label: "Offener Betrag", tone: "basil", icon: Euro, value: (f) => formatEuro(f.openAmount) },
  { key: "customers", label: "Kunden", tone: "ink", icon: Users, value: (f) => String(f.customers) },
];

function FigureCards({ figures, helps }: { figures: OfficeFigures; helps: FigureHelps }) {
  return (
    <div className="grid gap-4 sm:grid-cols-2 xl:grid-cols-5">
      {figureCards.map((card) => (
        <KpiCard
          key={card.key}
          label={card.label}
          value={card.value(figures)}
          tone={card.tone}
          icon={card.icon}
          help={helps[card.key]}
        />
      ))}
    </div>
  );
}

const overviewHelps: FigureHelps = {
  unpaid:
    "Versendete oder überfällige Rechnungen, die noch nicht als bezahlt markiert sind. Entwürfe zählen hier nicht mit.",
  drafts: "Rechnungen mit Status Entwurf. Sie wurden noch nicht versendet und zählen nicht zum offenen Betrag.",
  overdue: "Versendete Rechnungen, deren Zahlungsziel abgelaufen ist und die noch nicht bezahlt sind.",
  openAmount:
    "Summe der versendeten und überfälligen Rechnungen, die noch nicht bezahlt sind. Entwürfe sind nicht enthalten.",
  customers: "Anzahl der gespeicherten Kunden in dieser Ansicht.",
};

const dashboardHelps: FigureHelps = {
  unpaid:
    "Versendete oder überfällige Rechnungen in diesem Monat, die noch nicht als bezahlt markiert sind. Entwürfe zählen hier nicht mit.",
  drafts:
    "Rechnungen dieses Monats mit Status Entwurf. Sie wurden noch nicht versendet und zählen nicht zum offenen Betrag.",
  overdue: "Versendete Rechnungen dieses Monats, deren Zahlungsziel abgelaufen ist und die noch nicht bezahlt sind.",
  openAmount:
    "Summe der versendeten und überfälligen Rechnungen dieses Monats, die noch nicht bezahlt sind. Entwürfe sind nicht enthalten.",
  customers: "Anzahl der gespeicherten Kunden im aktuellen Betrieb.",
};

export function AllBusinessesOverview({ businesses }: { businesses: readonly BusinessInvoicingData[] }) {
  const now = new Date();
  const rows = businesses.map((entry) => ({
    entry,
    figures: officeFigures(
      entry.data.invoices,
      entry.data.creditNotes,
      entry.data.customers.length,
      now,
      entry.received,
    ),
  }));
  const total = sumOfficeFigures(rows.map((row) => row.figures));
  return (
    <div className="space-y-5">
      <FigureCards figures={total} helps={overviewHelps} />
      <SectionCard
        title="Alle Betriebe zusammen"
        description="Diese Ansicht fasst nur die wichtigsten Office-Zahlen zusammen. Angebote, Rechnungen, Kunden und Zahlungen bleiben bewusst pro Betrieb getrennt, damit nichts vermischt wird."
      >
        <div className="overflow-x-auto" tabIndex={0} role="region" aria-label="Alle Betriebe zusammen">
          <DataTable
            look="module"
            flush
            minWidth="min-w-[40rem]"
            headers={["Betrieb", "Nicht bezahlt", "Entwurf", "Überfällig", "Offener Betrag", "Kunden"]}
            rows={rows}
            renderRow={({ entry, figures }) => (
              <tr key={entry.businessId} className="border-t border-line">
                <td className="py-2 pr-3 font-medium text-ink">{entry.businessName}</td>
                <td className="py-2 pr-3">{figures.unpaid}</td>
                <td className="py-2 pr-3">{figures.drafts}</td>
                <td className="py-2 pr-3">{figures.overdue}</td>
                <td className="py-2 pr-3 tabular-nums">{formatEuro(figures.openAmount)}</td>
                <td className="py-2">{figures.customers}</td>
              </tr>
            )}
          />
        </div>
      </SectionCard>
    </div>
  );
}

export function OfficeDashboard({
  data,
  activePeriod,
  received = noReceivedPayments,
}: {
  data: InvoicingData;
  activePeriod: VatPeriod | null;
  /** What bank payments paid of the invoices. */
  received?: ReceivedPayments;
}) {
  const now = new Date();
  const monthInvoices = invoicesInMonth(data.invoices, activePeriod);
  const figures = officeFigures(monthInvoices, data.creditNotes, data.customers.length, now, received);
  const steps = useMemo(
    () => officeNextSteps(data, activePeriod, new Date(), received).slice(0, 6),
    [data, activePeriod, received],
  );
  return (
    <div className="space-y-5">
      <FigureCards figures={figures} helps={dashboardHelps} />
      <SectionCard
        title="Nächste sinnvolle Schritte"
        description={`Rechnungen werden für ${periodLabelOr(activePeriod, "den aktiven Monat")} ausgewertet.`}
        actions={
          <Link to="/quorvel/rechnungen" className={buttonClass.secondary}>
            Rechnungen öffnen
            <ArrowRight className="h-4 w-4" aria-hidden="true" />
          </Link>
        }
      >
        {steps.length > 0 ? (
          <ul className="grid gap-3 md:grid-cols-2" data-next-steps>
            {steps.map((step) => (
              <li key={step.id}>
                <Link
                  to={step.href}
                  data-next-step={step.id}
                  className="apple-soft block h-full rounded-2xl border p-4 hover:border-basil/50"
                >
                  <div className="flex items-start justify-between gap-3">
                    <p className="font-semibold text-ink">{step.title}</p>
                    <span
                      className={`shrink-0 rounded-full px-2.5 py-0.5 text-xs font-semibold ${step.priority === 1 ? "bg-tomato/15 text-tomato" : "bg-basil/15 text-basil"}`}
                    >
                      {nextStepPriorityLabels[step.priority]}
                    </span>
                  </div>
                  <p className="mt-1 text-sm text-slate-600">{step.description}</p>
                </Link>
              </li>
            ))}
          </ul>
        ) : null}
      </SectionCard>
    </div>
  );
}
