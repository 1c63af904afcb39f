// The text of a caught failure, for a notice: an error's message or a thrown text, trimmed.

/** The failure's own words, or `fallback` where it has none (an empty message, a thrown object). */
export function errorText(error: unknown, fallback = ""): string {
  const text = error instanceof Error ? error.message.trim() : typeof error === "string" ? error.trim() : "";
  return text || fallback;
}
