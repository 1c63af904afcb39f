// The data document's JSON text, the same as JSON.stringify gives, made from the texts of the
// long members it shares with the document written before. Documents are never changed in place
// (a change makes a new document that keeps the untouched lists), so a member met again by
// identity has the text it had: a month pick stringifies none of the decade's lists. A long list
// made from the one written before under its name by adding records at its start or end (an
// upload's receipt, an import's bookings, a new sale) keeps that list's text and stringifies
// only the added records. The remembered texts are stretches of the last written text, which the
// storage holds anyway.

/** Members whose text is at least this long are remembered. */
export const rememberedTextLength = 65536;

let remembered = new WeakMap<object, string>();
/** The long list last written under each member name, with its text. */
let lastLists = new Map<string, { list: readonly unknown[]; text: string }>();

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
 * The text of a list that is the earlier list with records added at its start or its end, from
 * the earlier list's text; undefined otherwise. Records whose place changes must not have a
 * toJSON, which JSON.stringify asks with the record's place.
 */
function grownListText(
  list: readonly unknown[],
  earlier: { list: readonly unknown[]; text: string },
): string | undefined {
  const before = earlier.list;
  const added = list.length - before.length;
  if (before.length === 0 || added <= 0) return undefined;
  let kept = true;
  for (let index = 0; index < before.length && kept; index += 1) kept = list[added + index] === before[index];
  if (kept) {
    for (let index = 0; index < list.length; index += 1) if (hasToJson(list[index])) return undefined;
    return `${JSON.stringify(list.slice(0, added)).slice(0, -1)},${earlier.text.slice(1)}`;
  }
  for (let index = 0; index < before.length; index += 1) if (list[index] !== before[index]) return undefined;
  for (let index = before.length; index < list.length; index += 1) if (hasToJson(list[index])) return undefined;
  return `${earlier.text.slice(0, -1)},${JSON.stringify(list.slice(before.length)).slice(1)}`;
}

/** JSON.stringify(document) for a plain object, reusing the texts of long members written before. */
export function documentText(document: unknown): string {
  if (
    typeof document !== "object" ||
    document === null ||
    Array.isArray(document) ||
    Object.getPrototypeOf(document) !== Object.prototype
  ) {
    return JSON.stringify(document);
  }
  if (typeof (document as { toJSON?: unknown }).toJSON === "function") return JSON.stringify(document);
  const parts: string[] = ["{"];
  const long: { key: string; value: object; at: number; length: number }[] = [];
  let at = 1;
  for (const key of Object.keys(document)) {
    const value = (document as Record<string, unknown>)[key];
    // A member with its own toJSON is asked with its key, as JSON.stringify of the document does.
    if (typeof value === "object" && value !== null && !isPlainMember(value)) return JSON.stringify(document);
    const earlier = Array.isArray(value) ? lastLists.get(key) : undefined;
    const text =
      (isPlainMember(value) ? remembered.get(value) : undefined) ??
      (earlier && Array.isArray(value) ? grownListText(value, earlier) : undefined) ??
      JSON.stringify(value);
    if (text === undefined) continue;
    const head = `${parts.length > 1 ? "," : ""}${JSON.stringify(key)}:`;
    parts.push(head, text);
    at += head.length;
    if (isPlainMember(value) && text.length >= rememberedTextLength) long.push({ key, value, at, length: text.length });
    at += text.length;
  }
  parts.push("}");
  // One join: a flat text, not a rope the next reader has to copy.
  const whole = parts.join("");
  for (const member of long) {
    const text = whole.substring(member.at, member.at + member.length);
    remembered.set(member.value, text);
    if (Array.isArray(member.value)) lastLists.set(member.key, { list: member.value, text });
  }
  return whole;
}

/** Forgets every remembered text. */
export function forgetDocumentTexts(): void {
  remembered = new WeakMap();
  lastLists = new Map();
}
