import {
  listenWindowEvent,
  longJobEndedEvent,
  receiptUploadDataChangedEvent,
  windowClosingEvent,
  type WrittenDocument,
} from "../accounting/window-events";
import {
  duplicateCandidates,
  findDuplicateReceipt,
  holdReceiptOfOtherMonth,
  type DuplicateCandidates,
} from "../accounting/duplicates";
import { periodMonths } from "../store/businesses";
import type { Receipt } from "../accounting/records";
import { boundReceiptTexts } from "../accounting/text-bounds";
import { getRepository } from "../files/file-repository";
import { createJobId, type BackgroundJob, type JobListener } from "../store/background-job";
import { jobIdPrefixes, receiptUploadJobSlot } from "../store/job-slots";
import { defaultDataStorageKey } from "../store/data-store";
import { monthWriteRefusal } from "../store/month-lock";
import { changesPersisted } from "../store/snapshot-mirror";
import type { LocalVaultFile, ReceiptFolderContext, WorkspaceData } from "../store/types";
import { errorText, isStorageFull } from "../base/error-text";
import { measureSince } from "../base/step-marks";
import {
  pageJobEnvironment,
  readJobDocument,
  releaseJobDocument,
  writeJobDocument,
  type ImportJobEnvironment,
} from "./import-job-environment";

// Stores a batch of receipt files, reads each and adds one receipt per file to the data
// document, in the background. The receipts read are held and written together once a write is
// due (see receiptWriteSpacing), at the batch's end and when the window is about to close. The
// document is read anew right before every write, so changes made in the views meanwhile survive,
// and a file given twice is caught as a duplicate of a stored or a held receipt.

/** The changes a batch is, as the month guard names them: files picked, or the inbox read. */
export const receiptUploadAction = "Belege in den Monatsordner hochladen";
export const receiptInboxAction = "Neue Belege aus dem Eingangsordner auslesen";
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
  /** The change the batch is, as the month guard names it (`receiptUploadAction` unless told). */
  action?: string;
}

export interface ReceiptUploadEnvironment extends ImportJobEnvironment {
  saveFile(file: File, kind: string, context?: ReceiptFolderContext | null): Promise<LocalVaultFile>;
  /** False when the document's changes could not be written to the desktop's storage. */
  changesPersisted(): Promise<boolean>;
  /** Milliseconds of a steady clock. */
  now(): number;
  /** Runs the task once the window has drawn its next frame (at once where there is none). */
  afterFrame(task: () => void): void;
  /** Calls the flush right before the window closes or the page goes; answers the unsubscribe. */
  onClosing(flush: () => void): () => void;
}

function onPageClosing(flush: () => void): () => void {
  if (typeof window === "undefined" || typeof window.addEventListener !== "function") return () => undefined;
  const stopClosing = listenWindowEvent(windowClosingEvent, flush);
  window.addEventListener("pagehide", flush);
  return () => {
    stopClosing();
    window.removeEventListener("pagehide", flush);
  };
}

const pageEnvironment: ReceiptUploadEnvironment = {
  ...pageJobEnvironment,
  saveFile: (file, kind, context) => getRepository().saveFile(file, kind, context),
  changesPersisted: () => changesPersisted(),
  now: () => (typeof performance !== "undefined" ? performance.now() : Date.now()),
  afterFrame: (task) => {
    if (typeof requestAnimationFrame !== "function") task();
    else requestAnimationFrame(() => setTimeout(task, 0));
  },
  onClosing: onPageClosing,
};

/**
 * When held receipts are written: once the time since the last write reaches `factor` times what
 * that write took, up to the window's first frame after it, but not sooner than `minMs` after it;
 * a receipt is never held longer than `maxMs`. Each write stores the changed parts of the
 * document, which the views take over and draw and the desktop mirror saves, so writes of a large
 * document are spaced wider; what a killed window loses is at most the last two seconds of the
 * batch, as with the mirror's own saves (a closing window writes first).
 */
export const receiptWriteSpacing = { factor: 6, minMs: 1000, maxMs: 2000 } as const;

export const receiptNotPersistedMessage =
  "Der Beleg konnte nicht dauerhaft gespeichert werden; die Datei bleibt im Eingangsordner. Bitte Speicherplatz prüfen und erneut auslesen.";

