import { useCallback, useEffect, useState } from "react";
import type { Receipt } from "../../accounting/records";
import { jobNotesSettled, type BackgroundJob } from "../../store/background-job";
import { receiptUploadJobSlot, statementImportJobSlot } from "../../store/job-slots";
import type { JobMirror, NotificationPermissionState, StatusLines } from "./workspace-context";

// The background jobs as the workspace shows them: the statement import and the receipt upload
// with their steps, and whether the page may announce a finished import with a system notice.

function isBusy(job: BackgroundJob | null): boolean {
  return job?.status === "accepted" || job?.status === "running";
}

function mirrorOf(job: BackgroundJob | null): JobMirror {
  const busy = isBusy(job);
  return { job, busy, step: busy ? (job?.step ?? "") : "" };
}

const idle: JobMirror = { job: null, busy: false, step: "" };

/** The status lines the jobs' current messages go to. */
export function jobStatusLines(): Partial<StatusLines> {
  const lines: Partial<StatusLines> = {};
  const statement = statementImportJobSlot.current()?.message;
  const upload = receiptUploadJobSlot.current()?.message;
  if (statement) lines.statementStatus = statement;
  if (upload) lines.receiptBatchStatus = upload;
  return lines;
}

/** Follows both job slots; a job's message goes to its area's status line. */
export function useJobMirrors(setStatusLine: (key: keyof StatusLines, message: string) => void): {
  statementJob: JobMirror;
  setStatementJob: (mirror: JobMirror) => void;
  uploadJob: JobMirror;
} {
  const [statementJob, setStatementJob] = useState<JobMirror>(idle);
  const [uploadJob, setUploadJob] = useState<JobMirror>(idle);
  useEffect(() => {
    const unsubscribeStatement = statementImportJobSlot.subscribe((job) => {
      setStatementJob(mirrorOf(job));
      if (job?.message) setStatusLine("statementStatus", job.message);
    });
    const unsubscribeUpload = receiptUploadJobSlot.subscribe((job) => {
      setUploadJob(mirrorOf(job));
      if (job?.message) setStatusLine("receiptBatchStatus", job.message);
    });
    return () => {
      unsubscribeStatement();
      unsubscribeUpload();
    };
  }, [setStatusLine]);
  return { statementJob, setStatementJob, uploadJob };
}

/**
 * Ends the finished upload's banner once the receipts its notes were about are settled (edited
 * until they no longer wait for the user): a banner reports what is still to do. A receipt the
 * document does not hold (yet, or any more) counts as not settled.
 */
export function useEndSettledUpload(receipts: readonly Receipt[] | undefined): void {
  useEffect(() => {
    if (!receipts) return;
    // Gathered only for a finished upload that flagged receipts, not at every change of receipts.
    let settled: Set<string> | undefined;
    const stillOpen = (id: string) => {
      settled ??= new Set(receipts.filter((receipt) => receipt.status !== "new").map((receipt) => receipt.id));
      return !settled.has(id);
    };
    if (jobNotesSettled(receiptUploadJobSlot.current(), stillOpen)) receiptUploadJobSlot.dismiss();
  }, [receipts]);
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

export function useNotificationPermission(): {
  notificationPermission: NotificationPermissionState;
  /** Asks the system once and keeps the answer. */
  requestNotificationPermission: () => void;
} {
  const [notificationPermission, setNotificationPermission] =
    useState<NotificationPermissionState>(currentNotificationPermission);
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
  return { notificationPermission, requestNotificationPermission };
}
