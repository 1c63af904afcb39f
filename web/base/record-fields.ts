// Stored records read by a table of their fields: a field whose value is not of its kind reads as
// missing, or as its empty value where its record cannot do without it. Fields not in the table
// stay as stored, and a record whose fields all fit is answered as it is (no copy).

/**
 * The kind of a stored field: one with an `empty` value takes it instead of going missing;
 * `nullUnreadable`: a null in the field counts as unreadable though it reads as missing.
 */
export type FieldKind =
  | { kind: "text"; empty?: string; nullUnreadable?: boolean }
  | { kind: "number"; empty?: number }
  | { kind: "boolean" }
  | { kind: "texts" }
  | { kind: "rate" }
  | { kind: "record"; fields: FieldTable; empty?: Record<string, unknown> }
  | { kind: "records"; fields: FieldTable };

export type FieldTable = Readonly<Record<string, FieldKind>>;

export const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

// A decimal text with a point: "12.5", "-3", "0.07". One point with exactly three digits after it
// ("1.000") is a German thousand as often as a decimal, so it is no number.
const pointNumber = /^-?\d{1,15}(?:\.(?:\d{1,2}|\d{4,15}))?$/;

/** A stored number, or a decimal text with a point that reads as one unambiguously. */
export function readStoredNumber(value: unknown): number | undefined {
  if (typeof value === "number") return Number.isFinite(value) ? value : undefined;
  if (typeof value === "string" && pointNumber.test(value.trim())) return Number(value.trim());
  return undefined;
}

const absent = Symbol("absent");

/** The value read as its kind, `absent` when it cannot be; null and undefined are never passed. */
function readValue(kind: FieldKind, value: unknown): unknown {
  switch (kind.kind) {
    case "text":
      return typeof value === "string" ? value : absent;
    case "number":
      return readStoredNumber(value) ?? absent;
    case "boolean":
      return typeof value === "boolean" ? value : absent;
    case "rate":
      return value === "mixed" ? value : (readStoredNumber(value) ?? absent);
    case "texts":
      if (!Array.isArray(value)) return absent;
      return value.every((entry) => typeof entry === "string") ? value : value.filter((e) => typeof e === "string");
    case "record":
      return isRecord(value) ? readFields(value, kind.fields) : absent;
    case "records": {
      if (!Array.isArray(value)) return absent;
      // A copy only from the first entry that reads otherwise.
      let read: unknown[] | null = null;
      for (let at = 0; at < value.length; at += 1) {
        const entry: unknown = value[at];
        const fitted = isRecord(entry) ? readFields(entry, kind.fields) : absent;
        if (read === null && fitted === entry) continue;
        read ??= value.slice(0, at);
        if (fitted !== absent) read.push(fitted);
      }
      return read ?? value;
    }
  }
}

function emptyOf(kind: FieldKind): unknown {
  switch (kind.kind) {
    case "text":
    case "number":
      return kind.empty === undefined ? absent : kind.empty;
    case "record":
      return kind.empty === undefined ? absent : { ...kind.empty };
    default:
      return absent;
  }
}

/**
 * The record with every field of the table read as its kind. A field stored as null reads as
 * missing where the table gives it no empty value, and as that value where it does.
 */
export function readFields<T extends Record<string, unknown>>(record: T, table: FieldTable): T {
  let copy: Record<string, unknown> | null = null;
  for (const name in table) {
    if (!Object.prototype.hasOwnProperty.call(record, name)) continue;
    const value = record[name];
    if (value === undefined) continue;
    const kind = table[name];
    let read = value === null ? absent : readValue(kind, value);
    if (read === absent) read = emptyOf(kind);
    // A null with nothing to stand for it is left as stored: readers treat it as missing.
    if (read === absent && value === null) continue;
    if (read === value) continue;
    copy ??= { ...record };
    if (read === absent) delete copy[name];
    else copy[name] = read;
  }
  return (copy ?? record) as T;
}

/** Whether every field of the table in the record is stored as its kind (null only where it may be missing). */
export function fieldsFit(record: Record<string, unknown>, table: FieldTable): boolean {
  for (const name in table) {
    if (!Object.prototype.hasOwnProperty.call(record, name)) continue;
    const value = record[name];
    if (value === undefined) continue;
    const kind = table[name];
    if (value === null) {
      if (emptyOf(kind) !== absent || (kind.kind === "text" && kind.nullUnreadable)) return false;
      continue;
    }
    if (!valueFits(kind, value)) return false;
  }
  return true;
}

function valueFits(kind: FieldKind, value: unknown): boolean {
  switch (kind.kind) {
    case "text":
      return typeof value === "string";
    case "number":
      return typeof value === "number" ? Number.isFinite(value) : readStoredNumber(value) !== undefined;
    case "boolean":
      return typeof value === "boolean";
    case "rate":
      return value === "mixed" || readStoredNumber(value) !== undefined;
    case "texts":
      return Array.isArray(value) && value.every((entry) => typeof entry === "string");
    case "record":
      return isRecord(value) && fieldsFit(value, kind.fields);
    case "records":
      return Array.isArray(value) && value.every((entry) => isRecord(entry) && fieldsFit(entry, kind.fields));
  }
}

/** A record the list can keep: one with a text id (its id field, "id" unless named). */
export function hasTextId(record: Record<string, unknown>, idField = "id"): boolean {
  return typeof record[idField] === "string";
}