/**
 * The document as one batch reads and writes it: parsed once, and again only when another
 * writer (the workspace, another job) has stored a different text since the batch's last read
 * or write.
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
  let known: { text: string; data: WorkspaceData } | null = null;
  return {
    read() {
      const text = env.storage()?.getItem(key) ?? null;
      if (known && text === known.text) return known.data;
      known = null;
      const data = readJobDocument(env, key, currentData);
      if (data && text !== null && env.storage()?.getItem(key) === text) known = { text, data };
      return data;
    },
    write(data) {
      const stored = writeJobDocument(env, key, data);
      // After a merge the stored text holds another writer's changes too: the next read parses it.
      known = stored ? { text: stored.text, data } : null;
      return stored;
    },
  };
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

interface Settlement {
  file: File;
  attachmentId: string;
  state: ReceiptFileState;
  /** The receipt added for the file; none for a duplicate. */
  receiptId?: string;
}

/**
 * The batch's receipts on their way into the document: held after the duplicate check, written
 * together, and, where the originals come from the inbox, persisted before their files move.
 */
class ReceiptWrites {
  /** Receipts checked and not yet written, oldest first. */
  private held: Receipt[] = [];
  /** Receipts written whose save to the desktop's storage is not confirmed yet. */
  private unconfirmed: string[] = [];
  /** Inbox files waiting for their receipts to be persisted, in the batch's order. */
  private settlements: Settlement[] = [];
  private lastWriteAt: number;
  private lastWriteCost = 0;
  private writeCount = 0;
  private index: { list: readonly Receipt[]; candidates: DuplicateCandidates } | null = null;
  /** The failure of a write, save or move: nothing more is written for the batch. */
  private failure: { error: unknown } | null = null;
  /** Writes what is held once it has waited the longest spacing, also while a file takes long. */
  private timer: ReturnType<typeof setTimeout> | null = null;
  /** Receipts the full storage refused, waiting for their unreadable receipts. */
  private refused: Receipt[] = [];
  /** The unreadable receipts made for refused ones: one refused again ends the batch. */
  private readonly replacements = new Set<string>();

  constructor(
    private readonly env: ReceiptUploadEnvironment,
    private readonly document: BatchDocument,
    private readonly finalize: ReceiptUploadJobOptions["finalizeOriginalFile"],
    private readonly action: string,
    /** The unreadable receipt of the file whose receipt the full storage refused. */
    private readonly unstorable: (receipt: Receipt) => Promise<Receipt>,
  ) {
    this.lastWriteAt = env.now();
  }

  /**
   * Holds the file's receipt unless it duplicates a stored or a held one (false then); the file
   * leaves the inbox once that receipt is persisted.
   */
  add(file: File, attachmentId: string, state: ReceiptFileState, receipt: Receipt): boolean {
    const data = this.document.read();
    if (!data) throw new Error(receiptUploadNoDataMessage);
    const stored = this.candidatesIn(Array.isArray(data.receipts) ? data.receipts : []).of(receipt);
    const check = { periodId: receipt.periodId };
    const duplicate = Boolean(
      findDuplicateReceipt(receipt, this.held, check) ?? findDuplicateReceipt(receipt, stored, check),
    );
    // The same invoice of another month is kept, but waits uncounted for the user's decision.
    if (!duplicate)
      this.held.push(
        holdReceiptOfOtherMonth(receipt, [...stored, ...this.held], { ...check, months: periodMonths }).receipt,
      );
    if (!duplicate && this.timer === null) {
      this.timer = setTimeout(() => this.writeNow(), receiptWriteSpacing.maxMs);
    }
    if (this.finalize)
      this.settlements.push({ file, attachmentId, state, receiptId: duplicate ? undefined : receipt.id });
    return !duplicate;
  }

  /** The stored receipts a check can find, indexed once per stored list rather than walked per file. */
  private candidatesIn(receipts: readonly Receipt[]): DuplicateCandidates {
    if (this.index?.list !== receipts) this.index = { list: receipts, candidates: duplicateCandidates(receipts) };
    return this.index.candidates;
  }

