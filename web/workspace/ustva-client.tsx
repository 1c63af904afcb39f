import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { migrateLogosToVault } from "../files/logo-images";
import {
  type InvoicingStoreNotice,
  invoicingStoreNoticeEvent,
  periodSelectionChangeEvent,
  readPeriodSelection,
  receiptUploadDataChangedEvent,
  statementImportDataChangedEvent,
  takeOverSelectionStorage,
  type WindowEvents,
  type WrittenDocument,
} from "../accounting/window-events";
import type { SalesEntry } from "../accounting/records";
import { getRepository, indexFilesById } from "../files/file-repository";
import type { BackgroundJob } from "../store/background-job";
import { receiptUploadJobSlot, statementImportJobSlot } from "../store/job-slots";
import { emptyInvoicingData, type InvoicingData } from "../invoicing/records";
import { loadInvoicingData, saveInvoicingData } from "../invoicing/store";
import { accountDataStorageKey, getLocalSession, restoreAccountMirror } from "../store/accounts";
import { getActiveBusinessId, lastDayOfMonth, selectPeriod } from "../store/businesses";
import { createInitialWorkspaceData } from "../store/company";
import { defaultDataStorageKey, readSharedAppData, readStoredAppData, sharedAppData } from "../store/data-store";
import type {
  CompanyProfile,
  LocalVaultFile,
  ReceiptFolderContext,
  VatPeriodStatus,
  WorkspaceData,
} from "../store/types";
import { buildClosingReport } from "./closing/closing-report";
import { ClosingView } from "./closing/closing-view";
import { DashboardView } from "./dashboard/dashboard-view";
import { ExportView } from "./export/export-view";
import { ImportTestView } from "./import-test/import-test-view";
import { changeRefusal, combinedViewMessage, periodStatusRefusal } from "./shared/guards";
import {
  dropDocumentWrite,
  flushDocumentWrite,
  heldDocument,
  holdReadDocument,
  holdWrittenDocument,
  isHeld,
  writeDocument,
  writeDocumentAfterFrame,
} from "./shared/held-document";
import { autoCheckConfirmedReceipts, loadStepsRepaired, prepareStoredDocument } from "./shared/load-steps";
import { buildNextActions } from "./shared/next-actions";
import { applyPeriodStatus, lockPeriodInDocument, reopenPeriodInDocument } from "./shared/period-lock";
import { PeriodUnlockDialog, type PeriodStatusPanelProps } from "./shared/period-status-panel";
import { buildReadinessChecks, readinessSummary } from "./shared/readiness";
import {
  defaultSalesForm,
  deleteSalesEntry,
  dayEntryDescription,
  editSalesEntry,
  previewSalesEntry,
  saveSalesForm,
  type SalesEdit,
  type SalesForm,
} from "./sales/sales-form-model";
import { BankView } from "./bank/bank-view";
import { MatchingView } from "./matching/matching-view";
import { ReceiptsView } from "./receipts/receipts-view";
import { SalesView } from "./sales/sales-view";
import { activePeriodOf, workspaceScope } from "./shared/scope";
import { CombinedViewNotice, StatusLine, WorkspaceHeader } from "./shared/shared-pieces";
import { MonthsView, UstvaView } from "./ustva/ustva-view";
import {
  WorkspaceContext,
  type JobMirror,
  type NotificationPermissionState,
  type StatusLines,
  type WorkspaceContextValue,
} from "./shared/workspace-context";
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

// The one page component behind the bookkeeping routes: it holds the account's data document,
// loads it once, writes it after every change, follows the frame's month picker and the
// background jobs, and renders the chosen view.

export const initialWorkspaceProfile: CompanyProfile = {
  name: "Mein Betrieb",
  country: "DE",
  businessType: "Sonstiges",
  filingFrequency: "monatlich",
};

function pageStorage(): Storage | null {
  try {
    return typeof window !== "undefined" ? window.localStorage : null;
  } catch {
    return null;
  }
}

