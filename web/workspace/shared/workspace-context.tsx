import { createContext, useContext } from "react";
import type { BackgroundJob } from "../../store/background-job";
import type { InvoicingData } from "../../invoicing/records";
import type { LocalVaultFile, VatPeriod, WorkspaceData } from "../../store/types";
import type { WorkspaceScope } from "./scope";
import type { BankFilters, ReceiptFilters } from "./views";

// What the workspace hands to its views besides their props: the document with its scope,
// the status lines, the guards and the held invoicing data and stored files.

export interface StatusLines {
  statementStatus: string;
  receiptBatchStatus: string;
  receiptEditorStatus: string;
  receiptReadingStatus: string;
  exportStatus: string;
  /** Shown by the sales, UStVA, closing and months views, which have no line of their own otherwise. */
  viewStatus: string;
}

export interface JobMirror {
  job: BackgroundJob | null;
  busy: boolean;
  step: string;
}

/** Whether the page may show a system notice when a statement import ends. */
export type NotificationPermissionState = "default" | "granted" | "denied" | "unsupported";

export interface WorkspaceContextValue {
  document: WorkspaceData;
  scope: WorkspaceScope;
  loaded: boolean;
  storageKey: string;
  /** Replaces the document; the workspace writes it right after. */
  commit: (next: WorkspaceData) => void;
  /** The current document, also inside callbacks that run before the next render. */
  currentDocument: () => WorkspaceData;
  status: StatusLines;
  setStatusLine: (key: keyof StatusLines, message: string) => void;
  /** `months`: further months the change writes into besides the active one. */
  ensureChangeAllowed: (action: string, months?: readonly (VatPeriod | null | undefined)[]) => boolean;
  refuseCombinedView: (action: string) => false;
  invoicingData: InvoicingData;
  setInvoicingData: (data: InvoicingData) => void;
  storedFiles: Record<string, LocalVaultFile>;
  refreshStoredFiles: () => void;
  saveWorkspaceFile: (file: File, kind: string) => Promise<LocalVaultFile | undefined>;
  statementJob: JobMirror;
  /** Sets the statement mirror ahead of the job's own reports (upload start, picker cleared). */
  setStatementJob: (mirror: JobMirror) => void;
  uploadJob: JobMirror;
  notificationPermission: NotificationPermissionState;
  /** Asks the system once and keeps the answer. */
  requestNotificationPermission: () => void;
  bankFilters: BankFilters;
  setBankFilters: (filters: BankFilters) => void;
  receiptFilters: ReceiptFilters;
  setReceiptFilters: (filters: ReceiptFilters) => void;
  receiptSearch: string;
  setReceiptSearch: (text: string) => void;
}

export const WorkspaceContext = createContext<WorkspaceContextValue | null>(null);

export function useWorkspace(): WorkspaceContextValue {
  const value = useContext(WorkspaceContext);
  if (!value) throw new Error("Arbeitsbereich ist nicht geladen.");
  return value;
}
