// The worker that builds the print folder (see print-folder-thread): the PDF's pages, its garbage
// and its final save stay off the window's thread. Stored files and PDF page texts come from the
// page, which asks for them; the answer is the folder's bytes, handed over without a copy.

import { writeRawInvoicePdf } from "../../documents/raw-pdf-writer";
import { buildPrintFolder, invoicePdfService } from "./print-folder";
import type { PdfPageTexts, PrintFolderInput } from "./print-folder-plan";
import type { LocalVaultFile } from "../../store/types";
import type { BankTransaction, Receipt } from "../../accounting/records";
import type { PageAnswer, WorkerAsk, WorkerStart } from "./print-folder-thread";
import { failureMessage } from "./print-folder-originals";

const waiting = new Map<number, { resolve: (value: never) => void; reject: (error: Error) => void }>();
let asked = 0;
let received: PrintFolderInput | undefined;

type Ask = { kind: "file"; file: LocalVaultFile } | { kind: "texts"; bytes: Uint8Array };

function ask<T>(message: Ask, transfer: Transferable[] = []): Promise<T> {
  asked += 1;
  const id = asked;
  return new Promise<T>((resolve, reject) => {
    waiting.set(id, { resolve: resolve as (value: never) => void, reject });
    self.postMessage({ ...message, id } as WorkerAsk, { transfer });
  });
}

async function build(input: PrintFolderInput) {
  try {
    const bytes = await buildPrintFolder(
      input,
      {
        loadFileBytes: (file: LocalVaultFile) => ask<Uint8Array>({ kind: "file", file }),
        // A copy goes: the folder reads the same bytes again when it adds the file's pages.
        pdfPageTexts: (bytes: Uint8Array) => ask<PdfPageTexts>({ kind: "texts", bytes }),
        invoicePdf: invoicePdfService(writeRawInvoicePdf),
      },
      { offWindow: true },
    );
    self.postMessage({ kind: "done", bytes }, { transfer: [bytes.buffer] });
  } catch (error) {
    self.postMessage({ kind: "failed", message: failureMessage(error) });
  }
}

self.onmessage = (event: MessageEvent<WorkerStart | PageAnswer>) => {
  const message = event.data;
  if (message.kind === "start") {
    received = { ...message.input, bankTransactions: [], receipts: [] };
    return;
  }
  if (message.kind === "records") {
    (received?.bankTransactions as BankTransaction[]).push(...message.bankTransactions);
    (received?.receipts as Receipt[]).push(...message.receipts);
    return;
  }
  if (message.kind === "build") {
    if (received) void build(received);
    return;
  }
  const entry = waiting.get(message.id);
  if (!entry) return;
  waiting.delete(message.id);
  if (message.error !== undefined) entry.reject(new Error(message.error));
  else entry.resolve(message.value as never);
};
