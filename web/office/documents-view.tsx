import { Upload } from "lucide-react";
import { useState, type ChangeEvent } from "react";
import { formatDate } from "../accounting/money";
import { errorText } from "../base/error-text";
import { getRepository } from "../files/file-repository";
import { updateOfficeDocument } from "../invoicing/operations";
import type { OfficeDocument, OfficeDocumentStatus, OfficeDocumentType } from "../invoicing/records";
import { documentStatusOrder, documentTypeOrder, officeDocumentRecord } from "./documents-model";
import { SectionCard } from "../ui/panels";
import { SelectField } from "../ui/fields";
import { buttonClass } from "../ui/buttons";
import { DataTable } from "../ui/data-table";
import { documentStatusLabels, documentTypeLabels } from "./module-labels";
import type { DocumentsViewProps } from "./view-props";

// The module's document tray: uploaded files kept in the local document store, each with a
// suggested type and a working status that the user can change.

const typeOptions = documentTypeOrder.map((type) => [type, documentTypeLabels[type]] as const);
const statusOptions = documentStatusOrder.map((status) => [status, documentStatusLabels[status]] as const);

export function DocumentsView({ data, setData, notify }: DocumentsViewProps) {
  const [busy, setBusy] = useState(false);

  const upload = async (event: ChangeEvent<HTMLInputElement>) => {
    const input = event.target;
    const file = input.files?.[0];
    input.value = "";
    if (!file) return;
    setBusy(true);
    let attachmentId: string | undefined;
    let storeFailure = "";
    try {
      attachmentId = (await getRepository().saveFile(file, "document")).id || undefined;
    } catch (error) {
      console.warn("Dokument konnte nicht im lokalen Dateiordner gespeichert werden:", error);
      storeFailure = errorText(error, "unbekannter Fehler");
    }
    setData((current) => {
      const record = officeDocumentRecord(file, attachmentId, new Set(current.documents.map((entry) => entry.id)));
      return { ...current, documents: [record, ...current.documents] };
    });
    notify(
      storeFailure
        ? `Dokument wurde vorsortiert, konnte aber nicht im lokalen Dateiordner abgelegt werden: ${storeFailure}`
        : "Dokument wurde hochgeladen, im lokalen Dateiordner abgelegt und vorsortiert.",
    );
    setBusy(false);
  };

  const change = (document: OfficeDocument, patch: Partial<Pick<OfficeDocument, "documentType" | "status">>) =>
    setData((current) => {
      const stored = current.documents.find((entry) => entry.id === document.id);
      return stored ? updateOfficeDocument(current, { ...stored, ...patch }) : current;
    });

  return (
    <SectionCard title="Dokumente und Belege">
      <div className="rounded-2xl border border-dashed border-basil/40 bg-paper p-4">
        <h3 className="text-sm font-semibold text-ink">Dokumente hochladen</h3>
        <p className="mt-1 text-sm text-slate-600">
          Dateien können abgelegt und mit Typ sowie Status für die weitere Bearbeitung markiert werden.
        </p>
        <label className={`${buttonClass.primary} mt-3 cursor-pointer ${busy ? "pointer-events-none opacity-60" : ""}`}>
          <Upload className="h-4 w-4" aria-hidden="true" />
          Dokument hochladen
          <input
            type="file"
            className="sr-only"
            disabled={busy}
            onChange={(event) => void upload(event)}
            data-document-input
          />
        </label>
      </div>
      <div className="mt-4 overflow-x-auto">
        <DataTable
          look="module"
          minWidth="min-w-[48rem]"
          headers={["Datei", "Typ", "Status", "Upload", "Hinweis"]}
          rows={data.documents}
          renderRow={(document) => (
            <tr key={document.id} className="border-t border-line align-top" data-document-row={document.id}>
              <td className="px-3 py-2">
                <p className="font-medium text-ink">{document.fileName}</p>
                <p className="text-xs text-slate-500">{document.sizeLabel}</p>
              </td>
              <td className="px-3 py-2">
                <SelectField<OfficeDocumentType>
                  label="Typ"
                  value={document.documentType}
                  options={typeOptions}
                  onChange={(documentType) => change(document, { documentType })}
                />
              </td>
              <td className="px-3 py-2">
                <SelectField<OfficeDocumentStatus>
                  label="Status"
                  value={document.status}
                  options={statusOptions}
                  onChange={(status) => change(document, { status })}
                />
              </td>
              <td className="px-3 py-2">{formatDate(document.uploadedAt)}</td>
              <td className="px-3 py-2 text-xs text-slate-600">{document.aiSuggestion}</td>
            </tr>
          )}
        />
      </div>
    </SectionCard>
  );
}
