import { nextTask } from "../base/tasks";

// The data document's JSON text, the same as JSON.stringify gives but with every character beyond
// U+00FF written as a \u escape (`latin1Text`), made from the texts of the long members it shares
// with the document written before. Documents are never changed in place (a change makes a new
// document that keeps the untouched lists), so a member met again by identity has the text it
// had: a month pick stringifies none of the decade's lists. A long list made from the one written
// before under its name by adding records at its start or end (an upload's receipt, an import's
// bookings, a new sale) keeps that list's text and stringifies only the added records, or takes
// their texts made ahead (`prepareRecordTexts`, in slices by a job that adds many). The
// remembered texts are stretches of the last written text, which the storage holds anyway; a
// document only read has none, and a job about to write one makes its lists' texts ahead in
// slices (`prepareDocumentTexts`), kept as those slices' texts until the write joins them into its
// own. A job that knows the document it is about to write makes its whole text in a task before
// the write (`prepareDocumentText`), so the write's task copies no text.

/** A character the engine cannot keep in one byte. */
const beyondLatin1 = /[^\u0000-\u00ff]/;
const hexDigits = "0123456789abcdef";
/** Codes turned into a text at a time. */
const codeRun = 4096;

/**
 * The JSON text with every character beyond U+00FF written as its \u escape: the same JSON value,
 * which the engine keeps in one byte a character while every character is at most U+00FF. One
 * "€" in a document would otherwise make its whole text, and each text made of it, two bytes a
 * character. The text is made anew from character codes: a stretch of a two-byte text stays a
 * two-byte text. Only for JSON texts, where such characters stand inside strings.
 */
export function latin1Text(text: string): string {
  if (!beyondLatin1.test(text)) return text;
  const runs: string[] = [];
  let codes: number[] = [];
  for (let index = 0; index < text.length; index += 1) {
    const code = text.charCodeAt(index);
    if (code <= 0xff) codes.push(code);
    else {
      codes.push(
        0x5c,
        0x75,
        hexDigits.charCodeAt(code >> 12),
        hexDigits.charCodeAt((code >> 8) & 15),
        hexDigits.charCodeAt((code >> 4) & 15),
        hexDigits.charCodeAt(code & 15),
      );
    }
    if (codes.length >= codeRun) {
      runs.push(String.fromCharCode(...codes));
      codes = [];
    }
  }
  runs.push(String.fromCharCode(...codes));
  return runs.join("");
}

/** JSON.stringify(value) as `latin1Text` writes it. */
function jsonText(value: unknown): string | undefined {
  const text = JSON.stringify(value);
  return text === undefined ? undefined : latin1Text(text);
}

/**
 * JSON.stringify(list) as `latin1Text` writes it; where a character beyond U+00FF occurs, only the
 * records holding one are made anew.
 */
function listText(list: readonly unknown[]): string {
  const text = JSON.stringify(list);
  if (!beyondLatin1.test(text)) return text;
  // A toJSON is asked with the record's place, which a record's own text does not give.
  if (list.some(hasToJson)) return latin1Text(text);
  const pieces: string[] = ["["];
  for (let index = 0; index < list.length; index += 1) {
    if (index > 0) pieces.push(",");
    // A place JSON leaves empty (a hole, undefined, a function) reads null in a list.
    pieces.push(jsonText(list[index]) ?? "null");
  }
  pieces.push("]");
  return pieces.join("");
}

/** Members whose text is at least this long are remembered. */
export const rememberedTextLength = 65536;

/**
 * A member's text: one string, or the pieces it is made of where a job made it ahead in slices
 * (`prepareDocumentTexts`), which the next write joins into its own text and so never as a
 * text of its own.
 */
type MemberText = string | readonly string[];

function textLength(text: MemberText): number {
  if (typeof text === "string") return text.length;
  let length = 0;
  for (const piece of text) length += piece.length;
  return length;
}

/** The text without its first character ("["), as pieces. */
function withoutFirst(text: MemberText): readonly string[] {
  return typeof text === "string" ? [text.slice(1)] : [text[0].slice(1), ...text.slice(1)];
}

/** The text without its last character ("]"), as pieces. */
function withoutLast(text: MemberText): readonly string[] {
  return typeof text === "string" ? [text.slice(0, -1)] : [...text.slice(0, -1), text[text.length - 1].slice(0, -1)];
}

let remembered = new WeakMap<object, MemberText>();
/** The long list last written under each member name of a document, with its text. */
let lastLists = new Map<string, { list: readonly unknown[]; text: MemberText }>();
/**
 * The member whose text is remembered under each name of a document. A member replaced under its
 * name loses its text: an older document still held somewhere (a closure of an earlier render)
 * would otherwise keep that text, and with it the whole text it is a stretch of.
 */
let lastMembers = new Map<string, object>();

/** The key of a member name in the maps: the document's own (its storage key) and the name. */
function slotOf(scope: string, name: string): string {
  return `${scope}\u0000${name}`;
}

