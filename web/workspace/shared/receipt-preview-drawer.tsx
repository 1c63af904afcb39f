import type { Receipt } from "../../accounting/records";
import { formatDate } from "../../accounting/money";
import { rateNotReadDoubt, receiptDoubts } from "../../accounting/receipt-figures";
import type { LocalVaultFile } from "../../store/types";
import { AttachmentPreview } from "./attachment-preview";
import { formatMoney, receiptReviewLabel, singleRateText } from "./labels";
import { cleanReceiptNote } from "./receipt-note";
import { Drawer } from "../../ui/drawer";

// The receipt preview drawer of the receipts and bank views, and the stored file of a receipt.

/** Whether the receipt's 0 % is no rate read but none found: it is never shown as a plain 0 %. */
export function rateNotRead(receipt: Receipt): boolean {
  return receipt.vatRate === 0 && receiptDoubts(receipt).includes(rateNotReadDoubt);
}

function rateName(receipt: Receipt): string {
  if (rateNotRead(receipt)) return "Steuersatz nicht erkannt";
  return receipt.vatRate === "mixed" ? "gemischt" : singleRateText(receipt.vatRate);
}

export function rateFacts(receipt: Receipt): string {
  return `${rateName(receipt)} · ${formatMoney(receipt.vatAmount)}`;
}

export function storedFileOf(receipt: Receipt, files: Record<string, LocalVaultFile>): LocalVaultFile | undefined {
  return receipt.attachmentId ? files[receipt.attachmentId] : undefined;
}

export function ReceiptPreviewDrawer({
  receipt,
  file,
  onClose,
  onEdit,
}: {
  receipt: Receipt;
  file?: LocalVaultFile;
  onClose: () => void;
  onEdit: () => void;
}) {
  return (
    <Drawer
      label="Belegvorschau"
      eyebrow="Belegvorschau"
      title={receipt.supplier || receipt.fileName || "Beleg"}
      description={`${receipt.invoiceDate ? formatDate(receipt.invoiceDate) : "ohne Datum"} · ${formatMoney(receipt.grossAmount)} · USt ${rateName(receipt)}`}
      closeLabel="Belegvorschau schließen"
      onClose={onClose}
      className="max-w-2xl"
      data-receipt-preview
      footer={
        <>
          <button type="button" className="rounded-full bg-slate-900 px-4 py-2 text-sm text-white" onClick={onEdit}>
            Bearbeiten
          </button>
          {file ? (
            <button
              type="button"
              className="rounded-full border px-4 py-2 text-sm"
              onClick={() => window.open(file.dataUrl, "_blank", "noopener")}
            >
              Original öffnen
            </button>
          ) : null}
        </>
      }
    >
      <ul className="my-4 space-y-1 text-sm text-slate-700">
        <li>Notiz: {cleanReceiptNote(receipt.note) || "-"}</li>
        <li>Status: {receiptReviewLabel(receipt.status)}</li>
        <li>USt: {rateFacts(receipt)}</li>
      </ul>
      {file ? (
        <AttachmentPreview title="Originalbeleg" file={file} />
      ) : (
        <p className="rounded-2xl bg-slate-50 p-4 text-sm text-slate-600">
          Keine Originaldatei in diesem Browser gespeichert. Der Beleg kann trotzdem bearbeitet werden.
        </p>
      )}
    </Drawer>
  );
}
