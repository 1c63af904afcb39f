// The text of a caught failure, for a notice: an error's message or a thrown text, trimmed. A
// full storage is answered in German, whatever the engine says.

export const storageFullMessage =
  "Der Speicherplatz des Programms ist voll: Die letzte Änderung wurde nicht gespeichert, alles zuvor Gespeicherte bleibt erhalten. Bitte nicht mehr benötigte Belege, Testberichte oder Dateien entfernen.";

/** Whether the failure is a storage over its quota (the web view's key-value storage, its database). */
export function isStorageFull(error: unknown): boolean {
  if (!error || typeof error !== "object") return false;
  const { name, code, message } = error as { name?: unknown; code?: unknown; message?: unknown };
  return (
    name === "QuotaExceededError" ||
    name === "NS_ERROR_DOM_QUOTA_REACHED" ||
    code === 22 ||
    (typeof message === "string" && /exceeded the quota/i.test(message))
  );
}

/** The failure's own words, or `fallback` where it has none (an empty message, a thrown object). */
export function errorText(error: unknown, fallback = ""): string {
  if (isStorageFull(error)) return storageFullMessage;
  const text = error instanceof Error ? error.message.trim() : typeof error === "string" ? error.trim() : "";
  return text || fallback;
}
