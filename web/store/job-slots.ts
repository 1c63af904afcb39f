import { createJobId, createJobSlot, type BackgroundJob, type JobListener } from "./background-job";

// The four job slots that the frame shows as banners. The statement import, the receipt upload
// and the payment matching drive theirs from their own modules; the receipt match is driven by the
// workspace through the operations below.

export const statementImportJobSlot = createJobSlot();
export const receiptUploadJobSlot = createJobSlot();
export const receiptMatchJobSlot = createJobSlot();
export const paymentMatchJobSlot = createJobSlot();

export const jobIdPrefixes = {
  statementImport: "statement-import-",
  receiptUpload: "receipt-inbox-upload-",
  receiptMatch: "receipt-match-",
  paymentMatch: "payment-match-",
} as const;

export const defaultReceiptMatchMessage = "Belege werden mit Kontoauszügen abgeglichen.";

/** Opens a new receipt-match job; it replaces whatever the slot held. */
export function startReceiptMatchJob(message: string = defaultReceiptMatchMessage): BackgroundJob {
  const now = Date.now();
  const job: BackgroundJob = {
    id: createJobId(jobIdPrefixes.receiptMatch, now),
    status: "accepted",
    acceptedAt: new Date(now).toISOString(),
    message,
    step: "Abgleich wird vorbereitet.",
  };
  receiptMatchJobSlot.set(job);
  return job;
}

export function updateReceiptMatchJob(jobId: string, patch: Partial<BackgroundJob>): void {
  receiptMatchJobSlot.update(jobId, patch);
}

export function subscribeReceiptMatchJob(listener: JobListener): () => void {
  return receiptMatchJobSlot.subscribe(listener);
}

export function dismissReceiptMatchJob(): void {
  receiptMatchJobSlot.dismiss();
}

export function currentReceiptMatchJob(): BackgroundJob | null {
  return receiptMatchJobSlot.current();
}
