// The audit log of tax-relevant changes: building entries and change lists, appending them without
// duplicates, reading them filtered and newest first, and validating a stored log.

import { plainDecimalText } from "./money";
import type { AuditChange, AuditEntityType, AuditLogEntry } from "./records";

/** German names of the entity kinds, used when a record has no label of its own. */
export const auditEntityKindLabels: Readonly<Record<AuditEntityType, string>> = {
  bank_transaction: "Bankbuchung",
  receipt: "Beleg",
  vat_period: "Monat",
};

export interface AuditEntryInput {
  businessId: string;
  periodId: string;
  entityType: AuditEntityType | string;
  entityId: string;
  entityLabel?: string;
  action: string;
  changes?: readonly AuditChange[];
  reason?: string;
  /** Defaults to the current time. */
  timestamp?: string;
}

export interface AuditLogFilter {
  businessId?: string;
  periodId?: string;
  entityType?: string;
  entityId?: string;
}

/** A document carrying an audit log (absent in older documents). */
export interface AuditedDocument {
  auditLog?: AuditLogEntry[];
}

export function auditEntryId(entityType: string, entityId: string, action: string, timestamp: string): string {
  return `accounting-audit-${entityType}-${entityId}-${action}-${timestamp}`;
}

/**
 * The label the entry is stored with: the given label, else the record's id, else the German
 * name of its kind. A stored entry without a label is dropped when the log is read back.
 */
function entryLabel(input: AuditEntryInput): string {
  const label = input.entityLabel?.trim();
  if (label) return input.entityLabel as string;
  if (input.entityId?.trim()) return input.entityId;
  return auditEntityKindLabels[input.entityType as AuditEntityType] ?? (input.entityType || "Eintrag");
}

export function createAuditEntry(input: AuditEntryInput): AuditLogEntry {
  const timestamp = input.timestamp ?? new Date().toISOString();
  const entry: AuditLogEntry = {
    id: auditEntryId(input.entityType, input.entityId, input.action, timestamp),
    businessId: input.businessId,
    periodId: input.periodId,
    entityType: input.entityType,
    entityId: input.entityId,
    entityLabel: entryLabel(input),
    action: input.action,
    timestamp,
    changes: [...(input.changes ?? [])],
  };
  const reason = input.reason?.trim();
  if (reason) entry.reason = reason;
  return entry;
}

/** The display text of a value in a change record. */
export function auditValueText(value: unknown): string {
  if (value === undefined || value === null || value === "") return "-";
  if (typeof value === "number") {
    if (!Number.isFinite(value)) return "-";
    // Shortest digits as plain decimal text, never with an exponent (1e-7 gives 0.0000001).
    const digits = plainDecimalText(Math.abs(value));
    return value < 0 ? `-${digits}` : digits;
  }
  if (typeof value === "boolean") return value ? "Ja" : "Nein";
  return String(value);
}

/** A change record, or nothing when both values show the same text. */
export function fieldChange(field: string, label: string, before: unknown, after: unknown): AuditChange | undefined {
  const beforeText = auditValueText(before);
  const afterText = auditValueText(after);
  if (beforeText === afterText) return undefined;
  return { field, label, before: beforeText, after: afterText };
}

export function compactChanges(changes: readonly (AuditChange | undefined | null)[]): AuditChange[] {
  return changes.filter((change): change is AuditChange => Boolean(change));
}

/**
 * The ids of a log, handed on to the log made from it by putting entries in front: the set
 * always holds the ids of its latest log (`of`), so years of entries are gathered once, not at
 * every change.
 */
const logIds = new WeakMap<readonly AuditLogEntry[], { of: readonly AuditLogEntry[]; ids: Set<string> }>();

function idsOf(log: readonly AuditLogEntry[]): Set<string> {
  const known = logIds.get(log);
  if (known?.of === log) return known.ids;
  const ids = new Set(log.map((entry) => entry.id));
  logIds.set(log, { of: log, ids });
  return ids;
}

/** Puts the entries not yet logged in front of the log; the same document when nothing is new. */
export function appendAuditEntries<T extends AuditedDocument>(document: T, entries: readonly AuditLogEntry[]): T {
  if (entries.length === 0) return document;
  const existing = document.auditLog ?? [];
  const ids = idsOf(existing);
  const added = entries.filter((entry) => !ids.has(entry.id));
  if (added.length === 0) return document;
  const auditLog = added.concat(existing);
  for (const entry of added) ids.add(entry.id);
  logIds.set(auditLog, { of: auditLog, ids });
  (logIds.get(existing) as { of: readonly AuditLogEntry[] }).of = auditLog;
  const existingRead = readLogs.get(existing);
  if (existingRead) {
    const read = withReadEntries(added, existingRead, existing === existingRead ? auditLog : null);
    readLogs.set(auditLog, read);
    readLogs.set(read, read);
  }
  return { ...document, auditLog };
}

/**
 * What reading the added entries put in front of a log gives, from what reading the log gave: the
 * added entries read and merged into it by time, as the stable sort places them (`log`, the
 * whole list, when it read as itself and they read as they are and are the newest).
 */
