import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { useLocation } from "react-router-dom";
import { markStep } from "../base/step-marks";
import { buildClosingReport } from "./closing/closing-report";
import { ClosingView } from "./closing/closing-view";
import { DashboardView } from "./dashboard/dashboard-view";
import { ExportView } from "./export/export-view";
import { ImportTestView } from "./import-test/import-test-view";
import { BankView } from "./bank/bank-view";
import { MatchingView } from "./matching/matching-view";
import { ReceiptsView } from "./receipts/receipts-view";
import { SalesView } from "./sales/sales-view";
import { useSalesForm } from "./sales/use-sales-form";
import { MonthsView, UstvaView } from "./ustva/ustva-view";
import type { VatPeriod } from "../store/types";
import { changeRefusal, combinedViewMessage } from "./shared/guards";
import { buildNextActions } from "./shared/next-actions";
import { PeriodUnlockDialog } from "./shared/period-status-panel";
import { workspaceScope } from "./shared/scope";
import { CombinedViewNotice, StatusLine, WorkspaceHeader } from "./shared/shared-pieces";
import {
  jobStatusLines,
  useEndSettledUpload,
  useJobMirrors,
  useNotificationPermission,
} from "./shared/use-job-mirrors";
import { usePeriodStatus } from "./shared/use-period-status";
import { useStatusLines } from "./shared/use-status-lines";
import { useWorkspaceDocument } from "./shared/use-workspace-document";
import { useWorkspaceInvoicing } from "./shared/use-workspace-invoicing";
import { WorkspaceContext, type WorkspaceContextValue } from "./shared/workspace-context";
import {
  bankFiltersFromQuery,
  combinedViewDescription,
  defaultBankFilters,
  defaultReceiptFilters,
  perBusinessViews,
  receiptFiltersFromQuery,
  viewDescription,
  viewTitle,
  type BankFilters,
  type ReceiptFilters,
  type WorkspaceView,
} from "./shared/views";

// The one page component behind the bookkeeping routes: it holds the account's data document
// (`useWorkspaceDocument`), the status lines, the job mirrors and the view filters, hands them to
// the views through the workspace context, and renders the chosen view. It stays mounted while
// moving between the views, so the document is neither read nor prepared again; what a view
// showed (its status lines, filters and searches, the sales form) stays with it: the next view
// starts as freshly opened, with a deep link's filters.

