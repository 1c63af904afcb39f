import { receiptUploadDataChangedEvent, type WrittenDocument } from "../accounting/window-events";
import { findDuplicateReceipt } from "../accounting/duplicates";
import type { Receipt } from "../accounting/records";
import { getRepository } from "../files/file-repository";
import { createJobId, type BackgroundJob, type JobListener } from "../store/background-job";
import { jobIdPrefixes, receiptUploadJobSlot } from "../store/job-slots";
import { defaultDataStorageKey } from "../store/data-store";
import { changesPersisted } from "../store/snapshot-mirror";
import type { LocalVaultFile, ReceiptFolderContext, WorkspaceData } from "../store/types";
import { errorText } from "../base/error-text";
import {
  pageJobEnvironment,
  readJobDocument,
  writeJobDocument,
  type ImportJobEnvironment,
} from "./import-job-environment";

// Stores a batch of receipt files, reads each and adds one receipt per file to the data
// document, in the background. The document is read anew right before every write, so changes
// made in the views meanwhile survive and a file given twice is caught as a duplicate.

export const receiptUploadNoDataMessage = "Lokale App-Daten konnten für den Beleg-Upload nicht geladen werden.";
const incompleteUploadMessage = "Belege konnten nicht vollständig hochgeladen werden.";
const unreadableFileNote = "konnte nicht sicher gelesen werden.";

export type ReceiptFileState = "processed" | "error";

export interface ReceiptUploadJobOptions {
  dataStorageKey?: string;
  currentData?: WorkspaceData;
  receiptFolderContext?: ReceiptFolderContext | null;
  storeOriginalFile?: (file: File) => Promise<LocalVaultFile | null | undefined> | LocalVaultFile | null | undefined;
  extractReceipt: (
    file: File,
    attachmentId: string,
    storedFile: LocalVaultFile | undefined,
  ) => Promise<{ receipt: Receipt; warnings?: string[] }> | { receipt: Receipt; warnings?: string[] };
  /** `reason` is the reading's failure message, for the receipt's note. */
  createUnreadableReceipt: (
    file: File,
    attachmentId: string,
    storedFile: LocalVaultFile | undefined,
    reason: string,
  ) => Promise<Receipt> | Receipt;
  finalizeOriginalFile?: (file: File, attachmentId: string, state: ReceiptFileState) => Promise<unknown> | unknown;
  /** Why files of the batch were refused before it started; kept in the final message. */
  refusals?: readonly string[];
}

export interface ReceiptUploadEnvironment extends ImportJobEnvironment {
  saveFile(file: File, kind: string, context?: ReceiptFolderContext | null): Promise<LocalVaultFile>;
  /** False when the document's changes could not be written to the desktop's storage. */
  changesPersisted(): Promise<boolean>;
}

const pageEnvironment: ReceiptUploadEnvironment = {
  ...pageJobEnvironment,
  saveFile: (file, kind, context) => getRepository().saveFile(file, kind, context),
  changesPersisted: () => changesPersisted(),
};

export const receiptNotPersistedMessage =
  "Der Beleg konnte nicht dauerhaft gespeichert werden; die Datei bleibt im Eingangsordner. Bitte Speicherplatz prüfen und erneut auslesen.";

/**
 * The document as one batch reads and writes it: parsed once, and again only when another
 * writer (the workspace, another job) has stored a different text since the batch's last write.
 */
interface BatchDocument {
  read(): WorkspaceData | undefined;
  /** Answers what was written, for the workspace to take over; undefined after a merge. */
  write(data: WorkspaceData): WrittenDocument | undefined;
}

function batchDocument(
  env: ReceiptUploadEnvironment,
  key: string,
  currentData: WorkspaceData | undefined,
): BatchDocument {
  let written: { text: string; data: WorkspaceData } | null = null;
  return {
    read() {
      const text = env.storage()?.getItem(key) ?? null;
      if (written && text === written.text) return written.data;
      written = null;
      return readJobDocument(env, key, currentData);
    },
    write(data) {
      const stored = writeJobDocument(env, key, data);
      // After a merge the stored text holds another writer's changes too: the next read parses it.
      written = stored ? { text: stored.text, data } : null;
      return stored;
    },
  };
}

