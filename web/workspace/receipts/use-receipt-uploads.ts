import { useCallback, useEffect, useState } from "react";
import { endSentence } from "../../base/sentence";
import { afterNextFrame } from "../../base/tasks";
import { receiptInboxAction, receiptUploadAction, startReceiptUploadJob } from "../../extraction/receipt-upload-job";
import { getRepository, isDesktopApp } from "../../files/file-repository";
import { monthName } from "../../store/businesses";
import type { ReceiptInboxFile } from "../../store/types";
import { clearAssignmentSuggestions } from "../shared/assignment-suggestions";
import { useWorkspace } from "../shared/workspace-context";
import {
  askBatchConsent,
  isMarkupFile,
  isPdfOrImageFile,
  markupFileRefusedMessage,
  receiptFileRefusedMessage,
} from "../../reading/receipt-files";
import { buildExtractedReceipt, buildUnreadableReceipt } from "../../reading/receipt-builders";
import { readReceiptFile } from "../../reading/receipt-reading";
import { errorText } from "../../base/error-text";

// The upload of receipts into the month's folder and the month's inbox folder: its files, its
// status line, the check for new files and reading them in the background.

/** The files that may be stored as receipts, and the refusal of each other one. */
export async function withoutMarkupFiles(picked: readonly File[]): Promise<{ files: File[]; refusals: string[] }> {
  const markup = await Promise.all(picked.map((file) => isMarkupFile(file)));
  return {
    files: picked.filter((_file, index) => !markup[index]),
    refusals: picked
      .filter((_file, index) => markup[index])
      .map((file) =>
        isPdfOrImageFile(file) ? markupFileRefusedMessage(file.name) : receiptFileRefusedMessage(file.name),
      ),
  };
}

export function inboxFileKey(file: {
  name?: string;
  fileName?: string;
  size: number;
  lastModified?: number;
  modifiedAt?: string;
}): string {
  const modified = file.lastModified ?? Number(file.modifiedAt);
  return `${file.name ?? file.fileName}|${file.size}|${modified}`;
}

/**
 * The listed entry of each file read from the inbox, by the file's key. The key is taken from the
 * read file, whose time may differ from the listed one (a listed time of 0 or none becomes now).
 */
export function inboxEntriesByKey<T>(entries: readonly T[], files: readonly File[]): Map<string, T> {
  return new Map(files.map((file, index) => [inboxFileKey(file), entries[index]] as const));
}