  due(): boolean {
    if (this.held.length === 0 && this.settlements.length === 0) return false;
    const { factor, minMs, maxMs } = receiptWriteSpacing;
    const wait = Math.min(maxMs, Math.max(minMs, factor * this.lastWriteCost));
    return this.env.now() - this.lastWriteAt >= wait;
  }

  /** Writes the held receipts into the document as it is stored now; throws what the storage throws. */
  write(): void {
    this.stopTimer();
    if (this.held.length === 0 || this.failure) return;
    const started = this.env.now();
    try {
      const data = this.document.read();
      if (!data) throw new Error(receiptUploadNoDataMessage);
      const stored = Array.isArray(data.receipts) ? data.receipts : [];
      const held = this.held;
      // A month locked, or of a business deleted, while the files were read takes none of them;
      // its inbox files stay.
      const refusal = monthWriteRefusal(
        data,
        held.map((receipt) => receipt.periodId),
        this.action,
      );
      if (refusal) throw new Error(refusal);
      this.held = [];
      try {
        // Newest first, as one write per receipt makes it.
        this.stored(held, this.document.write({ ...data, receipts: [...held].reverse().concat(stored) }));
      } catch (error) {
        if (!isStorageFull(error)) throw error;
        this.writeEach(held);
      }
      measureSince("zantor-job-write", started);
    } catch (error) {
      this.failure = { error };
      throw error;
    }
    this.lastWriteAt = this.env.now();
    this.lastWriteCost = this.lastWriteAt - started;
    // The views draw what was written next: the frame after it ends the write's cost.
    const count = (this.writeCount += 1);
    this.env.afterFrame(() => {
      if (count === this.writeCount) this.lastWriteCost = this.env.now() - started;
    });
  }

  private stored(receipts: readonly Receipt[], written: WrittenDocument | undefined): void {
    if (receipts.length === 0) return;
    if (this.finalize) this.unconfirmed.push(...receipts.map((receipt) => receipt.id));
    const last = receipts[receipts.length - 1];
    this.env.dispatch(receiptUploadDataChangedEvent, { receiptId: last.id, periodId: last.periodId, written });
  }

  /**
   * The storage is full: each receipt is written alone, oldest first, and one it cannot take
   * waits for its file's unreadable receipt. An unreadable receipt refused too ends the batch;
   * what was written before stays.
   */
  private writeEach(receipts: readonly Receipt[]): void {
    for (const receipt of receipts) {
      const data = this.document.read();
      if (!data) throw new Error(receiptUploadNoDataMessage);
      const stored = Array.isArray(data.receipts) ? data.receipts : [];
      try {
        this.stored([receipt], this.document.write({ ...data, receipts: [receipt, ...stored] }));
      } catch (error) {
        if (!isStorageFull(error) || this.replacements.has(receipt.id)) throw error;
        this.refused.push(receipt);
      }
    }
  }

  /** Puts each refused receipt's unreadable receipt in its place, for the next write. */
  private async replaceRefused(): Promise<void> {
    while (this.refused.length > 0 && !this.failure) {
      const receipt = this.refused.shift() as Receipt;
      let replacement: Receipt;
      try {
        replacement = await this.unstorable(receipt);
      } catch (error) {
        this.failure = { error };
        throw error;
      }
      this.replacements.add(replacement.id);
      this.held.push(replacement);
      const settlement = this.settlements.find((entry) => entry.receiptId === receipt.id);
      if (settlement) Object.assign(settlement, { state: "error", receiptId: replacement.id });
    }
  }

  /** A write outside the job's steps (timer, closing window); its failure ends the job at its next step. */
  writeNow(): void {
    try {
      this.write();
    } catch (error) {
      console.warn("Belege konnten nicht gespeichert werden:", errorText(error));
    }
  }

  get failed(): boolean {
    return this.failure !== null;
  }

  stopTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  /**
   * Writes what is held, then moves the waiting inbox files once the desktop's storage holds
   * their receipts. When it does not, the unconfirmed receipts are taken out of the document again
   * (so it matches what was saved) and the files stay in the inbox; after a failed move the
   * receipts of the files after it are taken out, so they are read again with their files.
   */
  async settle(): Promise<void> {
    this.write();
    if (this.refused.length > 0) {
      await this.replaceRefused();
      this.write();
    }
    if (this.failure) throw this.failure.error;
    if (!this.finalize) return;
    if (this.unconfirmed.length > 0) {
      if (!(await this.env.changesPersisted())) {
        this.failure = { error: new Error(receiptNotPersistedMessage) };
        this.withdraw(this.unconfirmed);
        throw new Error(receiptNotPersistedMessage);
      }
      this.unconfirmed = [];
    }
    while (this.settlements.length > 0) {
      const next = this.settlements[0];
      try {
        await this.finalize(next.file, next.attachmentId, next.state);
      } catch (error) {
        this.failure = { error };
        this.withdraw(this.settlements.slice(1).map((entry) => entry.receiptId ?? ""));
        throw error;
      }
      this.settlements.shift();
    }
    this.lastWriteAt = this.env.now();
  }

  private withdraw(receiptIds: readonly string[]): void {
    const ids = new Set(receiptIds.filter(Boolean));
    if (ids.size === 0) return;
    const data = this.document.read();
    if (!data || !Array.isArray(data.receipts)) return;
    const written = this.document.write({ ...data, receipts: data.receipts.filter((entry) => !ids.has(entry.id)) });
    const receiptId = [...ids][ids.size - 1];
    this.env.dispatch(receiptUploadDataChangedEvent, { receiptId, periodId: data.activePeriodId, written });
  }
}

/** The stored form of one receipt longer than this is not stored (its texts are held far below it). */
export const maxStoredReceiptLength = 200_000;
export const receiptTooLargeReason = "Die gelesenen Werte sind zu umfangreich zum Speichern";
/** Why a receipt the full storage refused was stored unread. */
export const receiptStorageFullReason =
  "Der Speicherplatz des Programms ist voll: Die gelesenen Werte konnten nicht gespeichert werden";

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
  try {
    await runReceiptUpload(job, list, key, options, env);
  } finally {
    env.dispatch(longJobEndedEvent, { job: "receipt-upload" });
  }
}

