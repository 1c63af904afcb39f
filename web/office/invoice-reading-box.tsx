import { FileUp } from "lucide-react";
import { useRef } from "react";
import { errorText } from "../base/error-text";
import {
  desktopProviderSettingsNotice,
  isProviderMissing,
  requestOfficeInvoiceExtraction,
} from "../extraction/provider-client";
import { buttonClass } from "../ui/buttons";
import { readOfficeInvoiceExtraction, type OfficeInvoiceExtraction } from "./invoice-editor-model";

// The invoice editor's reading of a document (PDF, photo, order or old invoice) through the
// extraction provider, which prefills a new invoice.

const unreadable = "Rechnung konnte nicht gelesen werden. Bitte manuell eintragen.";

export const providerMissingMessage =
  "Rechnungsauslesung ist in der Desktop-App noch nicht lokal angebunden. Bitte Rechnung manuell anlegen; ein Rückgriff auf einen Server auf diesem Rechner wird nicht verwendet.";

/** The provider's reading of a file, or the German text of why there is none. */
export async function readInvoiceDocument(
  file: File,
): Promise<{ extraction: OfficeInvoiceExtraction } | { message: string }> {
  try {
    const form = new FormData();
    form.append("file", file);
    const response = await requestOfficeInvoiceExtraction(form);
    let body: unknown = null;
    try {
      body = await response.json();
    } catch {
      body = null;
    }
    const answer = body && typeof body === "object" ? (body as Record<string, unknown>) : {};
    const extraction = readOfficeInvoiceExtraction(answer.extraction);
    if (!response.ok || answer.ok !== true || !extraction) {
      return { message: typeof answer.message === "string" && answer.message ? answer.message : unreadable };
    }
    return { extraction };
  } catch (error) {
    return { message: errorText(error, unreadable) };
  }
}

export function InvoiceReadingBox({ busy, onFile }: { busy: boolean; onFile: (file: File) => void }) {
  const fileInput = useRef<HTMLInputElement>(null);
  const providerMissing = isProviderMissing();
  const providerSettingsNotice = providerMissing ? desktopProviderSettingsNotice() : null;
  return (
    <div className="apple-soft mt-4 rounded-2xl border p-4" data-invoice-reading>
      <p className="text-xs font-bold uppercase tracking-wide text-basil">Rechnung per KI vorbereiten</p>
      {providerMissing ? (
        <>
          <h3 className="mt-1 font-semibold text-ink">Die Auslesung ist in der Desktop-App noch nicht verbunden</h3>
          <p className="mt-1 text-sm text-slate-600">
            Die Rechnung kann manuell angelegt werden. Automatische KI-Auslesung wird erst aktiviert, wenn sie lokal
            oder über einen produktiven ZANTOR-Dienst angebunden ist.
          </p>
          {providerSettingsNotice ? (
            <p className="mt-2 text-sm text-rose-700" role="alert">
              {providerSettingsNotice}
            </p>
          ) : null}
          <button type="button" className={`${buttonClass.secondary} mt-3`} disabled>
            Auslesung nicht verbunden
          </button>
        </>
      ) : (
        <>
          <h3 className="mt-1 font-semibold text-ink">PDF, Foto, Auftrag oder alte Rechnung auslesen</h3>
          <p className="mt-1 text-sm text-slate-600">
            Die KI füllt Kunde, Datum, Positionen, Preise und Steuer vor. Danach bitte kurz prüfen und speichern.
          </p>
          <input
            ref={fileInput}
            type="file"
            accept="application/pdf,.pdf,image/*"
            className="hidden"
            data-invoice-reading-input
            onChange={(event) => {
              const file = event.target.files?.[0];
              event.target.value = "";
              if (file) onFile(file);
            }}
          />
          <button
            type="button"
            className={`${buttonClass.secondary} mt-3`}
            disabled={busy}
            onClick={() => fileInput.current?.click()}
          >
            <FileUp className="h-4 w-4" aria-hidden="true" />
            Datei auslesen
          </button>
        </>
      )}
    </div>
  );
}