export function useReceiptUploads() {
  const ws = useWorkspace();
  const { scope } = ws;
  const period = scope.activePeriod;
  const context = scope.receiptFolderContext;
  const [inboxFiles, setInboxFiles] = useState<ReceiptInboxFile[]>([]);
  const [inboxStatus, setInboxStatus] = useState("Eingangsordner noch nicht geprüft.");
  const [checking, setChecking] = useState(false);
  const [preparing, setPreparing] = useState<string | null>(null);

  const knownFingerprints = useCallback(() => {
    const prints = new Set<string>();
    for (const receipt of ws.currentDocument().receipts ?? []) {
      const print =
        receipt.attachmentFingerprint ||
        (receipt.attachmentId ? ws.storedFiles[receipt.attachmentId]?.fingerprint : "");
      if (print) prints.add(print);
    }
    return [...prints];
  }, [ws]);

  const inboxLabel = `${monthName(period.month)} ${period.year} · ${scope.activeBusiness.name}`;
  const scanReceiptInbox = useCallback(
    async (quiet: boolean) => {
      if (!isDesktopApp()) {
        setInboxFiles([]);
        if (!quiet) setInboxStatus("Der Beleg-Eingangsordner ist nur in der Desktop-App verfügbar.");
        return;
      }
      setChecking(true);
      try {
        const files = await getRepository().listReceiptInboxFiles(context, {
          activeReceiptFingerprints: knownFingerprints(),
        });
        setInboxFiles(files);
        setInboxStatus(
          files.length > 0
            ? `${files.length} neue Datei(en) im Eingangsordner für ${inboxLabel} gefunden.`
            : `Keine neuen Dateien im Eingangsordner für ${endSentence(inboxLabel)}`,
        );
      } catch (error) {
        setInboxFiles([]);
        setInboxStatus(errorText(error, "Beleg-Eingangsordner konnte nicht geprüft werden."));
      } finally {
        setChecking(false);
      }
    },
    [context, inboxLabel, knownFingerprints],
  );

  // After the view's first frame: the scan sends the fingerprints of every stored receipt.
  useEffect(() => {
    if (ws.loaded && !scope.combined) return afterNextFrame(() => void scanReceiptInbox(true));
    // Rescan when business or month changes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [ws.loaded, scope.combined, context.businessId, context.year, context.month]);

  const receiptCallbacks = (consent: boolean) => ({
    extractReceipt: async (file: File, attachmentId: string, stored?: { fingerprint?: string | null }) => {
      const read = await readReceiptFile(file, consent, { receiptRates: ws.scope.receiptRates });
      const activePeriod = ws.scope.activePeriod;
      const receipt = buildExtractedReceipt(
        file,
        read.extracted,
        activePeriod,
        attachmentId,
        stored?.fingerprint ?? "",
        Date.now(),
        ws.scope.receiptRates,
      );
      // What does not add up, and what the reading doubts, is named in the batch's message as well as on the receipt.
      const named = [...read.warnings, ...(receipt.doubts ?? []), receipt.note].filter(Boolean);
      return { receipt, warnings: [...new Set(named)] };
    },
    createUnreadableReceipt: (
      file: File,
      attachmentId: string,
      stored?: { fingerprint?: string | null },
      reason?: string,
    ) => buildUnreadableReceipt(file, ws.scope.activePeriod, attachmentId, stored?.fingerprint ?? "", reason),
  });

  const uploadReceipts = async (picked: File[]) => {
    if (picked.length === 0 || !ws.ensureChangeAllowed(receiptUploadAction)) return;
    if (ws.uploadJob.busy) {
      ws.setStatusLine(
        "receiptBatchStatus",
        "Es läuft bereits ein Beleg-Upload. Du kannst währenddessen weiterarbeiten.",
      );
      return;
    }
    // SVG and HTML files could run as a page when opened, also when named like a photo: they are never stored.
    const { files, refusals } = await withoutMarkupFiles(picked);
    const refusal = refusals.join(" ");
    if (files.length === 0) return void ws.setStatusLine("receiptBatchStatus", refusal);
    const consent = files.some(isPdfOrImageFile) ? askBatchConsent(files.length) : false;
    clearAssignmentSuggestions();
    ws.setStatusLine(
      "receiptBatchStatus",
      [`${files.length} Beleg(e) werden gelesen und im Monatsordner gespeichert.`, refusal].filter(Boolean).join(" "),
    );
    setPreparing("Upload läuft im Hintergrund. Du kannst in der App weiterarbeiten.");
    void startReceiptUploadJob(files, {
      dataStorageKey: ws.storageKey,
      currentData: ws.currentDocument(),
      receiptFolderContext: context,
      refusals,
      ...receiptCallbacks(consent),
    }).finally(() => setPreparing(null));
  };

  const readInboxReceipts = async () => {
    if (inboxFiles.length === 0) return void scanReceiptInbox(false);
    if (!ws.ensureChangeAllowed(receiptInboxAction)) return;
    if (ws.uploadJob.busy) {
      ws.setStatusLine(
        "receiptBatchStatus",
        "Es läuft bereits ein Beleg-Upload. Du kannst währenddessen weiterarbeiten.",
      );
      return;
    }
    const consent = askBatchConsent(inboxFiles.length);
    clearAssignmentSuggestions();
    ws.setStatusLine("receiptBatchStatus", `${inboxFiles.length} Datei(en) aus dem Eingangsordner werden vorbereitet.`);
    setPreparing("Dateien werden aus dem Eingangsordner gelesen.");
    const repository = getRepository();
    let files: File[];
    try {
      files = await Promise.all(inboxFiles.map((entry) => repository.readReceiptInboxFile(entry)));
    } catch (error) {
      setPreparing(null);
      ws.setStatusLine(
        "receiptBatchStatus",
        errorText(error, "Belege aus dem Eingangsordner konnten nicht vorbereitet werden."),
      );
      // A listed file may have left the folder since: the list shows it as it is now.
      void scanReceiptInbox(true);
      return;
    }
    const entries = inboxEntriesByKey(inboxFiles, files);
    const prints = knownFingerprints();
    // Markup stays in the inbox folder, named in the batch's message.
    const checked = await withoutMarkupFiles(files);
    if (checked.files.length === 0) {
      setPreparing(null);
      ws.setStatusLine("receiptBatchStatus", checked.refusals.join(" "));
      return;
    }
    try {
      await startReceiptUploadJob(checked.files, {
        action: receiptInboxAction,
        refusals: checked.refusals,
        dataStorageKey: ws.storageKey,
        currentData: ws.currentDocument(),
        receiptFolderContext: context,
        storeOriginalFile: async (file) => {
          const entry = entries.get(inboxFileKey(file));
          if (!entry) throw new Error("Beleg-Quelle im Eingangsordner wurde nicht gefunden.");
          return repository.claimReceiptInboxFile(entry, context, { activeReceiptFingerprints: prints });
        },
        finalizeOriginalFile: async (_file, attachmentId, state) => {
          if (attachmentId) await repository.moveFileToReceiptFolder(attachmentId, state, context);
        },
        ...receiptCallbacks(consent),
      });
    } finally {
      setPreparing(null);
      void scanReceiptInbox(true);
    }
  };

  const showReceiptInboxFolder = async () => {
    if (!isDesktopApp()) return setInboxStatus("Der Beleg-Eingangsordner ist nur in der Desktop-App verfügbar.");
    try {
      const path = await getRepository().openReceiptInboxFolder(context);
      setInboxStatus(path ? `Eingangsordner geöffnet: ${path}` : "Eingangsordner konnte nicht geöffnet werden.");
      void scanReceiptInbox(true);
    } catch (error) {
      setInboxStatus(errorText(error, "Eingangsordner konnte nicht geöffnet werden."));
    }
  };

  return {
    inboxFiles,
    inboxStatus,
    checking,
    preparing,
    inboxLabel,
    scanReceiptInbox,
    uploadReceipts,
    readInboxReceipts,
    showReceiptInboxFolder,
  };
}

export type ReceiptUploads = ReturnType<typeof useReceiptUploads>;