const initialStatusLines: StatusLines = {
  statementStatus: "Noch keine Datei ausgelesen.",
  receiptBatchStatus: "Noch kein automatischer Abgleich gestartet.",
  receiptEditorStatus: "",
  receiptReadingStatus: "Noch kein Beleg ausgelesen.",
  exportStatus: "",
  viewStatus: "",
};

function allStatusLines(message: string): StatusLines {
  return {
    statementStatus: message,
    receiptBatchStatus: message,
    receiptEditorStatus: message,
    receiptReadingStatus: message,
    exportStatus: message,
    viewStatus: message,
  };
}

function readNotificationPermission(): NotificationPermissionState {
  try {
    return typeof Notification === "undefined" ? "unsupported" : Notification.permission;
  } catch {
    return "unsupported";
  }
}

// Asking the engine costs a round trip to its browser process; a view opened later reuses the
// answer, which changes only through a request made here.
let knownNotificationPermission: NotificationPermissionState | null = null;

function currentNotificationPermission(): NotificationPermissionState {
  knownNotificationPermission ??= readNotificationPermission();
  return knownNotificationPermission;
}

/**
 * The account's data key and its document at the first render of a view: the held one, else the
 * one the start page or the frame has just parsed (`fromParse`), so the first frame shows the data.
 */
function openHeldDocument(): { key: string; document: WorkspaceData | null; fromParse?: boolean } {
  const storage = pageStorage();
  try {
    const session = storage ? getLocalSession(storage) : null;
    const key = session ? accountDataStorageKey(session.userId) : defaultDataStorageKey;
    const document = heldDocument(storage, key);
    if (document || !storage) return { key, document };
    const parsed = preparedParsedDocument(storage, key);
    return { key, document: parsed, fromParse: parsed !== null };
  } catch {
    return { key: defaultDataStorageKey, document: null };
  }
}

/**
 * A stored document the page has already parsed, prepared and held as read; null when nothing
 * was parsed or the load steps would repair it (the loading chain reads and writes it then).
 */
function preparedParsedDocument(storage: Storage, key: string): WorkspaceData | null {
  const parsed = sharedAppData(storage, key);
  const prepared = parsed ? prepareStoredDocument(parsed.data) : null;
  if (!parsed || !prepared) return null;
  const next = autoCheckConfirmedReceipts(prepared);
  if (loadStepsRepaired(parsed.data, next)) return null;
  holdReadDocument(key, parsed.text, next);
  performance.mark("zantor-workspace-read");
  return next;
}

/**
 * The document a job has just written, prepared, when the storage still holds its text and the
 * load steps repair nothing in it: held as read, so it is neither parsed nor written back.
 */
function takenOver(storage: Storage, key: string, written: WrittenDocument | undefined): WorkspaceData | null {
  if (!written || typeof written.text !== "string") return null;
  const prepared = prepareStoredDocument(written.document);
  if (!prepared || loadStepsRepaired(written.document, prepared)) return null;
  return holdWrittenDocument(storage, key, written.text, prepared) ? prepared : null;
}

/** The stored document read and prepared; null when none is stored or it is unreadable. */
function readPrepared(storage: Storage, key: string): WorkspaceData | null {
  const result = readStoredAppData(storage, key);
  return result.data !== undefined ? prepareStoredDocument(result.data) : null;
}

function isBusy(job: BackgroundJob | null): boolean {
  return job?.status === "accepted" || job?.status === "running";
}

/** Lays the logos of a late migration over the current document, so no change made meanwhile is lost. */
function withMigratedLogos(current: WorkspaceData, migrated: WorkspaceData): WorkspaceData {
  const logoOf = (id: string) => migrated.businesses?.find((business) => business.id === id)?.logoDataUrl;
  return {
    ...current,
    company: migrated.company?.logoDataUrl
      ? { ...current.company, logoDataUrl: migrated.company.logoDataUrl }
      : current.company,
    businesses: current.businesses?.map((business) => {
      const logo = logoOf(business.id);
      return logo ? { ...business, logoDataUrl: logo } : business;
    }),
  };
}