/** Takes a receipt out of the document again, so the document matches what was saved. */
function withdrawReceipt(env: ReceiptUploadEnvironment, document: BatchDocument, receiptId: string): void {
  const data = document.read();
  if (!data || !Array.isArray(data.receipts)) return;
  const written = document.write({ ...data, receipts: data.receipts.filter((entry) => entry.id !== receiptId) });
  env.dispatch(receiptUploadDataChangedEvent, { receiptId, periodId: data.activePeriodId, written });
}

export function currentReceiptUploadJob(): BackgroundJob | null {
  return receiptUploadJobSlot.current();
}

export function subscribeReceiptUploadJob(listener: JobListener): () => void {
  return receiptUploadJobSlot.subscribe(listener);
}

export function dismissReceiptUploadJob(): void {
  receiptUploadJobSlot.dismiss();
}

/** Adds the receipt unless it duplicates a stored one; read, check and write run without a pause. */
function addReceipt(env: ReceiptUploadEnvironment, document: BatchDocument, receipt: Receipt): boolean {
  const data = document.read();
  if (!data) throw new Error(receiptUploadNoDataMessage);
  const stored = Array.isArray(data.receipts) ? data.receipts : [];
  if (findDuplicateReceipt(receipt, stored, { periodId: receipt.periodId })) return false;
  const written = document.write({ ...data, receipts: [receipt, ...stored] });
  env.dispatch(receiptUploadDataChangedEvent, { receiptId: receipt.id, periodId: receipt.periodId, written });
  return true;
}

function firstDistinct(warnings: readonly string[], count: number): string[] {
  const chosen: string[] = [];
  for (const warning of warnings) {
    const text = String(warning ?? "").trim();
    if (text && !chosen.includes(text)) chosen.push(text);
    if (chosen.length === count) break;
  }
  return chosen;
}