export function WorkspaceRouter({ view }: { view: WorkspaceView }) {
  markStep("render");
  useLayoutEffect(() => markStep("drawn"));
  const { status, setStatusLine, startOver, refuse } = useStatusLines();
  const showViewStatus = useCallback((message: string) => setStatusLine("viewStatus", message), [setStatusLine]);
  // A view opens with its deep link's filters (the bank and receipts views), set within the render that shows it.
  const { search } = useLocation();
  const linkedBankFilters = () =>
    view === "bank" ? bankFiltersFromQuery(new URLSearchParams(search)) : defaultBankFilters;
  const linkedReceiptFilters = () =>
    view === "receipts" ? receiptFiltersFromQuery(new URLSearchParams(search)) : defaultReceiptFilters;
  const [bankFilters, setBankFilters] = useState<BankFilters>(linkedBankFilters);
  const [receiptFilters, setReceiptFilters] = useState<ReceiptFilters>(linkedReceiptFilters);
  const [receiptSearch, setReceiptSearch] = useState("");

  const data = useWorkspaceDocument({
    onNotice: showViewStatus,
    onJobDocument: (kind) => {
      if (kind === "statement") setBankFilters((current) => ({ ...current, bucket: "all" }));
      else setReceiptSearch("");
    },
    // Called only from the frame's event, after this render has set up the sales form.
    onPeriodPicked: (period) => sales.followPickedPeriod(period),
  });
  const { document, loaded, commit, currentDocument } = data;
  const jobs = useJobMirrors(setStatusLine);
  useEndSettledUpload(loaded ? document.receipts : undefined);
  const notifications = useNotificationPermission();

  // Another window may have stored the document since the last view showed it.
  const { followStored } = data;
  const openedView = useRef(view);
  useEffect(() => {
    if (openedView.current === view) return;
    openedView.current = view;
    followStored();
  }, [view, followStored]);

  const scope = useMemo(() => workspaceScope(document), [document]);
  const activePeriod = scope.activePeriod;
  const activeBusinessId = scope.combined ? "all-businesses" : scope.activeBusiness.id;

  const clearViewStatus = useCallback(() => setStatusLine("viewStatus", ""), [setStatusLine]);
  const sales = useSalesForm({ document, loaded, currentDocument, commit, refuse, clearStatus: clearViewStatus });

  // Another view: its state starts over within this render, before anything of the last view's is drawn.
  const [shownView, setShownView] = useState(view);
  if (shownView !== view) {
    setShownView(view);
    startOver(jobStatusLines());
    setBankFilters(linkedBankFilters());
    setReceiptFilters(linkedReceiptFilters());
    setReceiptSearch("");
    sales.reset();
  }
  const invoicing = useWorkspaceInvoicing({
    loaded,
    activeBusinessId,
    combined: scope.combined,
    currentDocument,
    onNotice: showViewStatus,
  });
  const period = usePeriodStatus({
    document,
    scope,
    // Only the UStVA and closing views show the checks.
    withChecks: view === "ustva" || view === "closing",
    currentDocument,
    commit,
    refuse,
  });

  /** The change guard of every record change: true when it may run, else the sentence goes to the status lines. */
  const ensureChangeAllowed = useCallback(
    (action: string, months?: readonly (VatPeriod | null | undefined)[]) => {
      const refusal = changeRefusal(currentDocument(), action, months);
      return refusal ? refuse(refusal) : true;
    },
    [currentDocument, refuse],
  );

  const nextActions = useMemo(
    () => (view === "ustva" ? buildNextActions(document, scope.receiptRates) : []),
    [view, document, scope.receiptRates],
  );
  const closingReport = useMemo(
    () => (view === "closing" ? buildClosingReport(document, activePeriod.id, scope.receiptRates) : null),
    [view, document, activePeriod.id, scope.receiptRates],
  );

  const workspace: WorkspaceContextValue = {
    ...data,
    scope,
    status,
    setStatusLine,
    ensureChangeAllowed,
    refuseCombinedView: (action: string) => refuse(combinedViewMessage(action)),
    ...invoicing,
    ...jobs,
    ...notifications,
    bankFilters,
    setBankFilters,
    receiptFilters,
    setReceiptFilters,
    receiptSearch,
    setReceiptSearch,
  };

  const title = viewTitle(view, scope.profile);
  if (scope.combined && perBusinessViews.has(view)) {
    return (
      <WorkspaceContext.Provider value={workspace}>
        <div
          className="px-4 py-6 sm:px-6"
          data-workspace-loaded={loaded ? "true" : "false"}
          data-workspace-combined="true"
        >
          <WorkspaceHeader title={title} description={combinedViewDescription(view)} />
          <CombinedViewNotice view={view} />
        </div>
      </WorkspaceContext.Provider>
    );
  }

  const businessName = scope.combined ? "Alle Betriebe zusammen" : scope.activeBusiness.name;
  const showHeader = view !== "bank" && view !== "receipts" && view !== "sales";
  return (
    <WorkspaceContext.Provider value={workspace}>
      <div
        className="px-4 py-6 sm:px-6"
        data-workspace-loaded={loaded ? "true" : "false"}
        data-workspace-period={activePeriod.id}
      >
        {showHeader ? (
          <WorkspaceHeader title={title} description={viewDescription(view, businessName, scope.profile)} />
        ) : null}
        {period.unlockOpen ? (
          <PeriodUnlockDialog
            periodLabel={activePeriod.label}
            onClose={period.closeUnlock}
            onConfirm={period.reopenPeriod}
          />
        ) : null}
        {view === "ustva" ? (
          <UstvaView
            scope={scope}
            statusPanel={period.statusPanel}
            checks={period.checks}
            actions={nextActions}
            status={status.viewStatus}
          />
        ) : view === "closing" && closingReport ? (
          <ClosingView
            statusPanel={period.statusPanel}
            report={closingReport}
            periodLabel={activePeriod.label}
            periodLocked={scope.locked}
            history={scope.monthHistory}
            status={status.viewStatus}
          />
        ) : view === "months" ? (
          <MonthsView scope={scope} status={status.viewStatus} onStatusChange={period.setPeriodStatus} />
        ) : view === "dashboard" ? (
          <DashboardView />
        ) : view === "export" ? (
          <ExportView />
        ) : view === "importTest" ? (
          <ImportTestView />
        ) : view === "receipts" ? (
          <ReceiptsView />
        ) : view === "bank" ? (
          <BankView />
        ) : view === "matching" ? (
          <MatchingView />
        ) : view === "sales" ? (
          <SalesView rates={scope.salesRates} status={status.viewStatus} {...sales.props} />
        ) : (
          <section
            data-workspace-view={view}
            className="rounded-3xl border border-dashed border-slate-300 bg-white p-6 text-sm text-slate-600"
          >
            <StatusLine text={status.viewStatus} />
            {title}: Diese Ansicht wird gerade vorbereitet. Die übrigen Bereiche der Buchhaltung sind bereits nutzbar.
          </section>
        )}
      </div>
    </WorkspaceContext.Provider>
  );
}