async function runReceiptUpload(
  job: BackgroundJob,
  list: File[],
  key: string,
  options: ReceiptUploadJobOptions,
  env: ReceiptUploadEnvironment,
): Promise<void> {
  const n = list.length;
  const update = (patch: Partial<BackgroundJob>) => receiptUploadJobSlot.update(job.id, patch);

  update({
    status: "running",
    message: `${n} Beleg(e) werden gelesen und im Monatsordner gespeichert.`,
    step: "Originaldateien werden lokal gesichert.",
  });

  // The originals that could not be stored, with the cause: their receipts and the batch's message say so.
  const unstored = new Map<File, string>();
  const storeOriginalFile =
    options.storeOriginalFile ??
    (async (file: File) => {
      try {
        return await env.saveFile(file, "receipt", options.receiptFolderContext ?? null);
      } catch (error) {
        console.warn("Originaldatei konnte nicht lokal gespeichert werden:", errorText(error));
        unstored.set(file, errorText(error) || "unbekannter Fehler");
        return undefined;
      }
    });
  const withOriginalNote = (file: File, receipt: Receipt): Receipt => {
    const cause = unstored.get(file);
    if (cause === undefined) return receipt;
    const claim = `Originaldatei konnte nicht gespeichert werden: ${cause.replace(/[.\s]+$/, "")}.`;
    const notes = String(receipt.note ?? "");
    return {
      ...receipt,
      note: notes.includes("Originaldatei wurde gespeichert.")
        ? notes.replace("Originaldatei wurde gespeichert.", claim)
        : notes.includes("Originaldatei wurde gespeichert")
          ? notes.replace("Originaldatei wurde gespeichert", claim.slice(0, -1))
          : `${notes}${notes ? " " : ""}${claim}`.trim(),
    };
  };

  // Named in every message, so a batch finished after a switch of business or month says where it went.
  const context = options.receiptFolderContext;
  const where = context ? `in ${context.businessName}, ${context.monthLabel} ${context.year}` : "im aktuellen Monat";
  const warnings: string[] = [];
  const flaggedIds: string[] = [];
  let saved = 0;
  let unread = 0;
  // The file of each receipt held, for the unreadable receipt of one the full storage refuses.
  const origins = new Map<string, { file: File; attachmentId: string; storedFile?: LocalVaultFile; read: boolean }>();
  const unstorable = async (refused: Receipt): Promise<Receipt> => {
    const origin = origins.get(refused.id);
    if (!origin) throw new Error(incompleteUploadMessage);
    const { file, attachmentId, storedFile } = origin;
    const receipt = boundReceiptTexts(
      withOriginalNote(
        file,
        await options.createUnreadableReceipt(file, attachmentId, storedFile, receiptStorageFullReason),
      ),
    );
    if (origin.read) unread += 1;
    warnings.push(`${file.name}: ${receiptStorageFullReason}`);
    const flagged = flaggedIds.indexOf(refused.id);
    if (flagged >= 0) flaggedIds.splice(flagged, 1);
    flaggedIds.push(receipt.id);
    return receipt;
  };
  const writes = new ReceiptWrites(
    env,
    batchDocument(env, key, options.currentData),
    options.finalizeOriginalFile,
    options.action ?? receiptUploadAction,
    unstorable,
  );
  // A window closing mid-batch writes what is held first; the mirror's last save then takes it.
  const stopClosing = env.onClosing(() => writes.writeNow());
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

      const warnedBefore = warnings.length;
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
      receipt = boundReceiptTexts(withOriginalNote(file, receipt));
      if (JSON.stringify(receipt).length > maxStoredReceiptLength) {
        // Held to its bounds and still too large to store: its file stays as an unread receipt.
        state = "error";
        unread += 1;
        receipt = withOriginalNote(
          file,
          await options.createUnreadableReceipt(file, attachmentId, storedFile, receiptTooLargeReason),
        );
        warnings.push(`${file.name}: ${receiptTooLargeReason}`);
      }

      // The original leaves its inbox only once the document holding its receipt is written and
      // persisted; a failed write ends the job and the files not settled stay where they were.
      if (writes.add(file, attachmentId, state, receipt)) {
        saved += 1;
        if (warnings.length > warnedBefore) flaggedIds.push(receipt.id);
        origins.set(receipt.id, { file, attachmentId, storedFile, read: state === "processed" });
      }
      if (writes.due()) await writes.settle();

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
    await writes.settle();
  } catch (error) {
    // What the batch read before the failure is still written, as one write per file would have.
    if (!writes.failed) await writes.settle().catch(() => undefined);
    const message = errorText(error) || incompleteUploadMessage;
    update({
      status: "failed",
      finishedAt: new Date().toISOString(),
      message,
      step: "Beleg-Upload nicht abgeschlossen.",
    });
    env.notify("Beleg-Upload nicht abgeschlossen", message);
    return;
  } finally {
    stopClosing();
    writes.stopTimer();
    releaseJobDocument(key);
  }

  const skipped = n - saved;
  const duplicateNote = skipped > 0 ? ` ${skipped} bereits vorhandene Beleg(e) wurden übersprungen.` : "";
  const notes = firstDistinct(warnings, 2);
  const refusals = (options.refusals ?? []).filter((text) => String(text ?? "").trim());
  const refusalNote = refusals.length > 0 ? ` Nicht angenommen: ${refusals.join(" ")}` : "";
  const unstoredNames = [...unstored.entries()].map(
    ([file, cause]) => `${file.name} (${cause.replace(/[.\s]+$/, "")})`,
  );
  const unstoredNote =
    unstoredNames.length > 0 ? ` Originaldatei nicht gespeichert bei: ${unstoredNames.join(", ")}.` : "";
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
    message: `${summary}${duplicateNote}${unstoredNote}${refusalNote}${closingNote}`,
    step: "Beleg-Upload abgeschlossen.",
    savedCount: saved,
    totalCount: n,
    skippedDuplicateCount: skipped,
    warningCount: warnings.length,
    unreadCount: unread,
    flaggedIds,
  });
  env.notify(
    noneRead ? "Belege nicht ausgelesen" : "Belege gespeichert",
    noneRead ? summary : `${saved} Beleg(e) wurden ${where} fertig verarbeitet.${duplicateNote}`,
  );
}
