import { isWholeAuditEntry } from "../accounting/audit-log";

// What the readers of a data document leave out of a stored one: record lists of another type,
// entries that are no records, audit entries or their parts the log does not keep. A later write
// would drop them, so the stored text is kept aside first.

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

const recordLists: readonly (readonly [string, string])[] = [
  ["businesses", "Betriebe"],
  ["periods", "Monate"],
  ["salesEntries", "Umsätze"],
  ["bankTransactions", "Bankbuchungen"],
  ["receipts", "Belege"],
  ["menuSplits", "Speisen- und Getränkeaufteilungen"],
  ["importBatches", "Importe"],
];

/** A stored month the workspace can show: one with a text id (its label, when given, a text). */
export function isReadablePeriod(entry: unknown): boolean {
  return (
    isRecord(entry) && typeof entry.id === "string" && (entry.label === undefined || typeof entry.label === "string")
  );
}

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
  for (const [field, name] of recordLists) {
    const list = document[field];
    if (list === undefined || list === null) continue;
    if (!Array.isArray(list) || !list.every((entry) => entry === null || isRecord(entry))) out.push(name);
    else if (field === "receipts" && list.some(hasStrayAllocations)) out.push(name);
    else if (field === "periods" && !list.every((entry) => entry === null || isReadablePeriod(entry))) out.push(name);
  }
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
  return `Im gespeicherten Datenstand waren Einträge nicht lesbar (${names.join(", ")}); sie werden nicht angezeigt. Der bisherige Datenstand wurde unverändert beiseitegelegt. Unter „Konto“ im Bereich „Beiseitegelegte Datenstände“ können Sie ihn als Datei sichern.`;
}

/** The same when the copy could not be stored. */
export function partsLeftOutUnkeptMessage(names: readonly string[]): string {
  return `Im gespeicherten Datenstand waren Einträge nicht lesbar (${names.join(", ")}); sie werden nicht angezeigt und konnten nicht beiseitegelegt werden, weil der Speicher voll ist. Bitte vor weiteren Änderungen Speicherplatz freigeben und ZANTOR neu starten.`;
}
