import { useCallback, useEffect, useState } from "react";
import { readAmountText } from "../../accounting/money";
import { findDuplicateReceipt, holdReceiptOfOtherMonth } from "../../accounting/duplicates";
import { periodMonths } from "../../store/businesses";
import type { Receipt } from "../../accounting/records";
import { readXRechnung, rootElementName } from "../../documents/xrechnung-reader";
import { isActiveContentType } from "../../files/file-repository";
import { pendingReceiptEditKey } from "../shared/views";
import { useWorkspace } from "../shared/workspace-context";
import { unassignReceiptBooking } from "../shared/receipt-bookings";
import {
  emptyReceiptForm,
  formFromReading,
  doubtsLeft,
  formFromReceipt,
  saveReceiptForm,
  type ReceiptForm,
} from "../shared/receipt-editor-model";
import { askReceiptConsent, isEInvoicePdf, receiptFileRefusedMessage } from "../../reading/receipt-files";
import { buildEInvoiceReceipt, readEInvoiceText, unreadableEInvoiceReason } from "../../reading/einvoice-receipt";
import { buildUnreadableReceipt, duplicateReceiptMessage, readingDoubts } from "../../reading/receipt-builders";
import { receiptDoubts } from "../../accounting/receipt-figures";
import { doubtsQuestion } from "../shared/receipt-texts";
import { readReceiptFile } from "../../reading/receipt-reading";
import type { ReceiptCommands } from "./use-receipt-commands";
import { errorText } from "../../base/error-text";

// The receipt editor of the receipts view: which receipt, its form, the warnings and the busy
// mark of a reading, and reading a file or an e-invoice, saving and closing.

function sessionStore(): Storage | null {
  try {
    return typeof window !== "undefined" ? window.sessionStorage : null;
  } catch {
    return null;
  }
}

