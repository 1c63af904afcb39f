import type { OfficeDocument, OfficeDocumentStatus, OfficeDocumentType } from "../invoicing/records";
import { localIsoDate } from "../invoicing/today";
import { documentTypeLabels } from "./module-labels";

// Records of the documents view: a suggested type from file name and MIME type, and the record
// of an uploaded file.

export const documentTypeOrder: readonly OfficeDocumentType[] = [
  "incoming-invoice",
  "outgoing-invoice",
  "quote",
  "receipt",
  "other",
];
export const documentStatusOrder: readonly OfficeDocumentStatus[] = ["new", "review", "done"];

export interface DocumentClassification {
  documentType: OfficeDocumentType;
  status: OfficeDocumentStatus;
  aiSuggestion: string;
}

/** Later rules override earlier ones. */
export function classifyOfficeDocument(fileName: string, mimeType: string): DocumentClassification {
  const name = String(fileName ?? "").toLowerCase();
  const type = String(mimeType ?? "").toLowerCase();
  let documentType: OfficeDocumentType = "other";
  if (name.includes("angebot")) documentType = "quote";
  if (name.includes("rechnung") || name.includes("invoice"))
    documentType = name.includes("ausgang") ? "outgoing-invoice" : "incoming-invoice";
  if (name.includes("beleg") || name.includes("quittung") || name.includes("receipt")) documentType = "receipt";
  if (type.includes("xml")) documentType = name.includes("angebot") ? "quote" : "incoming-invoice";
  return {
    documentType,
    status: documentType === "other" ? "new" : "review",
    aiSuggestion: `Vorschlag aus Dateiname und Dateityp: bitte als ${documentTypeLabels[documentType]} prüfen.`,
  };
}

export function officeFileType(fileName: string): string {
  const name = String(fileName ?? "");
  const dot = name.lastIndexOf(".");
  const part = (dot >= 0 ? name.slice(dot + 1) : name).toUpperCase();
  return part || "DATEI";
}

export function sizeLabel(bytes: number): string {
  return `${Math.max(1, Math.round((Number.isFinite(bytes) ? bytes : 0) / 1024))} KB`;
}

export function officeDocumentRecord(
  file: { name: string; type: string; size: number },
  attachmentId: string | undefined,
  existingIds: ReadonlySet<string>,
  now: number = Date.now(),
): OfficeDocument {
  let stamp = now;
  while (existingIds.has(`qv-doc-${stamp}`)) stamp += 1;
  const record: OfficeDocument = {
    id: `qv-doc-${stamp}`,
    fileName: file.name,
    fileType: officeFileType(file.name),
    sizeLabel: sizeLabel(file.size),
    // The local calendar day: an upload at 00:30 belongs to that day, not to the UTC one before.
    uploadedAt: localIsoDate(new Date(now)),
    ...classifyOfficeDocument(file.name, file.type),
  };
  if (attachmentId) record.attachmentId = attachmentId;
  return record;
}