export async function startReceiptUploadJob(
  files: Iterable<File | null | undefined> | ArrayLike<File | null | undefined> | null | undefined,
  options: ReceiptUploadJobOptions,
  environment: Partial<ReceiptUploadEnvironment> = {},
): Promise<void> {
  const env: ReceiptUploadEnvironment = { ...pageEnvironment, ...environment };
  const list = Array.from(files ?? []).filter((file): file is File => Boolean(file));
  if (list.length === 0 || receiptUploadJobSlot.isBusy()) return;

  const n = list.length;
  const key = options.dataStorageKey ?? defaultDataStorageKey;
  const startedAt = Date.now();
  const job: BackgroundJob = {
    id: createJobId(jobIdPrefixes.receiptUpload, startedAt),
    status: "accepted",
    acceptedAt: new Date(startedAt).toISOString(),
    message: `${n} Beleg(e) wurden angenommen. Du kannst währenddessen weiterarbeiten.`,
    step: "Beleg-Upload wird vorbereitet.",
    savedCount: 0,
    totalCount: n,
  };
  if (!receiptUploadJobSlot.startUnlessBusy(job)) return;
  const update = (patch: Partial<BackgroundJob>) => receiptUploadJobSlot.update(job.id, patch);

  update({
    status: "running",
    message: `${n} Beleg(e) werden gelesen und im Monatsordner gespeichert.`,
    step: "Originaldateien werden lokal gesichert.",
  });

  const storeOriginalFile =
    options.storeOriginalFile ??
    (async (file: File) => {
      try {
        return await env.saveFile(file, "receipt", options.receiptFolderContext ?? null);
      } catch (error) {
        console.warn("Originaldatei konnte nicht lokal gespeichert werden:", errorText(error));
        return undefined;
      }
    });

  // Named in every message, so a batch finished after a switch of business or month says where it went.
  const context = options.receiptFolderContext;
  const where = context ? `in ${context.businessName}, ${context.monthLabel} ${context.year}` : "im aktuellen Monat";
  const warnings: string[] = [];
  const document = batchDocument(env, key, options.currentData);
  let saved = 0;
  let unread = 0;
  try {
    for (let index = 0; index < n; index += 1) {
      const file = list[index];
      const i = index + 1;
      update({
        status: "running",
        step: `Datei ${i} von ${n}: ${file.name} wird gelesen...`,
        savedCount: i - 1,
        totalCount: n,
      });

      let storedFile: LocalVaultFile | undefined;
      let attachmentId = "";
      let receipt: Receipt;
      let state: ReceiptFileState = "processed";
      try {
        storedFile = (await storeOriginalFile(file)) ?? undefined;
        attachmentId = storedFile?.id ?? "";
        const read = await options.extractReceipt(file, attachmentId, storedFile);
        receipt = read.receipt;
        for (const warning of Array.isArray(read.warnings) ? read.warnings : []) {
          if (String(warning ?? "").trim()) warnings.push(`${file.name}: ${warning}`);
        }
      } catch (error) {
        state = "error";
        unread += 1;
        receipt = await options.createUnreadableReceipt(
          file,
          attachmentId,
          storedFile,
          errorText(error) || unreadableFileNote,
        );
        warnings.push(`${file.name}: ${errorText(error) || unreadableFileNote}`);
      }

      // The original leaves its inbox only once the document holding its receipt is written;
      // a failed write ends the job and the file stays where it was.
      const added = addReceipt(env, document, receipt);
      if (added) saved += 1;
      if (options.finalizeOriginalFile) {
        // The inbox file moves only once the desktop's storage holds its receipt.
        if (added && !(await env.changesPersisted())) {
          withdrawReceipt(env, document, receipt.id);
          throw new Error(receiptNotPersistedMessage);
        }
        await options.finalizeOriginalFile(file, attachmentId, state);
      }

      const skippedSoFar = Math.max(i - saved, 0);
      update({
        savedCount: saved,
        totalCount: n,
        message:
          skippedSoFar > 0
            ? `${saved} von ${n} Beleg(en) gespeichert. ${skippedSoFar} bereits vorhandene Beleg(e) übersprungen.`
            : `${saved} von ${n} Beleg(en) ${where} gespeichert.`,
      });
    }
  } catch (error) {
    const message = errorText(error) || incompleteUploadMessage;
    update({
      status: "failed",
      finishedAt: new Date().toISOString(),
      message,
      step: "Beleg-Upload nicht abgeschlossen.",
    });
    env.notify("Beleg-Upload nicht abgeschlossen", message);
    return;
  }

  const skipped = n - saved;
  const duplicateNote = skipped > 0 ? ` ${skipped} bereits vorhandene Beleg(e) wurden übersprungen.` : "";
  const notes = firstDistinct(warnings, 2);
  const refusals = (options.refusals ?? []).filter((text) => String(text ?? "").trim());
  const refusalNote = refusals.length > 0 ? ` Nicht angenommen: ${refusals.join(" ")}` : "";
  const closingNote =
    notes.length > 0 ? ` Hinweis: ${notes.join(" ")}` : unread > 0 ? "" : " Jetzt im Kontoauszug automatisch zuordnen.";
  // Every file unread: the batch gave nothing to book, which the banner must not show as success.
  const noneRead = unread >= n;
  const summary = noneRead
    ? `Keine der ${n} Datei(en) konnte ausgelesen werden; ${saved} offene Teilbeleg(e) ${where} angelegt, Werte bitte unter Bearbeiten erfassen.`
    : `${saved} Beleg(e) ${where} gespeichert${unread > 0 ? `, davon ${unread} nicht ausgelesen` : ""}.`;
  update({
    status: "done",
    finishedAt: new Date().toISOString(),
    message: `${summary}${duplicateNote}${refusalNote}${closingNote}`,
    step: "Beleg-Upload abgeschlossen.",
    savedCount: saved,
    totalCount: n,
    skippedDuplicateCount: skipped,
    warningCount: warnings.length,
    unreadCount: unread,
  });
  env.notify(
    noneRead ? "Belege nicht ausgelesen" : "Belege gespeichert",
    noneRead ? summary : `${saved} Beleg(e) wurden ${where} fertig verarbeitet.${duplicateNote}`,
  );
}
