// The data document's JSON text, the same as JSON.stringify gives, made from the texts of the
// long members it shares with the document written before. Documents are never changed in place
// (a change makes a new document that keeps the untouched lists), so a member met again by
// identity has the text it had: a month pick stringifies none of the decade's lists, a new sale
// only the list of sales. The remembered texts are stretches of the last written text, which the
// storage holds anyway.

/** Members whose text is at least this long are remembered. */
export const rememberedTextLength = 65536;

let remembered = new WeakMap<object, string>();

function isPlainMember(value: unknown): value is object {
  if (typeof value !== "object" || value === null) return false;
  const prototype = Object.getPrototypeOf(value);
  return (
    (prototype === Object.prototype || prototype === Array.prototype) &&
    typeof (value as { toJSON?: unknown }).toJSON !== "function"
  );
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
  const long: { value: object; at: number; length: number }[] = [];
  let at = 1;
  for (const key of Object.keys(document)) {
    const value = (document as Record<string, unknown>)[key];
    // A member with its own toJSON is asked with its key, as JSON.stringify of the document does.
    if (typeof value === "object" && value !== null && !isPlainMember(value)) return JSON.stringify(document);
    const text = (isPlainMember(value) ? remembered.get(value) : undefined) ?? JSON.stringify(value);
    if (text === undefined) continue;
    const head = `${parts.length > 1 ? "," : ""}${JSON.stringify(key)}:`;
    parts.push(head, text);
    at += head.length;
    if (isPlainMember(value) && text.length >= rememberedTextLength) long.push({ value, at, length: text.length });
    at += text.length;
  }
  parts.push("}");
  // One join: a flat text, not a rope the next reader has to copy.
  const whole = parts.join("");
  for (const member of long) remembered.set(member.value, whole.substring(member.at, member.at + member.length));
  return whole;
}

/** Forgets every remembered text. */
export function forgetDocumentTexts(): void {
  remembered = new WeakMap();
}
