// Three-way merge of JSON documents: a writer's document (ours), derived from the one it read
// (base), laid onto the document stored now (theirs), so a write never takes back what another
// writer stored in between. Objects merge key by key, lists of records with an "id" record by
// record; elsewhere a value ours changed wins, and one it left as it was takes theirs.

type Json = unknown;

function isObject(value: Json): value is Record<string, Json> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function hasOwn(value: Record<string, Json>, key: string): boolean {
  return Object.prototype.hasOwnProperty.call(value, key);
}

/** Equal as JSON (key order aside). */
export function sameJson(a: Json, b: Json): boolean {
  if (a === b) return true;
  if (Array.isArray(a)) {
    if (!Array.isArray(b) || a.length !== b.length) return false;
    for (let index = 0; index < a.length; index += 1) if (!sameJson(a[index], b[index])) return false;
    return true;
  }
  if (isObject(a)) {
    if (!isObject(b)) return false;
    const keys = Object.keys(a).filter((key) => a[key] !== undefined);
    if (keys.length !== Object.keys(b).filter((key) => b[key] !== undefined).length) return false;
    return keys.every((key) => hasOwn(b, key) && sameJson(a[key], b[key]));
  }
  return false;
}

function recordId(value: Json): string | null {
  return isObject(value) && typeof value.id === "string" && value.id !== "" ? value.id : null;
}

function byId(list: Json[]): Map<string, Json> | null {
  const out = new Map<string, Json>();
  for (const item of list) {
    const id = recordId(item);
    if (id === null || out.has(id)) return null;
    out.set(id, item);
  }
  return out;
}

function mergeObjects(
  base: Record<string, Json> | undefined,
  ours: Record<string, Json>,
  theirs: Record<string, Json>,
): Record<string, Json> {
  const out: Record<string, Json> = {};
  const keys = [...Object.keys(ours), ...Object.keys(theirs).filter((key) => !hasOwn(ours, key))];
  for (const key of keys) {
    const inBase = base !== undefined && hasOwn(base, key);
    const inOurs = hasOwn(ours, key) && ours[key] !== undefined;
    const inTheirs = hasOwn(theirs, key) && theirs[key] !== undefined;
    if (inOurs && inTheirs) out[key] = mergeDocument(inBase ? base[key] : undefined, ours[key], theirs[key]);
    else if (inOurs) {
      // Theirs removed it: gone unless ours changed it.
      if (!inBase || !sameJson(base[key], ours[key])) out[key] = ours[key];
    } else if (inTheirs) {
      // Ours removed it: gone unless theirs changed it.
      if (!inBase || !sameJson(base[key], theirs[key])) out[key] = theirs[key];
    }
  }
  return out;
}

function mergeRecords(base: Json, ours: Json[], theirs: Json[]): Json[] | null {
  const oursById = byId(ours);
  const theirsById = byId(theirs);
  const baseById = Array.isArray(base) ? byId(base) : new Map<string, Json>();
  if (!oursById || !theirsById || !baseById) return null;
  const out: Json[] = [];
  const place = (id: string) => {
    const inBase = baseById.has(id);
    const mine = oursById.get(id);
    const other = theirsById.get(id);
    if (mine !== undefined && other !== undefined) out.push(mergeDocument(baseById.get(id), mine, other));
    else if (mine !== undefined) {
      if (!inBase || !sameJson(baseById.get(id), mine)) out.push(mine);
    } else if (other !== undefined) {
      if (!inBase || !sameJson(baseById.get(id), other)) out.push(other);
    }
  };
  for (const id of oursById.keys()) place(id);
  for (const id of theirsById.keys()) if (!oursById.has(id)) place(id);
  return out;
}

/** The document that holds ours' changes since base and theirs' changes since base. */
export function mergeDocument(base: Json, ours: Json, theirs: Json): Json {
  if (ours === base || sameJson(ours, base)) return theirs;
  if (theirs === base || sameJson(theirs, base)) return ours;
  if (isObject(ours) && isObject(theirs)) return mergeObjects(isObject(base) ? base : undefined, ours, theirs);
  if (Array.isArray(ours) && Array.isArray(theirs)) return mergeRecords(base, ours, theirs) ?? ours;
  return ours;
}