function errorText(error: unknown): string {
  return error instanceof Error && error.message ? error.message : String(error);
}

export function UstvaClient({ view }: { view: WorkspaceView }) {
  const [held] = useState(openHeldDocument);
  const [document, setDocumentState] = useState<WorkspaceData>(
    () => held.document ?? createInitialWorkspaceData(initialWorkspaceProfile),
  );
  const documentRef = useRef(document);
  const [storageKey, setStorageKey] = useState(held.document ? held.key : defaultDataStorageKey);
  const storageKeyRef = useRef(storageKey);
  const [loaded, setLoaded] = useState(held.document !== null);
  const [invoicingData, setInvoicingDataState] = useState<InvoicingData>(emptyInvoicingData);
  const [storedFiles, setStoredFiles] = useState<Record<string, LocalVaultFile>>({});
  const [status, setStatus] = useState<StatusLines>(initialStatusLines);
  const [statementJob, setStatementJob] = useState<JobMirror>({ job: null, busy: false, step: "" });
  const [uploadJob, setUploadJob] = useState<JobMirror>({ job: null, busy: false, step: "" });
  const [notificationPermission, setNotificationPermission] =
    useState<NotificationPermissionState>(currentNotificationPermission);
  const [bankFilters, setBankFilters] = useState<BankFilters>(defaultBankFilters);
  const [receiptFilters, setReceiptFilters] = useState<ReceiptFilters>(defaultReceiptFilters);
  const [receiptSearch, setReceiptSearch] = useState("");
  const [unlockOpen, setUnlockOpen] = useState(false);
  // Accepted warnings belong to one month: the acceptance names the month it was given for.
  const [warningsAcceptedFor, setWarningsAcceptedFor] = useState<string | null>(null);
  const [salesForm, setSalesForm] = useState<SalesForm>(() =>
    defaultSalesForm(held.document ? activePeriodOf(held.document) : null),
  );
  const [salesEdit, setSalesEdit] = useState<SalesEdit | null>(null);
  const salesEditRef = useRef<SalesEdit | null>(null);
  salesEditRef.current = salesEdit;
  const writeAfterFrameRef = useRef<WorkspaceData | null>(null);

  const commit = useCallback((next: WorkspaceData) => {
    documentRef.current = next;
    setDocumentState(next);
  }, []);

  const setStatusLine = useCallback((key: keyof StatusLines, message: string) => {
    setStatus((current) => ({ ...current, [key]: message }));
  }, []);

  const refuse = useCallback((message: string) => {
    setStatus(allStatusLines(message));
    return false;
  }, []);

  /** The change guard of every record change: true when it may run, else the sentence goes to the status lines. */
  const ensureChangeAllowed = useCallback(
    (action: string) => {
      const refusal = changeRefusal(documentRef.current, action);
      return refusal ? refuse(refusal) : true;
    },
    [refuse],
  );

  const refreshStoredFiles = useCallback(() => {
    let repository;
    try {
      repository = getRepository();
    } catch {
      setStoredFiles({});
      return;
    }
    repository
      .listFiles()
      .then((files) => setStoredFiles(indexFilesById(files)))
      .catch(() => setStoredFiles({}));
  }, []);

  const startLogoMigration = useCallback(
    (source: WorkspaceData) => {
      migrateLogosToVault(source)
        .then((migrated) => {
          if (migrated)
            commit(prepareStoredDocument(withMigratedLogos(documentRef.current, migrated)) ?? documentRef.current);
        })
        .catch((error) => console.warn("Logos konnten nicht in den Datenordner übernommen werden:", error));
    },
    [commit],
  );

  // Loading chain, once on mount.
  useEffect(() => {
    let alive = true;
    const storage = pageStorage();
    const run = async () => {
      if (storage) await restoreAccountMirror(storage).catch(() => false);
      if (!alive) return;
      const session = storage ? getLocalSession(storage) : null;
      const key = session ? accountDataStorageKey(session.userId) : defaultDataStorageKey;
      storageKeyRef.current = key;
      setStorageKey(key);
      // Opened from the held document and nothing stored since: nothing to read.
      if (heldDocument(storage, key) === documentRef.current) {
        setLoaded(true);
        if (held.fromParse) startLogoMigration(documentRef.current);
        return;
      }
      const result = storage ? readSharedAppData(storage, key) : {};
      let next = documentRef.current;
      const prepared = result.data !== undefined ? prepareStoredDocument(result.data) : null;
      if (prepared) next = prepared;
      else if (result.error || result.data !== undefined) next = createInitialWorkspaceData(initialWorkspaceProfile);
      if (result.error) setStatus((current) => ({ ...current, viewStatus: result.error as string }));
      next = autoCheckConfirmedReceipts(next);
      // What the load steps repaired is stored once the first frame is drawn; a document they only
      // derived from is held as read, so it is not stringified and written back.
      const text = prepared && storage ? storage.getItem(key) : null;
      if (prepared && text !== null && !loadStepsRepaired(result.data, next)) holdReadDocument(key, text, next);
      else writeAfterFrameRef.current = next;
      commit(next);
      setLoaded(true);
      // Times the start in the window benchmark.
      performance.mark("zantor-workspace-read");
      if (prepared) startLogoMigration(prepared);
    };
    void run();
    refreshStoredFiles();
    return () => {
      alive = false;
    };
  }, [commit, held, refreshStoredFiles, startLogoMigration]);

  // Write after every change once loaded; a document already replaced by a newer one is left to
  // that one's write, so it never lands over what a job stored meanwhile.
  useEffect(() => {
    if (!loaded) return;
    const storage = pageStorage();
    if (!storage || isHeld(storageKey, document) || document !== documentRef.current) return;
    const failed = (error: unknown) => {
      console.warn("Daten konnten nicht gespeichert werden:", error);
      setStatus((current) => ({
        ...current,
        viewStatus: `Daten konnten nicht lokal gespeichert werden: ${errorText(error)}`,
      }));
    };
    // A picked month or a freshly read document is drawn first; its whole-document write follows the frame.
    if (writeAfterFrameRef.current === document) return writeDocumentAfterFrame(storage, storageKey, document, failed);
    try {
      writeDocument(storage, storageKey, document);
    } catch (error) {
      failed(error);
    }
  }, [document, storageKey, loaded]);
  useEffect(() => flushDocumentWrite, []);

  // Job status mirrors.
  useEffect(() => {
    const unsubscribeStatement = statementImportJobSlot.subscribe((job) => {
      const busy = isBusy(job);
      setStatementJob({ job, busy, step: busy ? (job?.step ?? "") : "" });
      if (job?.message) setStatusLine("statementStatus", job.message);
    });
    const unsubscribeUpload = receiptUploadJobSlot.subscribe((job) => {
      const busy = isBusy(job);
      setUploadJob({ job, busy, step: busy ? (job?.step ?? "") : "" });
      if (job?.message) setStatusLine("receiptBatchStatus", job.message);
    });
    return () => {
      unsubscribeStatement();
      unsubscribeUpload();
    };
  }, [setStatusLine]);

  // Reload after a background job wrote the document. An upload announces every file: the list
  // of stored files is asked for once its files stop coming for a moment.
  useEffect(() => {
    let refreshTimer: ReturnType<typeof setTimeout> | undefined;
    const reload = (kind: "statement" | "receipt", written: WrittenDocument | undefined) => {
      // The job's document replaces a month pick not yet written.
      dropDocumentWrite();
      const storage = pageStorage();
      const prepared = storage ? (takenOver(storage, storageKey, written) ?? readPrepared(storage, storageKey)) : null;
      if (prepared) {
        commit(prepared);
        startLogoMigration(prepared);
        if (kind === "statement") setBankFilters((current) => ({ ...current, bucket: "all" }));
        else setReceiptSearch("");
      }
      clearTimeout(refreshTimer);
      if (kind === "statement") refreshStoredFiles();
      else refreshTimer = setTimeout(refreshStoredFiles, 300);
    };
    const onStatement = (event: Event) =>
      reload("statement", (event as CustomEvent<WindowEvents[typeof statementImportDataChangedEvent]>).detail?.written);
    const onReceipt = (event: Event) =>
      reload("receipt", (event as CustomEvent<WindowEvents[typeof receiptUploadDataChangedEvent]>).detail?.written);
    window.addEventListener(statementImportDataChangedEvent, onStatement);
    window.addEventListener(receiptUploadDataChangedEvent, onReceipt);
    return () => {
      clearTimeout(refreshTimer);
      window.removeEventListener(statementImportDataChangedEvent, onStatement);
      window.removeEventListener(receiptUploadDataChangedEvent, onReceipt);
    };
  }, [storageKey, commit, refreshStoredFiles, startLogoMigration]);

  // Month picked in the frame; listened for from the commit that shows the view, so a pick made
  // right after it appears is not missed.
  useLayoutEffect(() => {
    const onPeriod = (event: Event) => {
      const selection = readPeriodSelection((event as CustomEvent).detail);
      if (!selection) return;
      const current = documentRef.current;
      const { period, data } = selectPeriod(
        current,
        selection.year,
        selection.month,
        selection.businessId ?? getActiveBusinessId(current),
      );
      writeAfterFrameRef.current = data;
      commit(data);
      if (!salesEditRef.current) setSalesForm(defaultSalesForm(period));
    };
    window.addEventListener(periodSelectionChangeEvent, onPeriod);
    return () => window.removeEventListener(periodSelectionChangeEvent, onPeriod);
  }, [commit]);
  // Once loaded, a picked month is stored with this document, so the frame does not write it first.
  useEffect(() => (loaded ? takeOverSelectionStorage() : undefined), [loaded]);

  // Deep links of the bank and receipts views.
  useEffect(() => {
    const query = new URLSearchParams(window.location.search);
    if (view === "bank") setBankFilters((current) => bankFiltersFromQuery(query, current));
    if (view === "receipts") setReceiptFilters((current) => receiptFiltersFromQuery(query, current));
  }, [view]);

  const scope = useMemo(() => workspaceScope(document), [document]);
  const activePeriod = scope.activePeriod;
  const activeBusinessId = scope.combined ? "all-businesses" : scope.activeBusiness.id;

  // The sales form follows the loaded document's month.
  useEffect(() => {
    if (loaded) setSalesForm(defaultSalesForm(activePeriodOf(documentRef.current)));
  }, [loaded]);

  // An invoicing store that could not be read was set aside; the user must know before booking payments.
  useEffect(() => {
    const onNotice = (event: Event) => {
      const notice = (event as CustomEvent<InvoicingStoreNotice>).detail;
      if (notice?.message) setStatus((current) => ({ ...current, viewStatus: notice.message }));
    };
    window.addEventListener(invoicingStoreNoticeEvent, onNotice);
    return () => window.removeEventListener(invoicingStoreNoticeEvent, onNotice);
  }, []);

  // The invoicing data of the active business.
  useEffect(() => {
    if (!loaded) return;
    const storage = pageStorage();
    setInvoicingDataState(
      scope.combined || !storage ? emptyInvoicingData() : loadInvoicingData(storage, activeBusinessId),
    );
  }, [loaded, activeBusinessId, scope.combined]);

  const setInvoicingData = useCallback((data: InvoicingData) => {
    setInvoicingDataState(data);
    if (isCombined(documentRef.current)) return;
    const storage = pageStorage();
    if (!storage) return;
    try {
      saveInvoicingData(storage, data, workspaceScope(documentRef.current).activeBusiness.id);
    } catch (error) {
      setStatus((current) => ({ ...current, viewStatus: errorText(error) }));
    }
  }, []);

  const requestNotificationPermission = useCallback(() => {
    if (typeof Notification === "undefined" || typeof Notification.requestPermission !== "function") {
      setNotificationPermission("unsupported");
      return;
    }
    Notification.requestPermission().then(
      (answer) => setNotificationPermission((knownNotificationPermission = answer)),
      () => setNotificationPermission((knownNotificationPermission = readNotificationPermission())),
    );
  }, []);

  const saveWorkspaceFile = useCallback(async (file: File, kind: string): Promise<LocalVaultFile | undefined> => {
    try {
      const context: ReceiptFolderContext | undefined =
        kind === "receipt" ? workspaceScope(documentRef.current).receiptFolderContext : undefined;
      const stored = await getRepository().saveFile(file, kind, context);
      setStoredFiles((current) => ({ ...current, [stored.id]: stored }));
      return stored;
    } catch {
      return undefined;
    }
  }, []);

  // Month status changes: refused only in the combined view.
  const periodRefusal = periodStatusRefusal(document);
  const setPeriodStatus = useCallback(
    (next: VatPeriodStatus) => {
      const refusal = periodStatusRefusal(documentRef.current);
      if (refusal) return void refuse(refusal);
      const current = documentRef.current;
      commit(applyPeriodStatus(current, workspaceScope(current).activePeriod.id, next));
    },
    [commit, refuse],
  );
  const lockPeriod = useCallback(() => {
    const refusal = periodStatusRefusal(documentRef.current);
    if (refusal) return void refuse(refusal);
    const current = documentRef.current;
    const currentScope = workspaceScope(current);
    commit(lockPeriodInDocument(current, currentScope.activePeriod.id, currentScope.summary));
  }, [commit, refuse]);
  const reopenPeriod = useCallback(() => {
    const refusal = periodStatusRefusal(documentRef.current);
    if (refusal) {
      refuse(refusal);
      setUnlockOpen(false);
      return;
    }
    const current = documentRef.current;
    commit(reopenPeriodInDocument(current, workspaceScope(current).activePeriod.id));
    setWarningsAcceptedFor(null);
    setUnlockOpen(false);
  }, [commit, refuse]);

  useEffect(() => {
    setWarningsAcceptedFor((accepted) => (accepted === activePeriod.id ? accepted : null));
  }, [activePeriod.id]);

  const nextActions = useMemo(
    () => (view === "ustva" ? buildNextActions(document, scope.receiptRates) : []),
    [view, document, scope.receiptRates],
  );
  const closingReport = useMemo(
    () => (view === "closing" ? buildClosingReport(document, activePeriod.id, scope.receiptRates) : null),
    [view, document, activePeriod.id, scope.receiptRates],
  );
  // Only the UStVA and closing views show the checks.
  const checks = useMemo(
    () =>
      view === "ustva" || view === "closing" ? buildReadinessChecks(document, scope.periodIds, scope.receiptRates) : [],
    [view, document, scope.periodIds, scope.receiptRates],
  );
  const warningsAccepted = warningsAcceptedFor === activePeriod.id;
  const readiness = readinessSummary(checks, warningsAccepted);
  const statusPanel: PeriodStatusPanelProps = {
    periodStatus: activePeriod.status,
    periodLockedAt: activePeriod.lockedAt,
    canMarkReady: readiness.canMarkReady,
    warningCount: readiness.warningCount,
    hasBlockingErrors: readiness.hasBlockingErrors,
    warningsAccepted,
    onWarningsAcceptedChange: (accepted) => setWarningsAcceptedFor(accepted ? activePeriod.id : null),
    onMarkReady: () => setPeriodStatus("ready_for_elster"),
    onMarkSubmitted: lockPeriod,
    onUnlockPeriod: () => setUnlockOpen(true),
    refusal: periodRefusal,
    profile: scope.profile,
  };

  // Sales view.
  const salesPreview = useMemo(
    () => previewSalesEntry(document, salesForm, salesEdit),
    [document, salesForm, salesEdit],
  );
  const monthSales = useMemo(
    () => document.salesEntries.filter((entry) => entry.periodId === activePeriod.id),
    [document.salesEntries, activePeriod.id],
  );
  const resetSalesForm = useCallback((period = workspaceScope(documentRef.current).activePeriod) => {
    setSalesEdit(null);
    setSalesForm(defaultSalesForm(period));
  }, []);
  const salesHandlers = {
    onFormChange: (patch: Partial<SalesForm>) => setSalesForm((current) => ({ ...current, ...patch })),
    onChooseEntryType: (entryType: "month" | "day") => {
      const period = workspaceScope(documentRef.current).activePeriod;
      setSalesForm((current) =>
        entryType === "month"
          ? {
              ...current,
              entryType,
              date: lastDayOfMonth(period.year, period.month),
              description: `Monatsumsatz ${period.label}`,
            }
          : { ...current, entryType, description: dayEntryDescription },
      );
    },
    onSave: () => {
      const result = saveSalesForm(documentRef.current, salesForm, salesEdit);
      if (result.error !== undefined) return void refuse(result.error);
      commit(result.document);
      setStatusLine("viewStatus", "");
      resetSalesForm(result.target);
    },
    onCancel: () => resetSalesForm(),
    onEdit: (entry: SalesEntry) => {
      const { form, edit } = editSalesEntry(entry);
      setSalesEdit(edit);
      setSalesForm(form);
      setTimeout(() => {
        window.document.getElementById("umsatz-formular")?.scrollIntoView({ behavior: "smooth", block: "start" });
      }, 50);
    },
    onDelete: (entry: SalesEntry) => {
      const result = deleteSalesEntry(documentRef.current, entry.id);
      if (result.error !== undefined) return void refuse(result.error);
      commit(result.document);
      setStatusLine("viewStatus", "");
      if (salesEditRef.current?.id === entry.id) resetSalesForm();
    },
  };

  const workspace: WorkspaceContextValue = {
    document,
    scope,
    loaded,
    storageKey,
    commit,
    currentDocument: () => documentRef.current,
    status,
    setStatusLine,
    ensureChangeAllowed,
    refuseCombinedView: (action: string) => refuse(combinedViewMessage(action)) as false,
    invoicingData,
    setInvoicingData,
    storedFiles,
    refreshStoredFiles,
    saveWorkspaceFile,
    statementJob,
    setStatementJob,
    uploadJob,
    notificationPermission,
    requestNotificationPermission,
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
        {showHeader ? <WorkspaceHeader title={title} description={viewDescription(view, businessName)} /> : null}
        {unlockOpen ? (
          <PeriodUnlockDialog
            periodLabel={activePeriod.label}
            onClose={() => setUnlockOpen(false)}
            onConfirm={reopenPeriod}
          />
        ) : null}
        {view === "ustva" ? (
          <UstvaView
            scope={scope}
            statusPanel={statusPanel}
            checks={checks}
            actions={nextActions}
            status={status.viewStatus}
          />
        ) : view === "closing" && closingReport ? (
          <ClosingView
            statusPanel={statusPanel}
            report={closingReport}
            periodLabel={activePeriod.label}
            periodLocked={scope.locked}
            history={scope.monthHistory}
            status={status.viewStatus}
          />
        ) : view === "months" ? (
          <MonthsView scope={scope} status={status.viewStatus} onStatusChange={setPeriodStatus} />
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
          <SalesView
            entries={monthSales}
            rates={scope.salesRates}
            form={salesForm}
            edit={salesEdit}
            preview={salesPreview}
            status={status.viewStatus}
            {...salesHandlers}
          />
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

function isCombined(document: WorkspaceData): boolean {
  return workspaceScope(document).combined;
}
