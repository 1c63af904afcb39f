// Builds the print folder in a worker, so the window keeps drawing while a busy month's folder is
// composed and saved; where no worker can be started (or it cannot load) the folder is built in
// the page, as before. The page answers the worker's asks for stored files and PDF page texts.

import { buildPrintFolder, pageLoadFileBytes, pagePdfPageTexts, pagePrintFolderServices } from "./print-folder";
import type { PdfPageTexts, PrintFolderInput } from "./print-folder-plan";
import type { LocalVaultFile } from "../../store/types";
import { failureMessage } from "./print-folder-originals";
import type { BankTransaction, Receipt } from "../../accounting/records";

/**
 * The input goes in pieces: first everything but the bookings and receipts, then these in slices
 * (copying ten thousand bookings at once holds the window for a long moment), then "build".
 */
export type WorkerStart =
  | { kind: "start"; input: PrintFolderInput }
  | { kind: "records"; bankTransactions: BankTransaction[]; receipts: Receipt[] }
  | { kind: "build" };
export type WorkerAsk = { id: number } & (
  { kind: "file"; file: LocalVaultFile } | { kind: "texts"; bytes: Uint8Array }
);
export interface PageAnswer {
  kind: "answer";
  id: number;
  value?: Uint8Array | PdfPageTexts;
  error?: string;
}
type WorkerMessage = WorkerAsk | { kind: "done"; bytes: Uint8Array } | { kind: "failed"; message: string };

/**
 * The part of the input the folder reads: the invoices of the scope's bookings with their
 * customers and the stored files the scope's records name. Less to copy into the worker; the
 * folder is the same, as it looks up nothing else.
 */
export function folderInputForWorker(input: PrintFolderInput): PrintFolderInput {
  const invoiceIds = new Set<string>();
  const fileIds = new Set<string>();
  for (const booking of input.bankTransactions) {
    if (booking.linkedInvoiceId) invoiceIds.add(booking.linkedInvoiceId);
    if (booking.statementAttachmentId) fileIds.add(booking.statementAttachmentId);
    if (booking.incomeDocumentAttachmentId) fileIds.add(booking.incomeDocumentAttachmentId);
  }
  for (const receipt of input.receipts) if (receipt.attachmentId) fileIds.add(receipt.attachmentId);
  const invoices = (input.invoicingData?.invoices ?? []).filter((invoice) => invoiceIds.has(invoice.id));
  const customerIds = new Set(invoices.map((invoice) => invoice.customerId));
  const storedFiles: Record<string, LocalVaultFile> = {};
  for (const id of fileIds) if (Object.hasOwn(input.storedFiles, id)) storedFiles[id] = input.storedFiles[id];
  return {
    ...input,
    invoicingData: {
      invoices,
      customers: (input.invoicingData?.customers ?? []).filter((customer) => customerIds.has(customer.id)),
    },
    storedFiles,
  };
}

async function buildInPage(input: PrintFolderInput): Promise<Uint8Array> {
  return buildPrintFolder(input, await pagePrintFolderServices());
}

export function buildPrintFolderOffWindow(input: PrintFolderInput): Promise<Uint8Array> {
  if (typeof Worker === "undefined") return buildInPage(input);
  return new Promise<Uint8Array>((resolve, reject) => {
    let worker: Worker;
    try {
      worker = new Worker(new URL("./print-folder-worker.ts", import.meta.url), { type: "module" });
    } catch {
      resolve(buildInPage(input));
      return;
    }
    let settled = false;
    const settle = (outcome: () => void) => {
      if (settled) return;
      settled = true;
      worker.terminate();
      outcome();
    };
    // A worker that cannot load or dies gives way to the page, which builds the same folder.
    const inPage = () => settle(() => resolve(buildInPage(input)));
    const answer = async (ask: WorkerAsk) => {
      try {
        if (ask.kind === "file") {
          const bytes = await pageLoadFileBytes(ask.file);
          worker.postMessage({ kind: "answer", id: ask.id, value: bytes } satisfies PageAnswer, [bytes.buffer]);
        } else {
          const value = await pagePdfPageTexts(ask.bytes);
          worker.postMessage({ kind: "answer", id: ask.id, value } satisfies PageAnswer);
        }
      } catch (error) {
        worker.postMessage({ kind: "answer", id: ask.id, error: failureMessage(error) } satisfies PageAnswer);
      }
    };
    worker.onmessage = (event: MessageEvent<WorkerMessage>) => {
      const message = event.data;
      if (message.kind === "done") settle(() => resolve(message.bytes));
      else if (message.kind === "failed") settle(() => reject(new Error(message.message)));
      else void answer(message);
    };
    worker.onerror = (event) => {
      event.preventDefault();
      inPage();
    };
    worker.onmessageerror = inPage;
    void hand(worker, folderInputForWorker(input), () => settled).catch(() => {
      // Data the worker cannot be given (not cloneable): the page builds it.
      inPage();
    });
  });
}

const recordsPerMessage = 100;

/**
 * After the window's next frame (or 50 ms where it draws none, e.g. hidden): a run of tasks alone
 * would let the copies follow one another with no frame between them.
 */
function nextFrame(): Promise<void> {
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, 50);
    if (typeof requestAnimationFrame !== "function") return;
    requestAnimationFrame(() => {
      clearTimeout(timer);
      setTimeout(resolve, 0);
    });
  });
}

async function hand(worker: Worker, input: PrintFolderInput, stopped: () => boolean) {
  const { bankTransactions, receipts } = input;
  const post = (message: WorkerStart) => worker.postMessage(message);
  post({ kind: "start", input: { ...input, bankTransactions: [], receipts: [] } });
  let sliceStarted = performance.now();
  for (let at = 0; at < Math.max(bankTransactions.length, receipts.length); at += recordsPerMessage) {
    if (performance.now() - sliceStarted > 8) {
      await nextFrame();
      if (stopped()) return;
      sliceStarted = performance.now();
    }
    post({
      kind: "records",
      bankTransactions: bankTransactions.slice(at, at + recordsPerMessage),
      receipts: receipts.slice(at, at + recordsPerMessage),
    });
  }
  post({ kind: "build" });
}
