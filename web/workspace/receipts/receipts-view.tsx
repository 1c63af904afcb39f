import { CircleHelp, FileText } from "lucide-react";
import { useCallback, useEffect, useMemo, useState } from "react";
import { isFullyAllocated, openReceiptAmount, receiptsByTransaction, reconcileTransaction } from "../../accounting/allocation";
import { findDuplicateReceipt } from "../../accounting/duplicates";
import { formatDate } from "../../accounting/money";
import type { Receipt } from "../../accounting/records";
import { readXRechnung, rootElementName } from "../../documents/xrechnung-reader";
import { startReceiptUploadJob } from "../../extraction/receipt-upload-job";
import { useRowWindow } from "../../frame/row-window";
import { getRepository, isActiveContentType, isDesktopApp } from "../../files/file-repository";
import { monthName } from "../../store/businesses";
import type { ReceiptInboxFile } from "../../store/types";
import { fileSizeText } from "../shared/attachment-preview";
import { formatMoney } from "../shared/labels";
import { clearAssignmentSuggestions } from "../shared/assignment-suggestions";
import {
  bookReceiptManually,
  bucketCounts,
  deleteReceipt,
  filterReceipts,
  isWithoutBankBooking,
  receiptBucket,
  removeManualBooking,
  toggleReceiptPrivate,
  unassignReceiptBooking,
  type ReceiptBucket,
} from "./receipt-actions";
import { ManualBookingDialog, ReceiptPreviewDrawer, storedFileOf } from "./receipt-drawers";
import { emptyReceiptForm, formFromReading, formFromReceipt, saveReceiptForm, type ReceiptForm } from "./receipt-editor";
import { ReceiptEditorDrawer } from "./receipt-editor-drawer";
import { cleanReceiptNote } from "../shared/receipt-note";
import {
  askBatchConsent,
  askReceiptConsent,
  buildEInvoiceReceipt,
  buildExtractedReceipt,
  buildUnreadableReceipt,
  duplicateReceiptMessage,
  isEInvoicePdf,
  unreadableEInvoiceReason,
  isPdfOrImageFile,
  readReceiptFile,
  receiptFileAccept,
  receiptFileRefusedMessage,
} from "./receipt-reading";
import { SearchScoreBadge } from "../shared/reconciliation-cells";
import { changeContext } from "../shared/record-changes";
import { MetricTile } from "../../ui/figure-cards";
import { pendingReceiptEditKey, startContextualTour } from "../shared/views";
import { useWorkspace } from "../shared/workspace-context";

// The receipts view "/belege": upload and reading, the inbox folder, key figures, filters,
// search, the table with its row actions, the editor, the preview and the manual booking.

const bucketLabels: Record<ReceiptBucket, string> = { open: "Offen", assigned: "Zugeordnet", manual: "Manuell gebucht", private: "Privat" };
const bucketTones: Record<ReceiptBucket, string> = {
  open: "bg-amber-100 text-amber-900",
  assigned: "bg-emerald-100 text-emerald-800",
  manual: "bg-sky-100 text-sky-800",
  private: "bg-slate-200 text-slate-600",
};

function errorText(error: unknown, fallback: string): string {
  return error instanceof Error && error.message ? error.message : fallback;
}

function sessionStore(): Storage | null {
  try {
    return typeof window !== "undefined" ? window.sessionStorage : null;
  } catch {
    return null;
  }
}

