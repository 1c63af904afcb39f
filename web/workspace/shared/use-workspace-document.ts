import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import {
  dispatchWindowEvent,
  listenWindowEvent,
  longJobEndedEvent,
  periodSelectionChangeEvent,
  readPeriodSelection,
  receiptUploadDataChangedEvent,
  statementImportDataChangedEvent,
  takeOverSelectionStorage,
  type WrittenDocument,
} from "../../accounting/window-events";
import { errorText } from "../../base/error-text";
import { markStep, measured } from "../../base/step-marks";
import { whenIdle } from "../../base/tasks";
import { getRepository, indexFilesById } from "../../files/file-repository";
import { migrateLogosToVault } from "../../files/logo-images";
import { accountDataStorageKey, getLocalSession, restoreAccountMirror } from "../../store/accounts";
import { getActiveBusinessId, selectPeriod } from "../../store/businesses";
import { createInitialWorkspaceData } from "../../store/company";
import {
  defaultDataStorageKey,
  pageStorage,
  readSharedAppData,
  readStoredAppData,
  sharedAppData,
} from "../../store/data-store";
import type { CompanyProfile, LocalVaultFile, ReceiptFolderContext, VatPeriod, WorkspaceData } from "../../store/types";
import {
  dropDocumentWrite,
  flushDocumentWrite,
  heldDocument,
  holdReadDocument,
  holdWrittenDocument,
  isHeld,
  writeDocument,
  writeDocumentAfterFrame,
} from "./held-document";
import { autoCheckConfirmedReceipts, loadStepsRepaired, prepareStoredDocument } from "./load-steps";
import { changeIndexSteps } from "./record-changes";
import { workspaceScope } from "./scope";

// The account's data document in the workspace: opened from the held document, loaded once,
// written after every change, read anew after a background job wrote it, and moved to the month
// picked in the frame. Also the files of the document store the document refers to.

/** Whether this page has shown a document since it started. */
let startShown = false;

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

export const initialWorkspaceProfile: CompanyProfile = {
  name: "Mein Betrieb",
  country: "DE",
  businessType: "Sonstiges",
  filingFrequency: "monatlich",
};

/** What the document tells the page around it. Read when it happens, so each render may pass new functions. */
export interface WorkspaceDocumentEvents {
  /** A failure to read or write the document, for the view's status line. */
  onNotice: (message: string) => void;
  /** A background job wrote the document and it has been read anew. */
  onJobDocument: (kind: "statement" | "receipt") => void;
  /** A month picked in the frame is now the document's active month. */
  onPeriodPicked: (period: VatPeriod) => void;
}

