import { isWholeAuditEntry } from "../accounting/audit-log";
import { fieldsFit } from "../base/record-fields";
import { companyFields, entryReadsWhole, workspaceLists } from "./record-shapes";

// What the readers of a data document leave out of a stored one: record lists of another type,
// entries that are no records or have no text id, fields not of their kind, audit entries or
// their parts the log does not keep. A later write would drop them, so the stored text is kept
// aside first.

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

/** An entry of a receipt's bank allocations that its readers take: a record. */
export const isAllocationRecord = isRecord;

/** Whether a stored receipt's bank allocations hold anything but records (none at all is fine). */
export function hasStrayAllocations(receipt: unknown): boolean {
  const allocations = isRecord(receipt) ? receipt.bankAllocations : undefined;
  if (allocations === undefined || allocations === null) return false;
  return !Array.isArray(allocations) || !allocations.every(isRecord);
}

/** The German names of the lists of which a stored document holds parts its readers leave out. */
export function documentPartsLeftOut(document: Record<string, unknown>): string[] {
  const out: string[] = [];
  for (const list of workspaceLists) {
    const stored = document[list.field];
    if (stored === undefined || stored === null) continue;
    // A null entry is left out by the readers too, so it also counts: the text is kept aside.
    if (!Array.isArray(stored) || !stored.every((entry) => entryReadsWhole(list, entry))) out.push(list.name);
  }
  const company = document.company;
  if (isRecord(company) && !fieldsFit(company, companyFields)) out.push("Betriebsdaten");
  const log = document.auditLog;
  if (
    log !== undefined &&
    log !== null &&
    (!Array.isArray(log) || !log.every((entry) => entry === null || isWholeAuditEntry(entry)))
  )
    out.push("Änderungsprotokoll");
  return out;
}

/** The notice when parts of the stored document are not shown and the text was kept aside. */
export function partsLeftOutMessage(names: readonly string[]): string {
  return `Im gespeicherten Datenstand waren Einträge nicht lesbar (${names.join(", ")}); sie werden ohne die unlesbaren Angaben oder gar nicht angezeigt. Der bisherige Datenstand wurde unverändert beiseitegelegt. Unter „Konto“ im Bereich „Beiseitegelegte Datenstände“ können Sie ihn als Datei sichern.`;
}

/** The same when the copy could not be stored. */
export function partsLeftOutUnkeptMessage(names: readonly string[]): string {
  return `Im gespeicherten Datenstand waren Einträge nicht lesbar (${names.join(", ")}); sie werden ohne die unlesbaren Angaben oder gar nicht angezeigt und konnten nicht beiseitegelegt werden, weil der Speicher voll ist. Bitte vor weiteren Änderungen Speicherplatz freigeben und ZANTOR neu starten.`;
}