export function inboxFileKey(file: { name?: string; fileName?: string; size: number; lastModified?: number; modifiedAt?: string }): string {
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

function VatBadge({ receipt }: { receipt: Receipt }) {
  const badge = (tone: string, top: string, bottom?: string, title?: string) => (
    <span title={title} className={`inline-flex flex-col rounded-lg px-2 py-1 text-xs ${tone}`}>
      <span>{top}</span>
      {bottom ? <span>{bottom}</span> : null}
    </span>
  );
  if (!(Math.abs(receipt.grossAmount) > 0)) return badge("bg-rose-100 text-rose-800", "USt fehlt", "bitte prüfen");
  if (receipt.vatRate === "mixed") {
    const split = receipt.vatSplit;
    const sum = split ? (split.gross0 ?? 0) + (split.gross7 ?? 0) + (split.gross19 ?? 0) : 0;
    if (!split || !(sum > 0)) return badge("bg-amber-100 text-amber-900", "Mix", "Aufteilung offen");
    return badge(
      "bg-emerald-100 text-emerald-800",
      `Mix · ${formatMoney(receipt.vatAmount)} USt`,
      [
        split.gross0 || split.net0 ? `0 %: ${formatMoney(split.gross0 || split.net0)}` : "",
        split.gross7 ? `7 %: ${formatMoney(split.vat7)} USt` : "",
        split.gross19 ? `19 %: ${formatMoney(split.vat19)} USt` : "",
      ]
        .filter(Boolean)
        .join(" "),
      [
        `0 %: ${formatMoney(split.gross0 ?? 0)} brutto`,
        `7 %: ${formatMoney(split.gross7)} brutto, ${formatMoney(split.vat7)} USt`,
        `19 %: ${formatMoney(split.gross19)} brutto, ${formatMoney(split.vat19)} USt`,
      ].join(" · "),
    );
  }
  if (receipt.vatRate === 0 && receipt.vatAmount === 0 && receipt.status !== "not_deductible") return badge("bg-amber-100 text-amber-900", "0 %", "ohne USt");
  return badge("bg-emerald-100 text-emerald-800", `${receipt.vatRate} %`, `${formatMoney(receipt.vatAmount)} USt`);
}

export function ReceiptsView() {
  const ws = useWorkspace();
  const { scope, document, status } = ws;
  const receipts = scope.receipts;
  const period = scope.activePeriod;
  const context = scope.receiptFolderContext;
  const ctx = useCallback(() => changeContext(ws.scope.activeBusiness.id), [ws.scope.activeBusiness.id]);

  const [editorOpen, setEditorOpen] = useState(false);
  const [editingId, setEditingId] = useState("");
  const [form, setForm] = useState<ReceiptForm>(emptyReceiptForm);
  const [warnings, setWarnings] = useState<string[]>([]);
  const [busy, setBusy] = useState(false);
  const [previewId, setPreviewId] = useState("");
  const [manualId, setManualId] = useState("");
  const [manualMethod, setManualMethod] = useState("Barzahlung");
  const [manualNote, setManualNote] = useState("");
  const [inboxFiles, setInboxFiles] = useState<ReceiptInboxFile[]>([]);
  const [inboxStatus, setInboxStatus] = useState("Eingangsordner noch nicht geprüft.");
  const [checking, setChecking] = useState(false);
  const [preparing, setPreparing] = useState<string | null>(null);

  const setEditorStatus = (message: string) => ws.setStatusLine("receiptEditorStatus", message);
  const apply = (next: ReturnType<typeof deleteReceipt>) => {
    if (next) ws.commit(next);
  };

  const closeEditor = useCallback(() => {
    setEditingId("");
    setForm(emptyReceiptForm());
    setWarnings([]);
    ws.setStatusLine("receiptEditorStatus", "");
    setBusy(false);
    setEditorOpen(false);
  }, [ws]);

  const openReceiptEditor = useCallback(
    (id: string) => {
      const receipt = ws.currentDocument().receipts.find((entry) => entry.id === id);
      if (!receipt) return;
      setEditingId(id);
      setForm(formFromReceipt(receipt));
      setWarnings([]);
      ws.setStatusLine("receiptEditorStatus", "Beleg geladen. Werte korrigieren und danach speichern.");
      setEditorOpen(true);
      setTimeout(() => window.document.getElementById("beleg-formular")?.scrollIntoView({ behavior: "smooth", block: "start" }), 50);
    },
    [ws],
  );

  // A receipt to edit handed over from another view.
  useEffect(() => {
    if (!ws.loaded || editorOpen) return;
    const storage = sessionStore();
    const id = storage?.getItem(pendingReceiptEditKey);
    if (!id || !document.receipts.some((receipt) => receipt.id === id)) return;
    storage?.removeItem(pendingReceiptEditKey);
    openReceiptEditor(id);
  }, [ws.loaded, editorOpen, document.receipts, openReceiptEditor]);

  const knownFingerprints = useCallback(() => {
    const prints = new Set<string>();
    for (const receipt of ws.currentDocument().receipts ?? []) {
      const print = receipt.attachmentFingerprint || (receipt.attachmentId ? ws.storedFiles[receipt.attachmentId]?.fingerprint : "");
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
        const files = await getRepository().listReceiptInboxFiles(context, { activeReceiptFingerprints: knownFingerprints() });
        setInboxFiles(files);
        setInboxStatus(
          files.length > 0 ? `${files.length} neue Datei(en) im Eingangsordner für ${inboxLabel} gefunden.` : `Keine neuen Dateien im Eingangsordner für ${inboxLabel}.`,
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

  useEffect(() => {
    if (ws.loaded && !scope.combined) void scanReceiptInbox(true);
    // Rescan when business or month changes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [ws.loaded, scope.combined, context.businessId, context.year, context.month]);

  const receiptCallbacks = (consent: boolean) => ({
    extractReceipt: async (file: File, attachmentId: string, stored?: { fingerprint?: string | null }) => {
      const read = await readReceiptFile(file, consent, { receiptRates: ws.scope.receiptRates });
      const activePeriod = ws.scope.activePeriod;
      return { receipt: buildExtractedReceipt(file, read.extracted, activePeriod, attachmentId, stored?.fingerprint ?? ""), warnings: read.warnings };
    },
    createUnreadableReceipt: (file: File, attachmentId: string, stored?: { fingerprint?: string | null }, reason?: string) =>
      buildUnreadableReceipt(file, ws.scope.activePeriod, attachmentId, stored?.fingerprint ?? "", reason),
  });

  const uploadReceipts = (picked: File[]) => {
    if (picked.length === 0 || !ws.ensureChangeAllowed("Belege in den Monatsordner hochladen")) return;
    if (ws.uploadJob.busy) {
      ws.setStatusLine("receiptBatchStatus", "Es läuft bereits ein Beleg-Upload. Du kannst währenddessen weiterarbeiten.");
      return;
    }
    // SVG and HTML files could run as a page when opened: they are never stored.
    const refused = picked.filter(isActiveContentType);
    const files = picked.filter((file) => !refused.includes(file));
    const refusal = refused.map((file) => receiptFileRefusedMessage(file.name)).join(" ");
    if (files.length === 0) return void ws.setStatusLine("receiptBatchStatus", refusal);
    const consent = files.some(isPdfOrImageFile) ? askBatchConsent(files.length) : false;
    clearAssignmentSuggestions();
    ws.setStatusLine("receiptBatchStatus", [`${files.length} Beleg(e) werden gelesen und im Monatsordner gespeichert.`, refusal].filter(Boolean).join(" "));
    setPreparing("Upload läuft im Hintergrund. Du kannst in der App weiterarbeiten.");
    void startReceiptUploadJob(files, {
      dataStorageKey: ws.storageKey,
      currentData: ws.currentDocument(),
      receiptFolderContext: context,
      ...receiptCallbacks(consent),
    }).finally(() => setPreparing(null));
  };

  const readInboxReceipts = async () => {
    if (inboxFiles.length === 0) return void scanReceiptInbox(false);
    if (!ws.ensureChangeAllowed("Neue Belege aus dem Eingangsordner auslesen")) return;
    if (ws.uploadJob.busy) {
      ws.setStatusLine("receiptBatchStatus", "Es läuft bereits ein Beleg-Upload. Du kannst währenddessen weiterarbeiten.");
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
      ws.setStatusLine("receiptBatchStatus", errorText(error, "Belege aus dem Eingangsordner konnten nicht vorbereitet werden."));
      return;
    }
    const entries = inboxEntriesByKey(inboxFiles, files);
    const prints = knownFingerprints();
    try {
      await startReceiptUploadJob(files, {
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

  const addReadReceipt = (receipt: Receipt): string | null => {
    const current = ws.currentDocument();
    const finding = findDuplicateReceipt(receipt, current.receipts ?? [], { periodId: ws.scope.activePeriod.id });
    if (finding) return duplicateReceiptMessage(finding);
    ws.commit({ ...current, receipts: [receipt, ...(current.receipts ?? [])] });
    return null;
  };

  const importEInvoiceReceipt = async (file: File) => {
    if (!ws.ensureChangeAllowed("E-Rechnung als Beleg importieren")) return;
    const both = (message: string) => {
      ws.setStatusLine("receiptBatchStatus", message);
      ws.setStatusLine("receiptEditorStatus", message);
    };
    both(`E-Rechnung "${file.name}" wird gelesen...`);
    setBusy(true);
    setWarnings([]);
    try {
      const stored = await ws.saveWorkspaceFile(file, "receipt");
      const activePeriod = ws.scope.activePeriod;
      let receipt: Receipt;
      let message: string;
      let nextWarnings: string[];
      let filter: "open" | "all" = "open";
      if (isEInvoicePdf(file)) {
        receipt = buildUnreadableReceipt(file, activePeriod, stored?.id, stored?.fingerprint ?? "");
        message = "PDF-E-Rechnung wurde gespeichert. Eingebettete XML bitte aktuell separat hochladen oder den Beleg manuell prüfen.";
        nextWarnings = ["PDF-E-Rechnung gespeichert", "XML noch nicht automatisch aus PDF getrennt"];
      } else {
        const text = await file.text();
        const summary = readXRechnung(text);
        nextWarnings = summary.issues.map((issue) => issue.message);
        if (summary.format === "unknown") {
          const reason = unreadableEInvoiceReason(summary, rootElementName(text.trim()));
          receipt = buildUnreadableReceipt(file, activePeriod, stored?.id, stored?.fingerprint ?? "", reason);
          message = `E-Rechnung konnte nicht sicher gelesen werden. Datei wurde als offener Beleg gespeichert. Grund: ${reason}`;
        } else {
          const reading = buildEInvoiceReceipt(file, summary, activePeriod, ws.scope.receiptRates, stored?.id, stored?.fingerprint ?? "");
          receipt = reading.receipt;
          message = [
            `E-Rechnung "${file.name}" wurde als Beleg angelegt.`,
            reading.openReasons.length > 0 ? `Bleibt zur Prüfung offen: ${reading.openReasons.join(" ")}` : "",
            ...reading.hints,
          ]
            .filter(Boolean)
            .join(" ");
          nextWarnings = reading.openReasons;
          filter = "all";
        }
      }
      const duplicate = addReadReceipt(receipt);
      if (duplicate) {
        both(duplicate);
        setWarnings([duplicate]);
        return;
      }
      both(message);
      setWarnings(nextWarnings);
      ws.setReceiptSearch("");
      ws.setReceiptFilters({ filter, issue: "" });
    } catch (error) {
      const message = errorText(error, "E-Rechnung konnte nicht gelesen werden.");
      both(message);
      setWarnings([message]);
    } finally {
      setBusy(false);
    }
  };

  const readFileIntoEditor = async (file: File | null) => {
    if (!file) {
      setForm((current) => ({ ...current, fileName: "", attachmentId: "", attachmentFingerprint: "" }));
      setEditorStatus("");
      setWarnings([]);
      setBusy(false);
      return;
    }
    if (!ws.ensureChangeAllowed("Beleg erfassen")) return;
    if (isActiveContentType(file)) return void setEditorStatus(receiptFileRefusedMessage(file.name));
    setForm((current) => ({ ...current, fileName: file.name, attachmentId: "", attachmentFingerprint: "" }));
    setEditorStatus(`Dokument "${file.name}" wird gelesen und analysiert...`);
    setBusy(true);
    setWarnings([]);
    try {
      const stored = await ws.saveWorkspaceFile(file, "receipt");
      const fileFields = { fileName: file.name, attachmentId: stored?.id ?? "", attachmentFingerprint: stored?.fingerprint ?? "" };
      setForm((current) => ({ ...current, ...fileFields }));
      try {
        const read = await readReceiptFile(file, askReceiptConsent("Beleg", file), { receiptRates: ws.scope.receiptRates });
        setForm((current) => formFromReading(current, read.extracted, fileFields));
        setEditorStatus(`Per ${read.provider} vorbefüllt. Bitte prüfen.`);
        setWarnings(read.warnings);
      } catch (error) {
        const reason = errorText(error, "");
        const receipt = buildUnreadableReceipt(file, ws.scope.activePeriod, fileFields.attachmentId, fileFields.attachmentFingerprint, reason);
        const duplicate = addReadReceipt(receipt);
        if (duplicate) {
          setEditorStatus(duplicate);
          ws.setStatusLine("receiptBatchStatus", duplicate);
          setWarnings([duplicate]);
          return;
        }
        closeEditor();
        ws.setReceiptSearch("");
        const message = `Beleg "${file.name}" wurde als offener Teilbeleg gespeichert. Werte bitte unter Bearbeiten ergänzen.${reason ? ` Grund: ${reason}` : ""}`;
        ws.setStatusLine("receiptEditorStatus", message);
        ws.setStatusLine("receiptBatchStatus", message);
        setWarnings(["Nicht lesbar", "Teilbeleg angelegt"]);
      }
    } finally {
      setBusy(false);
    }
  };

  const saveReceiptFromEditor = () => {
    if (!ws.ensureChangeAllowed(editingId ? "Beleg bearbeiten" : "Beleg speichern")) return;
    const result = saveReceiptForm(ws.currentDocument(), form, editingId, ws.scope.activePeriod.id, ctx());
    if ("error" in result) {
      setEditorStatus(result.error);
      setWarnings([result.warning]);
      return;
    }
    ws.commit(result.document);
    setEditingId("");
    setForm(emptyReceiptForm());
    setWarnings([]);
    setBusy(false);
    setEditorOpen(false);
  };

  const rowAction = (action: string, run: () => void) => {
    if (ws.ensureChangeAllowed(action)) run();
  };
  const onDelete = (id: string) =>
    rowAction("Beleg löschen", () => {
      apply(deleteReceipt(ws.currentDocument(), id, ctx()));
      if (editingId === id) closeEditor();
    });
  const onUnassign = (receiptId: string, bookingId: string) =>
    rowAction("Bankzuordnung vom Beleg lösen", () => {
      apply(unassignReceiptBooking(ws.currentDocument(), receiptId, bookingId, ctx()));
      if (form.bankTransactionId === bookingId) setForm((current) => ({ ...current, bankTransactionId: "" }));
      ws.setStatusLine("receiptEditorStatus", "Bankzuordnung gelöst. Der Beleg bleibt erhalten und kann neu zugeordnet werden.");
    });

  const counts = bucketCounts(receipts);
  const rows = useMemo(() => filterReceipts(receipts, ws.receiptFilters, ws.receiptSearch), [receipts, ws.receiptFilters, ws.receiptSearch]);
  const rowWindow = useRowWindow(rows.length);
  const paidBy = useMemo(() => receiptsByTransaction(receipts), [receipts]);
  const searching = ws.receiptSearch.trim() !== "";
  const withoutBank = receipts.filter(isWithoutBankBooking).length;
  const assigned = receipts.filter((receipt) => receipt.grossAmount > 0 && isFullyAllocated(receipt)).length;
  const openDebits = scope.bankTransactions.filter((booking) => {
    if (!(booking.amount < 0) || booking.status === "ignored") return false;
    const r = reconcileTransaction(booking, paidBy.get(booking.id) ?? []);
    return !r.isBalanced && Math.max(0, r.remainingAmount) > 1;
  }).length;
  const batchTone = status.receiptBatchStatus.includes("automatisch zugeordnet")
    ? "bg-emerald-50 text-emerald-800"
    : /Keine|keiner/.test(status.receiptBatchStatus)
      ? "bg-amber-50 text-amber-900"
      : "bg-slate-50 text-slate-700";
  const running = ws.uploadJob.busy || preparing !== null;
  const previewReceipt = receipts.find((receipt) => receipt.id === previewId);
  const manualReceipt = receipts.find((receipt) => receipt.id === manualId);

  return (
    <div data-workspace-view="receipts">
      <section data-contextual-tour="receipts-header" className="mb-6 rounded-3xl border border-slate-200 bg-white p-6 shadow-sm">
        <div className="flex flex-wrap items-start justify-between gap-3">
          <div>
            <h1 className="text-2xl font-semibold text-slate-950">Belege und Rechnungen</h1>
            <p className="mt-2 max-w-2xl text-sm text-slate-600">
              Hier liegt der Belegordner für den aktiven Monat. Lade alle Rechnungen hoch oder erfasse Sonderfälle manuell; die automatische
              Zuordnung passiert danach bei den Kontoauszügen.
            </p>
          </div>
          <div className="flex flex-wrap gap-2 text-sm">
            <button type="button" title="Beleg-Tour starten" className="inline-flex items-center gap-1 rounded-full border px-3 py-1.5" onClick={() => startContextualTour("receipts")}>
              <CircleHelp className="h-4 w-4" aria-hidden="true" /> Hilfe
            </button>
            <label data-contextual-tour="receipts-upload" className="cursor-pointer rounded-full bg-slate-900 px-3 py-1.5 text-white">
              Belege hochladen
              <input
                type="file"
                multiple
                accept={receiptFileAccept}
                className="sr-only"
                data-receipt-upload
                onChange={(event) => {
                  const files = Array.from(event.target.files ?? []);
                  event.target.value = "";
                  uploadReceipts(files);
                }}
              />
            </label>
            <label data-contextual-tour="receipts-einvoice" className="cursor-pointer rounded-full border px-3 py-1.5">
              E-Rechnung hochladen
              <input
                type="file"
                accept=".xml,application/xml,text/xml,.pdf,application/pdf"
                className="sr-only"
                data-einvoice-upload
                onChange={(event) => {
                  const file = event.target.files?.[0];
                  event.target.value = "";
                  if (file) void importEInvoiceReceipt(file);
                }}
              />
            </label>
            <button
              type="button"
              className="rounded-full border px-3 py-1.5"
              onClick={() => {
                setEditingId("");
                setForm(emptyReceiptForm());
                setWarnings([]);
                setEditorStatus("");
                setBusy(false);
                setEditorOpen(true);
              }}
            >
              + Manuell erfassen
            </button>
          </div>
        </div>
      </section>

      <section
        data-contextual-tour="receipts-folder"
        className={`mb-6 rounded-3xl border bg-white p-6 shadow-sm ${inboxFiles.length ? "border-amber-400" : "border-slate-200"}`}
      >
        <p className="text-xs font-semibold uppercase tracking-[0.2em] text-slate-500">Beleg-Eingang {period.year}</p>
        <h2 className="mt-1 text-lg font-semibold">Eingangsordner für {inboxLabel}</h2>
        <p className="text-sm text-slate-600">
          Lege Fotos oder PDFs in den Monatsordner Eingang. ZANTOR prüft nur diesen Betrieb und Monat und verschiebt fertige Dateien danach in den
          passenden Verarbeitet-Ordner.
        </p>
        <p data-inbox-status className="mt-2 text-sm">{checking ? "Eingangsordner wird geprüft..." : inboxStatus}</p>
        {inboxFiles.length ? (
          <p className="mt-1 text-sm text-slate-700">
            {inboxFiles
              .slice(0, 3)
              .map((file) => `${file.fileName} (${fileSizeText(file.size)})`)
              .join(" · ")}
            {inboxFiles.length > 3 ? ` · +${inboxFiles.length - 3} weitere` : ""}
          </p>
        ) : null}
        <div className="mt-3 flex flex-wrap gap-2 text-sm">
          <button type="button" className="rounded-full border px-3 py-1" onClick={() => void showReceiptInboxFolder()}>
            Eingangsordner öffnen
          </button>
          <button type="button" disabled={checking} className="rounded-full border px-3 py-1 disabled:opacity-50" onClick={() => void scanReceiptInbox(false)}>
            Neue Belege prüfen
          </button>
          <button
            type="button"
            disabled={inboxFiles.length === 0 || running}
            className="rounded-full bg-slate-900 px-3 py-1 text-white disabled:opacity-50"
            onClick={() => void readInboxReceipts()}
          >
            Jetzt auslesen
          </button>
        </div>
      </section>

      <div className="mb-6 grid gap-3 sm:grid-cols-4">
        <MetricTile label="Belege im Monat" value={String(receipts.length)} />
        <MetricTile label="Noch ohne Kontoauszug" value={String(withoutBank)} tone={withoutBank > 0 ? "tomato" : "basil"} />
        <MetricTile label="Bereits zugeordnet" value={String(assigned)} />
        <MetricTile label="Offene Abbuchungen" value={String(openDebits)} tone={openDebits > 0 ? "tomato" : "basil"} />
      </div>

      <div data-contextual-tour="receipts-filters" className="mb-4 flex flex-wrap gap-2 text-sm">
        {(
          [
            ["all", "Alle Belege"],
            ["open", "Offen"],
            ["assigned", "Zugeordnet"],
            ["manual", "Manuell gebucht"],
            ["private", "Privat"],
          ] as const
        ).map(([key, label]) => (
          <button
            key={key}
            type="button"
            data-receipt-filter={key}
            className={`rounded-full border px-3 py-1 ${ws.receiptFilters.filter === key ? "bg-slate-900 text-white" : "bg-white"}`}
            onClick={() => ws.setReceiptFilters({ filter: key, issue: "" })}
          >
            {label} {counts[key]}
          </button>
        ))}
      </div>
      {ws.receiptFilters.issue ? (
        <p className="mb-4 rounded-2xl bg-amber-50 p-3 text-sm text-amber-900">
          Abschlussfilter aktiv:{" "}
          {ws.receiptFilters.issue === "mixed"
            ? "Es werden nur gemischte Belege ohne abgeschlossene fachliche Prüfung oder vollständige Steueraufteilung gezeigt."
            : "Es werden nur noch nicht anderweitig gebuchte Belege ohne vollständige Bankzuordnung gezeigt."}{" "}
          <button type="button" className="underline" onClick={() => ws.setReceiptFilters({ ...ws.receiptFilters, issue: "" })}>
            Filter aufheben
          </button>
        </p>
      ) : null}
      {running ? (
        <p className="mb-4 rounded-2xl bg-sky-50 p-3 text-sm text-sky-900">
          Belege werden gelesen... {ws.uploadJob.step || preparing || "Dateien werden gespeichert und analysiert. Du kannst währenddessen weiterarbeiten."}
        </p>
      ) : null}
      <p role="status" data-receipt-batch-status className={`mb-4 rounded-2xl p-3 text-sm ${batchTone}`}>
        {status.receiptBatchStatus}
      </p>
      <label className="mb-4 flex flex-col gap-1 text-sm">
        <span>Suche in Belegen</span>
        <input
          className="rounded-xl border px-3 py-2"
          placeholder="Lieferant, Rechnungsnummer, Betrag, Status ..."
          value={ws.receiptSearch}
          onChange={(event) => ws.setReceiptSearch(event.target.value)}
        />
        <span className="text-slate-500">
          Exakte Treffer stehen oben, ähnliche Schreibweisen und Teiltreffer folgen nach Trefferstärke.
          {searching ? ` ${rows.length} Treffer im aktiven Monat.` : ""}
        </span>
      </label>

      {editorOpen ? (
        <ReceiptEditorDrawer
          form={form}
          editingId={editingId}
          stored={document.receipts.find((receipt) => receipt.id === editingId)}
          bookings={scope.bankTransactions}
          receipts={receipts}
          receiptRates={scope.receiptRates}
          message={status.receiptEditorStatus}
          warnings={warnings}
          busy={busy}
          onChange={(patch) => setForm((current) => ({ ...current, ...patch }))}
          onFile={(file) => void readFileIntoEditor(file)}
          onSave={saveReceiptFromEditor}
          onClose={closeEditor}
          onRemoveManual={() =>
            rowAction("Manuelle Belegbuchung entfernen", () => {
              apply(removeManualBooking(ws.currentDocument(), editingId, ctx()));
              ws.setStatusLine("receiptBatchStatus", "Manuelle Buchung wurde entfernt. Der Beleg ist wieder offen.");
            })
          }
          onUnassign={(bookingId) => onUnassign(editingId, bookingId)}
          onRemoveFile={() => {
            setForm((current) => ({ ...current, fileName: "", attachmentId: "", attachmentFingerprint: "" }));
            ws.setStatusLine("receiptEditorStatus", "Datei entfernt. Neue Datei hochladen oder speichern.");
          }}
        />
      ) : null}

      <section data-contextual-tour="receipts-table" className="rounded-3xl border border-slate-200 bg-white p-4 shadow-sm">
        {receipts.length === 0 ? (
          <p className="text-sm text-slate-600">Noch keine Belege im aktiven Monat vorhanden.</p>
        ) : rows.length === 0 ? (
          <p className="text-sm text-slate-600">
            {searching
              ? "Kein Beleg passt zur aktuellen Suche. Probiere Lieferant, Rechnungsnummer, Betrag, Status oder Dateiname."
              : "In diesem Filter gibt es aktuell keine Belege."}
          </p>
        ) : (
          <div className="overflow-x-auto">
            <table className="w-full text-left text-sm" data-receipt-table>
              <thead>
                <tr className="border-b text-slate-500">
                  {[...(searching ? ["Treffer"] : []), "Status", "Beleg", "Rechnungsnr.", "Notiz", "Typ", "Datum", "Betrag", "USt", "Privat", "Aktion"].map((h) => (
                    <th key={h} className="px-2 py-2 font-medium">
                      {h}
                    </th>
                  ))}
                </tr>
              </thead>
              <tbody>
                {rows.slice(0, rowWindow.limit).map(({ item: receipt, score, matchedText }) => {
                  const bucket = receiptBucket(receipt);
                  const file = storedFileOf(receipt, ws.storedFiles);
                  const unread = receipt.grossAmount <= 0 && /werte konnten nicht sicher gelesen/i.test(receipt.note ?? "");
                  const dateMonth = /^(\d{4})-(\d{2})/.exec(receipt.invoiceDate ?? "");
                  const ownPeriod = document.periods.find((p) => p.id === receipt.periodId) ?? period;
                  const otherMonth = dateMonth && (Number(dateMonth[1]) !== ownPeriod.year || Number(dateMonth[2]) !== ownPeriod.month);
                  const booked = Boolean(receipt.manualPaymentMethod && receipt.manualBookedAt);
                  return (
                    <tr
                      key={receipt.id}
                      data-receipt-row={receipt.id}
                      className={`border-b align-top ${bucket === "open" ? "bg-amber-50/50" : bucket === "private" ? "opacity-60" : ""}`}
                    >
                      {searching ? (
                        <td className="px-2 py-2">
                          <SearchScoreBadge score={score} matchedText={matchedText} />
                        </td>
                      ) : null}
                      <td className="px-2 py-2">
                        <span className={`rounded-full px-2 py-1 text-xs ${bucketTones[bucket]}`}>{bucketLabels[bucket]}</span>
                      </td>
                      <td className="px-2 py-2">
                        <div className="flex gap-2">
                          <FileText className={`h-4 w-4 ${file || receipt.fileName ? "text-rose-500" : "text-slate-400"}`} aria-hidden="true" />
                          <div>
                            <p className="font-medium">{unread ? "Nicht ausgelesen" : receipt.supplier || receipt.fileName || "Unbenannter Beleg"}</p>
                            <p className="text-xs text-slate-500">
                              {receipt.invoiceNumber ? `Re-Nr. ${receipt.invoiceNumber}` : receipt.fileName || "manuelle Eingabe"}
                            </p>
                          </div>
                        </div>
                      </td>
                      <td className="px-2 py-2">{receipt.invoiceNumber?.trim() || "-"}</td>
                      <td className="px-2 py-2 line-clamp-3">{cleanReceiptNote(receipt.note) || "-"}</td>
                      <td className="px-2 py-2">
                        <span className="rounded-full bg-slate-100 px-2 text-xs">Ausgabe</span>
                      </td>
                      <td className="px-2 py-2">
                        {receipt.invoiceDate ? formatDate(receipt.invoiceDate) : "-"}
                        {otherMonth && dateMonth ? (
                          <p className="text-xs text-slate-500">
                            Belegdatum: {monthName(Number(dateMonth[2]))} {dateMonth[1]}
                          </p>
                        ) : null}
                      </td>
                      <td className="px-2 py-2">{formatMoney(receipt.grossAmount)}</td>
                      <td className="px-2 py-2">
                        <VatBadge receipt={receipt} />
                      </td>
                      <td className="px-2 py-2">
                        <button
                          type="button"
                          title={receipt.status === "not_deductible" ? "Wieder geschäftlich markieren" : "Als privat ausblenden"}
                          onClick={() =>
                            rowAction(receipt.status === "not_deductible" ? "Beleg wieder geschäftlich markieren" : "Beleg als privat markieren", () =>
                              apply(toggleReceiptPrivate(ws.currentDocument(), receipt.id, ctx())),
                            )
                          }
                        >
                          {receipt.status === "not_deductible" ? "Privat" : "-"}
                        </button>
                      </td>
                      <td className="px-2 py-2">
                        <div className="flex flex-wrap gap-1">
                          <button
                            type="button"
                            disabled={bucket === "private" || (receipt.grossAmount > 0 && isFullyAllocated(receipt))}
                            title={booked ? `Gebucht: ${receipt.manualPaymentMethod}` : "Eingangsrechnung buchen"}
                            aria-label={booked ? "Buchung bearbeiten" : "Eingangsrechnung buchen"}
                            className={`rounded-full border px-2 disabled:opacity-40 ${booked ? "bg-emerald-100" : ""}`}
                            onClick={() => {
                              setManualId(receipt.id);
                              setManualMethod(receipt.manualPaymentMethod || "Barzahlung");
                              setManualNote("");
                            }}
                          >
                            B
                          </button>
                          <button
                            type="button"
                            title="Beleg ansehen"
                            disabled={!file && !receipt.fileName}
                            className="rounded-full border px-2 disabled:opacity-40"
                            onClick={() => setPreviewId(receipt.id)}
                          >
                            Ansehen
                          </button>
                          <button type="button" className="rounded-full border px-2" onClick={() => openReceiptEditor(receipt.id)}>
                            Bearbeiten
                          </button>
                          <button type="button" className="rounded-full border px-2 text-rose-700" onClick={() => onDelete(receipt.id)}>
                            Löschen
                          </button>
                        </div>
                        {openReceiptAmount(receipt) < receipt.grossAmount && receipt.bankAllocations?.length ? (
                          <p className="mt-1 text-xs text-slate-500">{receipt.bankAllocations.length} Bankzuordnung(en)</p>
                        ) : null}
                      </td>
                    </tr>
                  );
                })}
              </tbody>
            </table>
            {rowWindow.end}
          </div>
        )}
      </section>

      {previewReceipt ? (
        <ReceiptPreviewDrawer
          receipt={previewReceipt}
          file={storedFileOf(previewReceipt, ws.storedFiles)}
          onClose={() => setPreviewId("")}
          onEdit={() => {
            setPreviewId("");
            openReceiptEditor(previewReceipt.id);
          }}
        />
      ) : null}
      {manualReceipt ? (
        <ManualBookingDialog
          receipt={manualReceipt}
          method={manualMethod}
          note={manualNote}
          onMethod={setManualMethod}
          onNote={setManualNote}
          onClose={() => setManualId("")}
          onBook={() =>
            rowAction("Eingangsrechnung manuell buchen", () => {
              apply(bookReceiptManually(ws.currentDocument(), manualReceipt.id, manualMethod, manualNote, ctx()));
              ws.setStatusLine("receiptBatchStatus", `Beleg wurde als ${manualMethod} gebucht.`);
              setManualId("");
            })
          }
          onRemove={() =>
            rowAction("Manuelle Belegbuchung entfernen", () => {
              apply(removeManualBooking(ws.currentDocument(), manualReceipt.id, ctx()));
              ws.setStatusLine("receiptBatchStatus", "Manuelle Buchung wurde entfernt. Der Beleg ist wieder offen.");
              setManualId("");
            })
          }
        />
      ) : null}
    </div>
  );
}