export interface WorkspaceDocument {
  document: WorkspaceData;
  /** False until the stored document was read (true at once when opened from the held one). */
  loaded: boolean;
  storageKey: string;
  /** Replaces the document; it is written right after. */
  commit: (next: WorkspaceData) => void;
  /** The current document, also inside callbacks that run before the next render. */
  currentDocument: () => WorkspaceData;
  /** Reads the stored document anew when another window stored one since this page held it. */
  followStored: () => void;
  storedFiles: Record<string, LocalVaultFile>;
  refreshStoredFiles: () => void;
  saveWorkspaceFile: (file: File, kind: string) => Promise<LocalVaultFile | undefined>;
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
    const document = heldDocument(storage ?? null, key);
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

/** A write failure without words of its own. */
const writeRefusedText = "Der Speicher hat die Daten nicht angenommen.";

export function useWorkspaceDocument(events: WorkspaceDocumentEvents): WorkspaceDocument {
  const eventsRef = useRef(events);
  eventsRef.current = events;
  const [held] = useState(openHeldDocument);
  const [document, setDocumentState] = useState<WorkspaceData>(
    () => held.document ?? createInitialWorkspaceData(initialWorkspaceProfile),
  );
  const documentRef = useRef(document);
  const [storageKey, setStorageKey] = useState(held.document ? held.key : defaultDataStorageKey);
  const [loaded, setLoaded] = useState(held.document !== null);
  const [storedFiles, setStoredFiles] = useState<Record<string, LocalVaultFile>>({});
  const writeAfterFrameRef = useRef<WorkspaceData | null>(null);

  const commit = useCallback((next: WorkspaceData) => {
    markStep("commit");
    documentRef.current = next;
    setDocumentState(next);
  }, []);
  const currentDocument = useCallback(() => documentRef.current, []);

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

  /** Reads the signed-in account's stored document, unless it is the one held (`first`: at the mount). */
  const openStored = useCallback(
    (storage: Storage | undefined, first: boolean) => {
      const session = storage ? getLocalSession(storage) : null;
      const key = session ? accountDataStorageKey(session.userId) : defaultDataStorageKey;
      setStorageKey(key);
      // Opened from the held document and nothing stored since: nothing to read.
      if (heldDocument(storage ?? null, key) === documentRef.current) {
        setLoaded(true);
        if (first && held.fromParse) startLogoMigration(documentRef.current);
        return;
      }
      const result = storage ? readSharedAppData(storage, key) : {};
      let next = documentRef.current;
      const prepared = result.data !== undefined ? prepareStoredDocument(result.data) : null;
      if (prepared) next = prepared;
      else if (result.error || result.data !== undefined) next = createInitialWorkspaceData(initialWorkspaceProfile);
      if (result.error) eventsRef.current.onNotice(result.error);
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
    },
    [commit, held, startLogoMigration],
  );

  // Loading chain, once on mount.
  useEffect(() => {
    let alive = true;
    const storage = pageStorage();
    const run = async () => {
      if (storage) await restoreAccountMirror(storage).catch(() => false);
      if (alive) openStored(storage, true);
    };
    void run();
    refreshStoredFiles();
    return () => {
      alive = false;
    };
  }, [openStored, refreshStoredFiles]);

  // Write after every change once loaded; a document already replaced by a newer one is left to
  // that one's write, so it never lands over what a job stored meanwhile.
  useEffect(() => {
    if (!loaded) return;
    const storage = pageStorage();
    if (!storage || isHeld(storageKey, document) || document !== documentRef.current) return;
    const failed = (error: unknown) => {
      console.warn("Daten konnten nicht gespeichert werden:", error);
      eventsRef.current.onNotice(`Daten konnten nicht lokal gespeichert werden: ${errorText(error, writeRefusedText)}`);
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
  // What a record change finds its records by is made from the document while the window is
  // idle, a step a task, so the first change after a read does not wait for it.
  useEffect(() => {
    if (!loaded) return;
    const steps = changeIndexSteps(document);
    let cancel = () => {};
    const next = () => {
      const step = steps.shift();
      if (!step) return;
      cancel = whenIdle(
        () => {
          step();
          next();
        },
        2000,
        500,
      );
    };
    next();
    return () => cancel();
  }, [document, loaded]);

  // Reload after a background job wrote the document, taking over the document it wrote while
  // its text is still stored. An upload announces every file: the list of stored files is asked
  // for once its files stop coming for a moment.
  useEffect(() => {
    let refreshTimer: ReturnType<typeof setTimeout> | undefined;
    const reload = (kind: "statement" | "receipt", written: WrittenDocument | undefined) => {
      // The job's document replaces a month pick not yet written.
      dropDocumentWrite();
      const storage = pageStorage();
      const prepared = measured("zantor-job-document", () =>
        storage ? (takenOver(storage, storageKey, written) ?? readPrepared(storage, storageKey)) : null,
      );
      if (prepared) {
        commit(prepared);
        startLogoMigration(prepared);
        eventsRef.current.onJobDocument(kind);
      }
      clearTimeout(refreshTimer);
      if (kind === "statement") refreshStoredFiles();
      else refreshTimer = setTimeout(refreshStoredFiles, 300);
    };
    const stopStatement = listenWindowEvent(statementImportDataChangedEvent, (detail) =>
      reload("statement", detail?.written),
    );
    const stopReceipt = listenWindowEvent(receiptUploadDataChangedEvent, (detail) =>
      reload("receipt", detail?.written),
    );
    return () => {
      clearTimeout(refreshTimer);
      stopStatement();
      stopReceipt();
    };
  }, [storageKey, commit, refreshStoredFiles, startLogoMigration]);

  // Month picked in the frame; listened for from the commit that shows the view, so a pick made
  // right after it appears is not missed.
  useLayoutEffect(
    () =>
      listenWindowEvent(periodSelectionChangeEvent, (detail) => {
        const selection = readPeriodSelection(detail);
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
        eventsRef.current.onPeriodPicked(period);
      }),
    [commit],
  );
  // The first document read and shown ends the start's work: the engine may collect after it.
  useEffect(() => {
    if (loaded && !startShown) {
      startShown = true;
      dispatchWindowEvent(longJobEndedEvent, { job: "start" });
    }
  }, [loaded]);

  // Once loaded, a picked month is stored with this document, so the frame does not write it first.
  useEffect(() => (loaded ? takeOverSelectionStorage() : undefined), [loaded]);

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

  const followStored = useCallback(() => {
    if (loaded) openStored(pageStorage(), false);
  }, [loaded, openStored]);

  return {
    document,
    loaded,
    storageKey,
    commit,
    currentDocument,
    followStored,
    storedFiles,
    refreshStoredFiles,
    saveWorkspaceFile,
  };
}
