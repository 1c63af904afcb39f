import { useMemo } from "react";
import { allBusinessesOf } from "../shared/combined-pieces";
import { documentOpenAmountOf } from "../shared/other-month-receipts";
import { buildNextActions } from "../shared/next-actions";
import { NextStepsPanel } from "../shared/next-steps-panel";
import { useWorkspace } from "../shared/workspace-context";
import { MonthFigureCards } from "./dashboard-cards";
import { buildYearOverview, dashboardFigures } from "./dashboard-model";
import { ProfileCompletenessCard, YearOverviewPanel } from "./dashboard-panels";

// The dashboard: profile completeness, the month's figure cards, the year overview and the next steps.

export function DashboardView() {
  const { document, scope } = useWorkspace();
  const figures = useMemo(() => dashboardFigures(scope, documentOpenAmountOf(document)), [scope, document]);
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
  const { activePeriod } = scope;
  return (
    <div data-workspace-view="dashboard">
      <ProfileCompletenessCard business={scope.activeBusiness} />
      <MonthFigureCards scope={scope} figures={figures} />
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