export function useReceiptEditor({ ctx, apply, rowAction }: ReceiptCommands) {
  const ws = useWorkspace();
  const { document } = ws;
  const [editorOpen, setEditorOpen] = useState(false);
  const [editingId, setEditingId] = useState("");
  const [form, setForm] = useState<ReceiptForm>(emptyReceiptForm);
  const [warnings, setWarnings] = useState<string[]>([]);
  const [busy, setBusy] = useState(false);
  // The form as the stored receipt or the last reading filled it, with what that one doubts.
  const [asRead, setAsRead] = useState<{ form: ReceiptForm; doubts: string[] } | null>(null);
  const doubts = doubtsLeft(form, asRead);

  const setEditorStatus = (message: string) => ws.setStatusLine("receiptEditorStatus", message);

  const closeEditor = useCallback(() => {
    setEditingId("");
    setForm(emptyReceiptForm());
    setWarnings([]);
    setAsRead(null);
    ws.setStatusLine("receiptEditorStatus", "");
    setBusy(false);
    setEditorOpen(false);
  }, [ws]);

  const openReceiptEditor = useCallback(
    (id: string) => {
      const receipt = ws.currentDocument().receipts.find((entry) => entry.id === id);
      if (!receipt) return;
      setEditingId(id);
      const filled = formFromReceipt(receipt);
      setForm(filled);
      setAsRead({ form: filled, doubts: receiptDoubts(receipt) });
      setWarnings([]);
      ws.setStatusLine("receiptEditorStatus", "Beleg geladen. Werte korrigieren und danach speichern.");
      setEditorOpen(true);
      setTimeout(
        () => window.document.getElementById("beleg-formular")?.scrollIntoView({ behavior: "smooth", block: "start" }),
        50,
      );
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
  const addReadReceipt = (receipt: Receipt): string | null => {
    const current = ws.currentDocument();
    const check = { periodId: ws.scope.activePeriod.id, months: periodMonths };
    const finding = findDuplicateReceipt(receipt, current.receipts ?? [], check);
    if (finding) return duplicateReceiptMessage(finding);
    const held = holdReceiptOfOtherMonth(receipt, current.receipts ?? [], check).receipt;
    ws.commit({ ...current, receipts: [held, ...(current.receipts ?? [])] });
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
        message =
          "PDF-E-Rechnung wurde gespeichert. Eingebettete XML bitte aktuell separat hochladen oder den Beleg manuell prüfen.";
        nextWarnings = ["PDF-E-Rechnung gespeichert", "XML noch nicht automatisch aus PDF getrennt"];
      } else {
        const text = await readEInvoiceText(file);
        const summary = readXRechnung(text);
        nextWarnings = summary.issues.map((issue) => issue.message);
        if (summary.format === "unknown") {
          const reason = unreadableEInvoiceReason(summary, rootElementName(text.trim()));
          receipt = buildUnreadableReceipt(file, activePeriod, stored?.id, stored?.fingerprint ?? "", reason);
          message = `E-Rechnung konnte nicht sicher gelesen werden. Datei wurde als offener Beleg gespeichert. Grund: ${reason}`;
        } else {
          const reading = buildEInvoiceReceipt(
            file,
            summary,
            activePeriod,
            ws.scope.receiptRates,
            stored?.id,
            stored?.fingerprint ?? "",
          );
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
      const fileFields = {
        fileName: file.name,
        attachmentId: stored?.id ?? "",
        attachmentFingerprint: stored?.fingerprint ?? "",
      };
      setForm((current) => ({ ...current, ...fileFields }));
      try {
        const read = await readReceiptFile(file, askReceiptConsent("Beleg", file), {
          receiptRates: ws.scope.receiptRates,
        });
        setForm((current) => {
          const filled = formFromReading(current, read.extracted, fileFields);
          setAsRead({ form: filled, doubts: readingDoubts(read.extracted) });
          return filled;
        });
        setEditorStatus(`Per ${read.provider} vorbefüllt. Bitte prüfen.`);
        setWarnings(read.warnings);
      } catch (error) {
        const reason = errorText(error, "");
        const receipt = buildUnreadableReceipt(
          file,
          ws.scope.activePeriod,
          fileFields.attachmentId,
          fileFields.attachmentFingerprint,
          reason,
        );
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
    // Saved with the figures as read, the receipt counts: what the reading doubts is asked about first.
    const credit = (readAmountText(form.gross) ?? 0) < 0;
    if (doubts.length > 0 && !window.confirm(doubtsQuestion(doubts, [], "speichern", credit))) return;
    const result = saveReceiptForm(
      ws.currentDocument(),
      form,
      editingId,
      ws.scope.activePeriod.id,
      ctx(),
      ws.scope.receiptRates,
    );
    if ("error" in result) {
      setEditorStatus(result.error);
      setWarnings([result.warning]);
      return;
    }
    ws.commit(result.document);
    if (result.notice) ws.setStatusLine("receiptBatchStatus", result.notice);
    setAsRead(null);
    setEditingId("");
    setForm(emptyReceiptForm());
    setWarnings([]);
    setBusy(false);
    setEditorOpen(false);
  };
  const onUnassign = (receiptId: string, bookingId: string) =>
    rowAction("Bankzuordnung vom Beleg lösen", () => {
      apply(unassignReceiptBooking(ws.currentDocument(), receiptId, bookingId, ctx()));
      if (form.bankTransactionId === bookingId) setForm((current) => ({ ...current, bankTransactionId: "" }));
      ws.setStatusLine(
        "receiptEditorStatus",
        "Bankzuordnung gelöst. Der Beleg bleibt erhalten und kann neu zugeordnet werden.",
      );
    });

  const startManualEntry = () => {
    setEditingId("");
    setForm(emptyReceiptForm());
    setWarnings([]);
    setEditorStatus("");
    setBusy(false);
    setEditorOpen(true);
  };

  return {
    editorOpen,
    editingId,
    form,
    setForm,
    warnings,
    doubts,
    busy,
    closeEditor,
    openReceiptEditor,
    startManualEntry,
    importEInvoiceReceipt,
    readFileIntoEditor,
    saveReceiptFromEditor,
    onUnassign,
  };
}

export type ReceiptEditorState = ReturnType<typeof useReceiptEditor>;