/** Remembers the members' texts under their names; the members they replace let theirs go. */
function rememberMembers(
  scope: string,
  names: readonly string[],
  members: ReadonlyMap<string, { value: object; text: MemberText }>,
): void {
  const kept = new Set<object>();
  for (const member of members.values()) kept.add(member.value);
  for (const name of names) {
    const slot = slotOf(scope, name);
    const before = lastMembers.get(slot);
    if (before !== undefined && !kept.has(before)) remembered.delete(before);
    const member = members.get(name);
    if (!member) {
      lastMembers.delete(slot);
      lastLists.delete(slot);
      continue;
    }
    remembered.set(member.value, member.text);
    lastMembers.set(slot, member.value);
    if (Array.isArray(member.value)) lastLists.set(slot, { list: member.value, text: member.text });
    else lastLists.delete(slot);
  }
}

/** Texts of records made ahead for the next write, which takes them or lets them go. */
let recordTexts = new WeakMap<object, string>();
/**
 * The whole text made ahead for the next write, with the members it was made of, under its
 * document: let go with the next write, or with the document when none comes.
 */
let madeAhead = new WeakMap<object, { members: unknown[]; text: string; scope: string }>();

function isPlainMember(value: unknown): value is object {
  if (typeof value !== "object" || value === null) return false;
  const prototype = Object.getPrototypeOf(value);
  return (
    (prototype === Object.prototype || prototype === Array.prototype) &&
    typeof (value as { toJSON?: unknown }).toJSON !== "function"
  );
}

function hasToJson(value: unknown): boolean {
  return typeof value === "object" && value !== null && typeof (value as { toJSON?: unknown }).toJSON === "function";
}

/**
 * Makes the texts of records that a write will add to a long list, so that write stringifies none
 * of them; a job calls it on slices of its records, each in a task of its own.
 */
export function prepareRecordTexts(records: readonly unknown[]): void {
  for (const record of records) {
    if (isPlainMember(record) && !recordTexts.has(record)) recordTexts.set(record, jsonText(record) as string);
  }
}

/**
 * JSON.stringify(list.slice(from, to)) without its brackets, as pieces to join: the texts made
 * ahead where the first record has one.
 */
function addedPieces(list: readonly unknown[], from: number, to: number): string[] {
  const first = list[from];
  if (typeof first !== "object" || first === null || !recordTexts.has(first)) {
    return [listText(list.slice(from, to)).slice(1, -1)];
  }
  const pieces: string[] = [];
  for (let index = from; index < to; index += 1) {
    const record = list[index];
    const made = typeof record === "object" && record !== null ? recordTexts.get(record) : undefined;
    if (index > from) pieces.push(",");
    // A place JSON leaves empty (a hole, undefined, a function) reads null in a list.
    pieces.push(made ?? jsonText(record) ?? "null");
  }
  return pieces;
}

/**
 * The text of a list that is the earlier list with records added at its start or its end, as
 * pieces to join, from the earlier list's text; undefined otherwise. Records whose place changes
 * must not have a toJSON, which JSON.stringify asks with the record's place.
 */
function grownListPieces(
  list: readonly unknown[],
  earlier: { list: readonly unknown[]; text: MemberText },
): string[] | undefined {
  const before = earlier.list;
  const added = list.length - before.length;
  if (before.length === 0 || added <= 0) return undefined;
  let kept = true;
  for (let index = 0; index < before.length && kept; index += 1) kept = list[added + index] === before[index];
  if (kept) {
    for (let index = 0; index < list.length; index += 1) if (hasToJson(list[index])) return undefined;
    return ["[", ...addedPieces(list, 0, added), ",", ...withoutFirst(earlier.text)];
  }
  for (let index = 0; index < before.length; index += 1) if (list[index] !== before[index]) return undefined;
  for (let index = before.length; index < list.length; index += 1) if (hasToJson(list[index])) return undefined;
  return [...withoutLast(earlier.text), ",", ...addedPieces(list, before.length, list.length), "]"];
}

/** A document's text as pieces to join, with the long members' places in it. */
interface DocumentPieces {
  parts: string[];
  long: { key: string; value: object; at: number; length: number }[];
}

function isPlainDocument(document: unknown): document is object {
  return (
    typeof document === "object" &&
    document !== null &&
    !Array.isArray(document) &&
    Object.getPrototypeOf(document) === Object.prototype &&
    typeof (document as { toJSON?: unknown }).toJSON !== "function"
  );
}

