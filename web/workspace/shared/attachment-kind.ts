// Whether a stored file is shown and filed as an image or as a PDF.

import type { LocalVaultFile } from "../../store/types";

type StoredFileLike = Pick<LocalVaultFile, "fileName" | "mimeType" | "dataUrl">;

export function isImageAttachment(file: Partial<StoredFileLike> | null | undefined): boolean {
  if (!file) return false;
  const type = String(file.mimeType ?? "").toLowerCase();
  const url = String(file.dataUrl ?? "");
  const name = String(file.fileName ?? "").toLowerCase();
  return type.startsWith("image/") || url.startsWith("data:image/") || /\.(png|jpe?g|webp|gif|bmp)$/.test(name);
}

export function isPdfAttachment(file: Partial<StoredFileLike> | null | undefined): boolean {
  if (!file) return false;
  const type = String(file.mimeType ?? "").toLowerCase();
  const url = String(file.dataUrl ?? "");
  const name = String(file.fileName ?? "").toLowerCase();
  return type === "application/pdf" || url.startsWith("data:application/pdf") || name.endsWith(".pdf");
}
