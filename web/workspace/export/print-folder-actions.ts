// The two print-folder buttons of the export view: save and open the folder, or save it, show it
// in Finder and open the mail draft to the tax advisor. Both only read the data document.

import type { MailDraft, MailDraftOutcome, SavedDownload } from "../../documents/file-handoff";
import { defaultBusinessId } from "../../store/businesses";
import type { WorkspaceData } from "../../store/types";
import { exportFileName, scopeOwnerName } from "./month-exports";
import { hasStatementFile, type PrintFolderInput } from "./print-folder-plan";
import { taxAdvisorMailDraft } from "./tax-advisor-mail";
import type { WorkspaceScope } from "../shared/scope";
import { failureMessage } from "./print-folder-originals";

export interface PrintFolderActionServices {
  build(input: PrintFolderInput): Promise<Uint8Array>;
  /** Where the file went and how it was shown, or why it could not be saved. */
  save(fileName: string, bytes: Uint8Array, options: { open: boolean }): Promise<SavedDownload | { failure: string }>;
  /** Opens the mail draft and says what became of it. */
  openMail(draft: MailDraft): Promise<MailDraftOutcome>;
  setStatus(message: string): void;
}

export const noStatementFolderMessage =
  "Keine hochgeladenen Kontoauszugsseiten in der Druckmappe vorhanden. Bitte zuerst einen Kontoauszug hochladen und importieren.";
export const noStatementMailMessage =
  "Steuerberater-E-Mail nicht vorbereitet: Bitte zuerst mindestens einen Kontoauszug importieren.";
export const notSavedMessage = "Datei konnte nicht gespeichert werden.";

export function printFolderInput(
  document: WorkspaceData,
  scope: WorkspaceScope,
  invoicingData: PrintFolderInput["invoicingData"],
  storedFiles: PrintFolderInput["storedFiles"],
): PrintFolderInput {
  return {
    bankTransactions: scope.bankTransactions,
    receipts: scope.receipts,
    invoicingData,
    company: document.company,
    // A further business issues its invoices under its own name and data, as in the invoicing module.
    invoiceIssuer:
      !scope.combined && scope.activeBusiness.id !== defaultBusinessId ? scope.activeBusiness : document.company,
    business: scope.activeBusiness,
    storedFiles,
    monthLabel: scope.activePeriod.label,
    // Each month of the scope once, also when the list holds it twice.
    periods: scope.periodIds.flatMap((id) => (document.periods ?? []).find((period) => period.id === id) ?? []),
    combined: scope.combined,
    countries: scope.countries.map((country) => ({
      profile: country.profile,
      businesses: country.businesses,
      summary: country.summary,
      kennzahlen: country.kennzahlen,
      periodIds: country.periodIds,
      ...(country.businessSummaries ? { businessSummaries: country.businessSummaries } : {}),
    })),
  };
}

function hasStatements(input: PrintFolderInput): boolean {
  return input.bankTransactions.some((booking) => hasStatementFile(booking, input.storedFiles));
}

async function buildAndSave(
  input: PrintFolderInput,
  fileName: string,
  open: boolean,
  services: PrintFolderActionServices,
) {
  const bytes = await services.build(input);
  const saved = await services.save(fileName, bytes, { open });
  // A save that failed must not read as success; its cause is named.
  if ("failure" in saved) throw new Error(`${notSavedMessage} ${saved.failure}`);
  return saved;
}

/** The status after the print folder button, saying only what really happened to the file. */
function folderSavedMessage(saved: SavedDownload, fileName: string): string {
  switch (saved.shown) {
    case "browser":
      return `PDF-Druckmappe wurde erstellt: ${fileName}. Falls kein Speicherdialog erscheint, bitte im Downloads-Ordner prüfen.`;
    case "opened":
      return `PDF-Druckmappe gespeichert und geöffnet: ${saved.path}`;
    case "revealed":
      return `PDF-Druckmappe gespeichert und im Ordner angezeigt (Öffnen nicht möglich): ${saved.path}`;
    case "none":
      return `PDF-Druckmappe gespeichert (Öffnen und Anzeigen im Ordner nicht möglich): ${saved.path}`;
  }
}

/** The status after the advisor button: the e-mail counts as opened only when its draft really opened. */
function advisorSavedMessage(saved: SavedDownload, fileName: string, mail: MailDraftOutcome): string {
  const where =
    saved.shown === "browser"
      ? `erstellt: ${fileName}`
      : `gespeichert${saved.shown === "revealed" ? " und im Ordner angezeigt" : " (Anzeigen im Ordner nicht möglich)"}: ${saved.path}`;
  const start = `Druckmappe für den Steuerberater ${where}.`;
  switch (mail) {
    case "opened":
      return `${start} Bitte diese PDF an die geöffnete E-Mail anhängen.`;
    case "browser":
      return `${start} Bitte diese PDF aus dem Downloads-Ordner an die E-Mail anhängen.`;
    case "repeated":
      return `${start} Die E-Mail wurde eben schon geöffnet; es wurde keine zweite geöffnet.`;
    case "failed":
      return `${start} Es konnte kein Mailprogramm geöffnet werden. Bitte die PDF selbst an eine E-Mail an den Steuerberater anhängen.`;
  }
}

export async function exportPrintFolder(
  document: WorkspaceData,
  input: PrintFolderInput,
  services: PrintFolderActionServices,
): Promise<void> {
  if (!hasStatements(input)) return services.setStatus(noStatementFolderMessage);
  services.setStatus(
    "PDF-Druckmappe wird erzeugt: Kontoauszugsseiten, zugeordnete Belege und manuelle Bar-/Kreditkartenbelege werden zusammengeführt...",
  );
  const fileName = exportFileName(document, "Druckmappe", "pdf", scopeOwnerName(document));
  try {
    services.setStatus(folderSavedMessage(await buildAndSave(input, fileName, true, services), fileName));
  } catch (error) {
    services.setStatus(`PDF-Druckmappe konnte nicht erstellt werden: ${failureMessage(error)}`);
  }
}

/** The folder's owner for the mail: all businesses by name in the combined view, else the active business. */
function mailFolderOwner(scope: WorkspaceScope): string {
  if (scope.combined) {
    const names = scope.countries
      .flatMap((country) => country.businesses.map((business) => business.name))
      .filter(Boolean);
    return names.length > 0 ? `alle Betriebe (${names.join(", ")})` : "alle Betriebe";
  }
  return scope.activeBusiness?.name ?? "";
}

export async function sendPrintFolderToTaxAdvisor(
  document: WorkspaceData,
  scope: WorkspaceScope,
  input: PrintFolderInput,
  services: PrintFolderActionServices,
): Promise<void> {
  if (!hasStatements(input)) return services.setStatus(noStatementMailMessage);
  services.setStatus("Druckmappe für den Steuerberater wird erzeugt und die E-Mail vorbereitet...");
  const fileName = exportFileName(document, "Druckmappe", "pdf", scopeOwnerName(document));
  try {
    const saved = await buildAndSave(input, fileName, false, services);
    const mail = await services.openMail(
      taxAdvisorMailDraft(document.company, scope.activeBusiness, scope.activePeriod.label, mailFolderOwner(scope)),
    );
    services.setStatus(advisorSavedMessage(saved, fileName, mail));
  } catch (error) {
    services.setStatus(`Steuerberater-E-Mail konnte nicht vorbereitet werden: ${failureMessage(error)}`);
  }
}