/** The pieces of a plain document's text; its whole text where JSON.stringify must make it. */
function documentPieces(document: object, scope: string): DocumentPieces | string {
  const parts: string[] = ["{"];
  const long: DocumentPieces["long"] = [];
  let at = 1;
  for (const key of Object.keys(document)) {
    const value = (document as Record<string, unknown>)[key];
    // A member with its own toJSON is asked with its key, as JSON.stringify of the document does.
    if (typeof value === "object" && value !== null && !isPlainMember(value)) return jsonText(document) as string;
    const earlier = Array.isArray(value) ? lastLists.get(slotOf(scope, key)) : undefined;
    const known = isPlainMember(value) ? remembered.get(value) : undefined;
    let pieces: readonly string[] | undefined =
      known !== undefined
        ? typeof known === "string"
          ? [known]
          : known
        : earlier && Array.isArray(value)
          ? grownListPieces(value, earlier)
          : undefined;
    if (!pieces) {
      const text = Array.isArray(value) ? listText(value) : jsonText(value);
      if (text === undefined) continue;
      pieces = [text];
    }
    const head = `${parts.length > 1 ? "," : ""}${jsonText(key) as string}:`;
    parts.push(head);
    at += head.length;
    let length = 0;
    for (const piece of pieces) {
      parts.push(piece);
      length += piece.length;
    }
    if (isPlainMember(value) && length >= rememberedTextLength) long.push({ key, value, at, length });
    at += length;
  }
  parts.push("}");
  return { parts, long };
}

/** The pieces joined, and the long members' texts remembered as stretches of the whole. */
function joinedText(document: object, { parts, long }: DocumentPieces, scope: string): string {
  // One join: a flat text, not a rope the next reader has to copy; the long members' texts are
  // stretches of it.
  const whole = parts.join("");
  // The texts made ahead are in it now, or were made for a write that did not come.
  recordTexts = new WeakMap();
  const members = new Map<string, { value: object; text: string }>();
  for (const member of long) {
    members.set(member.key, { value: member.value, text: whole.substring(member.at, member.at + member.length) });
  }
  rememberMembers(scope, Object.keys(document), members);
  return whole;
}

/**
 * JSON.stringify(document) as `latin1Text` writes it; for a plain object, reusing the texts of long members written before
 * under the same `scope` (the document's storage key).
 */
export function documentText(document: unknown, scope = ""): string {
  if (!isPlainDocument(document)) return jsonText(document) as string;
  const ahead = madeAhead.get(document);
  madeAhead = new WeakMap();
  if (ahead && ahead.scope === scope && sameMembers(document, ahead.members)) return ahead.text;
  const pieces = documentPieces(document, scope);
  return typeof pieces === "string" ? pieces : joinedText(document, pieces, scope);
}

function sameMembers(document: object, members: readonly unknown[]): boolean {
  const values = Object.values(document);
  return values.length === members.length && values.every((value, index) => value === members[index]);
}

/**
 * Makes the whole text of a document the caller is about to write, its pieces in one task and
 * their join in the next, so that write takes it instead of making it in its own task. Only the
 * next write takes it, and only for this document with the same members: one whose members were
 * replaced meanwhile, or a write of another document first, lets it go.
 */
export async function prepareDocumentText(
  document: unknown,
  nextSlice: () => Promise<void> = nextTask,
  scope = "",
): Promise<void> {
  madeAhead = new WeakMap();
  if (!isPlainDocument(document)) return;
  const members = Object.values(document);
  const pieces = documentPieces(document, scope);
  if (typeof pieces !== "string") {
    await nextSlice();
    if (!sameMembers(document, members)) return;
  }
  const text = typeof pieces === "string" ? pieces : joinedText(document, pieces, scope);
  madeAhead.set(document, { members, text, scope });
}

/** Records a task of `prepareDocumentTexts` stringifies. */
const preparedSlice = 500;

/**
 * Makes the texts of the document's lists that no write has made yet (a document just read), a
 * slice of records a task, so that a write keeping or growing them stringifies none of them in
 * its one task. A list with a record that has its own toJSON is left to the write.
 */
export async function prepareDocumentTexts(
  document: unknown,
  nextSlice: () => Promise<void> = nextTask,
  scope = "",
): Promise<void> {
  if (!isPlainMember(document) || Array.isArray(document)) return;
  for (const key of Object.keys(document)) {
    const list = (document as Record<string, unknown>)[key];
    if (!Array.isArray(list) || !isPlainMember(list) || list.length === 0 || remembered.has(list)) continue;
    const pieces: string[] = ["["];
    let plain = true;
    for (let from = 0; from < list.length; from += preparedSlice) {
      await nextSlice();
      if (remembered.has(list)) break;
      const slice = list.slice(from, from + preparedSlice);
      plain = !slice.some(hasToJson);
      if (!plain) break;
      if (from > 0) pieces.push(",");
      pieces.push(listText(slice).slice(1, -1));
    }
    if (!plain || remembered.has(list)) continue;
    pieces.push("]");
    // Kept as pieces: the write joins them into its text, so no task makes this list's text alone.
    if (textLength(pieces) < rememberedTextLength) continue;
    rememberMembers(scope, [key], new Map([[key, { value: list, text: pieces }]]));
  }
}

/** Forgets every remembered text. */
export function forgetDocumentTexts(): void {
  remembered = new WeakMap();
  lastLists = new Map();
  lastMembers = new Map();
  recordTexts = new WeakMap();
  madeAhead = new WeakMap();
}
