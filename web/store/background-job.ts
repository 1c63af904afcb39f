// Observable slots of the page's long-running jobs: one slot per job kind, in memory only.

export type BackgroundJobStatus = "accepted" | "running" | "done" | "failed";

/** The observable status of one long-running page job; the counters belong to some kinds only. */
export interface BackgroundJob {
  id: string;
  status: BackgroundJobStatus;
  acceptedAt: string;
  finishedAt?: string;
  message: string;
  step?: string;
  fileName?: string;
  savedCount?: number;
  totalCount?: number;
  warningCount?: number;
  skippedDuplicateCount?: number;
  /** Files of a receipt batch that could not be read. */
  unreadCount?: number;
  rowCount?: number;
  /** Bookings of a statement that do not fit its balances, waiting for the user's decision. */
  heldCount?: number;
  /** Why they wait: they break the balances, the file gives them no sign, or both. */
  heldKind?: "balance" | "sign" | "both";
  matchCount?: number;
  highMatchCount?: number;
  /** The records the finished job's notes are about (receipts read with a warning): it ends once all are settled. */
  flaggedIds?: string[];
}

export type JobListener = (job: BackgroundJob | null) => void;

export interface JobSlot {
  /** The job in the slot, or null. */
  current(): BackgroundJob | null;
  /** Adds the listener and calls it at once with the current value; answers the unsubscribe. */
  subscribe(listener: JobListener): () => void;
  /** Puts the job into the slot, replacing whatever it held. */
  set(job: BackgroundJob | null): void;
  /** Overwrites fields of the held job, only while the slot still holds the job with that id. */
  update(id: string, patch: Partial<BackgroundJob>): boolean;
  /** Empties the slot. */
  dismiss(): void;
  /** True while the held job is accepted or running. */
  isBusy(): boolean;
  /** Puts the job in unless the held one is accepted or running; answers whether it did. */
  startUnlessBusy(job: BackgroundJob): boolean;
}

export function isJobFinished(job: BackgroundJob | null | undefined): boolean {
  return job?.status === "done" || job?.status === "failed";
}

/** Whether a finished job's notes are all settled: none of the records it flagged is still open. */
export function jobNotesSettled(job: BackgroundJob | null, stillOpen: (id: string) => boolean): boolean {
  const flagged = job?.flaggedIds ?? [];
  return isJobFinished(job) && flagged.length > 0 && !flagged.some(stillOpen);
}

export function createJobSlot(): JobSlot {
  let value: BackgroundJob | null = null;
  const listeners = new Set<JobListener>();

  const set = (job: BackgroundJob | null) => {
    value = job;
    for (const listener of [...listeners]) listener(value);
  };

  const isBusy = () => value?.status === "accepted" || value?.status === "running";

  return {
    current: () => value,
    subscribe(listener) {
      listeners.add(listener);
      listener(value);
      return () => {
        listeners.delete(listener);
      };
    },
    set,
    update(id, patch) {
      if (!value || value.id !== id) return false;
      set({ ...value, ...patch, id: value.id });
      return true;
    },
    dismiss: () => set(null),
    isBusy,
    startUnlessBusy(job) {
      if (isBusy()) return false;
      set(job);
      return true;
    },
  };
}

const lastIssued = new Map<string, number>();

/**
 * A job id: the prefix and the start time in milliseconds. A second id of the same prefix within
 * the same millisecond takes the next free number, so two jobs never share an id.
 */
export function createJobId(prefix: string, now: number = Date.now()): string {
  const previous = lastIssued.get(prefix);
  const stamp = previous !== undefined && now <= previous ? previous + 1 : now;
  lastIssued.set(prefix, stamp);
  return `${prefix}${stamp}`;
}