function withReadEntries(
  added: readonly AuditLogEntry[],
  read: readonly AuditLogEntry[],
  log: AuditLogEntry[] | null,
): AuditLogEntry[] {
  const fresh = newestFirst(added.filter(isStoredAuditEntry).map(readEntry));
  const newest = fresh.length === 0 || read.length === 0 || fresh[fresh.length - 1].timestamp >= read[0].timestamp;
  if (log && newest && fresh.length === added.length && fresh.every((entry, at) => entry === added[at])) return log;
  // Each goes before the first read entry not newer than it (the read log is newest first).
  const pieces: AuditLogEntry[][] = [];
  let from = 0;
  for (const entry of fresh) {
    let low = from;
    let high = read.length;
    while (low < high) {
      const middle = (low + high) >>> 1;
      if (read[middle].timestamp > entry.timestamp) low = middle + 1;
      else high = middle;
    }
    pieces.push(read.slice(from, low), [entry]);
    from = low;
  }
  return ([] as AuditLogEntry[]).concat(...pieces, read.slice(from));
}

export function appendAuditEntry<T extends AuditedDocument>(document: T, entry: AuditLogEntry): T {
  return appendAuditEntries(document, [entry]);
}

function newestFirst(entries: AuditLogEntry[]): AuditLogEntry[] {
  return entries.sort((a, b) => (a.timestamp < b.timestamp ? 1 : a.timestamp > b.timestamp ? -1 : 0));
}

export function queryAuditLog(document: AuditedDocument, filter: AuditLogFilter = {}): AuditLogEntry[] {
  const keys = ["businessId", "periodId", "entityType", "entityId"] as const;
  const entries = (document.auditLog ?? []).filter((entry) =>
    keys.every((key) => !filter[key] || entry[key] === filter[key]),
  );
  return newestFirst(entries);
}

function isFilledText(value: unknown): boolean {
  return typeof value === "string" && value.length > 0;
}

const requiredEntryFields = [
  "id",
  "businessId",
  "periodId",
  "entityType",
  "entityId",
  "entityLabel",
  "action",
  "timestamp",
] as const;

/** Whether a stored entry is one the log keeps. */
export function isStoredAuditEntry(entry: unknown): entry is AuditLogEntry {
  if (typeof entry !== "object" || entry === null) return false;
  const record = entry as Record<string, unknown>;
  return requiredEntryFields.every((key) => isFilledText(record[key])) && Array.isArray(record.changes);
}

function isShownValue(value: unknown): boolean {
  return value === undefined || value === null || ["string", "number", "boolean"].includes(typeof value);
}

/** A stored change as the log shows it: its values as display texts; nothing when it has none to show. */
function readChange(change: unknown): AuditChange | undefined {
  if (typeof change !== "object" || change === null || Array.isArray(change)) return undefined;
  const { field, label, before, after } = change as Record<string, unknown>;
  if (typeof field !== "string" || typeof label !== "string" || !isShownValue(before) || !isShownValue(after))
    return undefined;
  if (typeof before === "string" && typeof after === "string") return change as AuditChange;
  const text = (value: unknown) => (typeof value === "string" ? value : auditValueText(value));
  return { ...(change as AuditChange), before: text(before), after: text(after) };
}

function hasReadableReason(entry: AuditLogEntry): boolean {
  return entry.reason === undefined || typeof entry.reason === "string";
}

/** A kept entry as the views show it: changes and a reason that hold no texts are left out. */
function readEntry(entry: AuditLogEntry): AuditLogEntry {
  const changes = entry.changes.map(readChange);
  // An entry is kept as it is only when every change reads as itself (a missing one never does).
  if (hasReadableReason(entry) && changes.every((change, at) => change !== undefined && change === entry.changes[at]))
    return entry;
  const read: AuditLogEntry = { ...entry, changes: compactChanges(changes) };
  if (!hasReadableReason(entry)) delete read.reason;
  return read;
}

/** Whether the log keeps a stored entry with all its changes and its reason. */
export function isWholeAuditEntry(entry: unknown): boolean {
  return (
    isStoredAuditEntry(entry) &&
    hasReadableReason(entry) &&
    entry.changes.every((change) => readChange(change) !== undefined)
  );
}

/**
 * Each stored log as read, and each read log as itself: a log read once, or one that only had
 * read entries put in front in order, is not read again.
 */
const readLogs = new WeakMap<readonly unknown[], AuditLogEntry[]>();

/** The valid entries of a stored log, newest first; anything else is dropped. */
export function normalizeAuditLog(stored: unknown): AuditLogEntry[] {
  if (!Array.isArray(stored)) return [];
  const known = readLogs.get(stored);
  if (known) return known;
  const read = newestFirst(stored.filter(isStoredAuditEntry).map(readEntry));
  // A log that reads as it is stays the same list, so what is worked out from it (its stored parts) stays.
  const same = read.length === stored.length && read.every((entry, at) => entry === stored[at]);
  const result = same ? (stored as AuditLogEntry[]) : read;
  readLogs.set(stored, result);
  readLogs.set(result, result);
  // Gathered while the log is read anyway, so the first change does not wait for it.
  idsOf(result);
  return result;
}
