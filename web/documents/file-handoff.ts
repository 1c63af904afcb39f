// The hand-off of finished files and links to the desktop (Downloads, reveal, open, mail drafts)
// with browser fall-backs.
import {
  callDesktopCommand,
  desktopFailureText as failureText,
  invokeDesktopCommand,
  isDesktopShell,
} from "../store/desktop-bridge";

/** An e-mail for the user's mail program; drafts carry no attachment. */
export interface MailDraft {
  to: string;
  subject: string;
  body: string;
}

let mailGuardUntil = 0;

/**
 * The recipient a mail link may carry: one address, local part "@" domain, without blank,
 * line break, comma, semicolon, colon, bracket, double quote or URL sign ("?", "&", "%",
 * "#") that a mail program could read as a further recipient or field; "" for anything else,
 * so the user chooses the recipient in the mail program.
 */
export function mailRecipient(to: unknown): string {
  const address = typeof to === "string" ? to.trim() : "";
  return /^[^\s\p{C}@,;:<>()[\]"\\?&%#]+@[^\s\p{C}@,;:<>()[\]"\\?&%#]+$/u.test(address) ? address : "";
}

/** The text with every half of a broken surrogate pair as U+FFFD, which a link can encode. */
function wellFormed(text: unknown): string {
  return String(text ?? "").replace(
    /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g,
    "\uFFFD",
  );
}

/** The subject on one line: line breaks and other control characters become blanks. */
function oneLine(text: unknown): string {
  return wellFormed(text)
    .replace(/[\p{Cc}\u2028\u2029]+/gu, " ")
    .trim();
}

function mailTarget(draft: MailDraft): string {
  return (
    "mailto:" +
    encodeURIComponent(mailRecipient(draft.to)) +
    "?subject=" +
    encodeURIComponent(oneLine(draft.subject)) +
    "&body=" +
    encodeURIComponent(wellFormed(draft.body))
  );
}

/** Takes a mail request unless one was accepted within the last 1500 ms. */
function acceptMailRequest(): boolean {
  const now = Date.now();
  if (now < mailGuardUntil) return false;
  mailGuardUntil = now + 1500;
  return true;
}

/** Opens a mail draft; calls within 1500 ms of an accepted one are dropped. */
export function openMailDraft(draft: MailDraft): void {
  if (!acceptMailRequest()) return;
  void openExternalTarget(mailTarget(draft));
}

/**
 * What became of a mail draft: opened by the desktop, handed to the browser (which says nothing
 * back), not opened because no mail program answered, or dropped as a repeat within 1500 ms.
 */
export type MailDraftOutcome = "opened" | "browser" | "failed" | "repeated";

/** Opens a mail draft like `openMailDraft` and says whether it really opened. */
export async function openMailDraftWithOutcome(draft: MailDraft): Promise<MailDraftOutcome> {
  if (!acceptMailRequest()) return "repeated";
  const target = mailTarget(draft);
  if (!isDesktopShell()) {
    setLocation(target);
    return "browser";
  }
  return (await openInDesktop(target)) ? "opened" : "failed";
}

/** The desktop's own opener, then the opener plugin; false when neither took the target. */
async function openInDesktop(target: string): Promise<boolean> {
  const opened = await invokeDesktopCommand("open_external_target", { target });
  if (opened === true) return true;
  try {
    await callDesktopCommand("plugin:opener|open_url", { url: target });
    return true;
  } catch (error) {
    console.warn("Externes Öffnen fehlgeschlagen:", failureText(error));
    return false;
  }
}

function setLocation(target: string): void {
  if (typeof window !== "undefined") window.location.href = target;
}

export async function openExternalTarget(target: string): Promise<void> {
  if (isDesktopShell() && (await openInDesktop(target))) return;
  setLocation(target);
}

/** Shows a saved file in its folder; false (with a warning) when that did not work. */
export async function revealSavedFile(path: string): Promise<boolean> {
  if (!isDesktopShell()) return false;
  const revealed = await invokeDesktopCommand("reveal_file_in_folder", { path });
  if (revealed !== true) console.warn("Gespeicherte Datei konnte nicht automatisch im Finder angezeigt werden.");
  return revealed === true;
}

export function browserDownload(fileName: string, blob: Blob): void {
  const url = URL.createObjectURL(blob);
  const anchor = document.createElement("a");
  anchor.href = url;
  anchor.download = fileName;
  anchor.style.display = "none";
  document.body.appendChild(anchor);
  anchor.click();
  anchor.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

/** The last path component of a page-given name, so a fall-back write stays in Downloads. */
export function downloadBaseName(fileName: string): string {
  const base = String(fileName ?? "")
    .split(/[\\/]/)
    .pop()
    ?.trim();
  return !base || base === "." || base === ".." ? "datei" : base;
}

export const downloadNameLimit = 80;
// Letters spelled out rather than dropped; other accents go with the decomposition.
const letterSpellings: Readonly<Record<string, string>> = {
  ä: "ae",
  ö: "oe",
  ü: "ue",
  ß: "ss",
  æ: "ae",
  œ: "oe",
  ø: "o",
  ł: "l",
  đ: "d",
  þ: "th",
};

/** Lower case, umlauts spelled out ("ä" "ae", "ß" "ss"), other accents dropped, every other run "-". */
export function foldedWords(text: string): string {
  return text
    .toLowerCase()
    .replace(/[äöüßæœøłđþ]/g, (letter) => letterSpellings[letter])
    .normalize("NFKD")
    .replace(/\p{M}+/gu, "")
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "");
}

/**
 * The one name every download is saved under, natively and in the browser: the last name part
 * with its words folded ("Müller & Söhne, März 2026.csv" gives "mueller-soehne-maerz-2026.csv"),
 * the extension kept, at most 80 characters, "datei" when no word is left, "-datei" after a
 * Windows device name.
 */
export function downloadFileName(fileName: string): string {
  const base = downloadBaseName(fileName);
  const dot = base.lastIndexOf(".");
  const extension = dot > 0 && /^[A-Za-z0-9]{1,8}$/.test(base.slice(dot + 1)) ? base.slice(dot + 1).toLowerCase() : "";
  const stem = foldedWords(extension ? base.slice(0, dot) : base) || "datei";
  const suffix = extension ? `.${extension}` : "";
  const cut = stem.slice(0, Math.max(1, downloadNameLimit - suffix.length)).replace(/-+$/, "");
  // A Windows device name ("con", "nul", "com1", ...) could not be copied there.
  return (/^(con|prn|aux|nul|com[0-9]|lpt[0-9])$/.test(cut) ? `${cut}-datei` : cut) + suffix;
}

/**
 * The name a download stands under in Downloads, as notices and mail bodies name it: the last
 * part of the saved path (a name taken gets " (2)" there), or for a browser download (path "")
 * the name it was handed to the browser under.
 */
export function savedFileName(requested: string, path: string): string {
  const base = path.split(/[\\/]/).pop();
  return base ? base : downloadFileName(requested);
}

export interface BinaryDownloadOptions {
  open?: boolean;
  reveal?: boolean;
}

/** Where a download went and how it was shown: opened, revealed in its folder, neither, or a browser download (path ""). */
export interface SavedDownload {
  path: string;
  shown: "opened" | "revealed" | "none" | "browser";
}

async function showSaved(path: string, open: boolean, reveal: boolean): Promise<SavedDownload["shown"]> {
  if (open && (await invokeDesktopCommand("open_file_path", { path })) === true) return "opened";
  if ((open || reveal) && (await revealSavedFile(path))) return "revealed";
  return "none";
}

/** Where a binary download went and how it was shown, or why it was not saved. */
export type BinaryDownloadOutcome = SavedDownload | { failure: string };

/**
 * Saves bytes into Downloads under `downloadFileName` (the download command keeps an earlier file
 * of that name) and opens or reveals it. In the desktop a failed native write is tried once more
 * by the file-system plug-in, then answered with its cause: the engine's download would go into
 * the same folder, and its failure would reach no one.
 */
export async function saveBinaryDownloadOutcome(
  fileName: string,
  bytes: Uint8Array,
  mimeType = "application/pdf",
  options: BinaryDownloadOptions = {},
): Promise<BinaryDownloadOutcome> {
  const { open = false, reveal = true } = options;
  const name = downloadFileName(fileName);
  if (isDesktopShell()) {
    let failure: string;
    try {
      const path = await callDesktopCommand("write_download_binary_file", { fileName: name, bytes });
      if (typeof path === "string" && path) return { path, shown: await showSaved(path, open, reveal) };
      failure = "Der Speicherort der Datei wurde nicht gemeldet.";
    } catch (error) {
      failure = failureText(error);
    }
    // The file-system plug-in, inside Downloads only; its failure keeps the first cause.
    try {
      const folder = await callDesktopCommand("plugin:path|resolve_directory", { directory: "Download" });
      const target = await callDesktopCommand("plugin:path|join", { paths: [folder, name] });
      await callDesktopCommand("plugin:fs|write_file", { path: target, data: bytes });
      return { path: target, shown: await showSaved(target, false, true) };
    } catch {
      return { failure };
    }
  }
  try {
    const copy = new Uint8Array(bytes.byteLength);
    copy.set(bytes);
    browserDownload(name, new Blob([copy.buffer], { type: mimeType }));
    return { path: "", shown: "browser" };
  } catch (error) {
    return { failure: `Browser-Download fehlgeschlagen: ${failureText(error)}` };
  }
}

/** As saveBinaryDownloadOutcome: null on failure (logged). */
export async function saveBinaryDownloadShown(
  fileName: string,
  bytes: Uint8Array,
  mimeType = "application/pdf",
  options: BinaryDownloadOptions = {},
): Promise<SavedDownload | null> {
  const outcome = await saveBinaryDownloadOutcome(fileName, bytes, mimeType, options);
  if ("failure" in outcome) {
    console.warn("PDF-Speicherung fehlgeschlagen:", outcome.failure);
    return null;
  }
  return outcome;
}

/** Saves bytes into Downloads: the path, "" for a browser download, null on failure. */
export async function saveBinaryDownload(
  fileName: string,
  bytes: Uint8Array,
  mimeType = "application/pdf",
  options: BinaryDownloadOptions = {},
): Promise<string | null> {
  return (await saveBinaryDownloadShown(fileName, bytes, mimeType, options))?.path ?? null;
}

/** Where a text download went (its path, "" for a browser download), or why it was not saved. */
export type TextDownloadOutcome = { path: string } | { failure: string };

/**
 * Saves a text into Downloads under `downloadFileName` and reveals it. In the desktop a failed
 * native write is final: the engine's download would go into the same folder, and its failure
 * would reach no one. Outside the desktop the text becomes a browser download.
 */
export async function saveTextDownloadOutcome(
  fileName: string,
  contents: string,
  mimeType = "application/json;charset=utf-8",
  options: { reveal?: boolean } = {},
): Promise<TextDownloadOutcome> {
  const { reveal = true } = options;
  const name = downloadFileName(fileName);
  if (isDesktopShell()) {
    try {
      const path = await callDesktopCommand("write_download_text_file", { fileName: name, contents });
      if (typeof path !== "string" || !path) return { failure: "Der Speicherort der Datei wurde nicht gemeldet." };
      if (reveal) await revealSavedFile(path);
      return { path };
    } catch (error) {
      return { failure: failureText(error) };
    }
  }
  try {
    browserDownload(name, new Blob([contents], { type: mimeType }));
    return { path: "" };
  } catch (error) {
    return { failure: `Browser-Download fehlgeschlagen: ${failureText(error)}` };
  }
}

/** As saveTextDownloadOutcome: the path, "" for a browser download, null on failure (logged). */
export async function saveTextDownload(
  fileName: string,
  contents: string,
  mimeType = "application/json;charset=utf-8",
  options: { reveal?: boolean } = {},
): Promise<string | null> {
  const outcome = await saveTextDownloadOutcome(fileName, contents, mimeType, options);
  if ("path" in outcome) return outcome.path;
  console.warn("Textdatei konnte nicht gespeichert werden:", outcome.failure);
  return null;
}

export type PdfSource =
  Uint8Array | (() => Uint8Array | null | undefined | Promise<Uint8Array | null | undefined>) | null | undefined;

export async function resolveGeneratedPdf(source: PdfSource): Promise<Uint8Array | null> {
  if (!source) return null;
  if (typeof source === "function") return (await source()) ?? null;
  return source;
}

export async function saveGeneratedPdf(fileName: string, source: PdfSource): Promise<string | null> {
  const bytes = await resolveGeneratedPdf(source);
  if (!bytes) return null;
  return saveBinaryDownload(fileName, bytes);
}

/** A document number as a file-name part: "Über 1/2" gives "Über-1-2", nothing left gives "dokument". */
export function safeDocumentFileName(text: string): string {
  const cleaned = String(text ?? "")
    .replace(/[^A-Za-z0-9_äöüÄÖÜß. -]+/g, "-")
    .replace(/\s+/g, "-")
    .replace(/-+/g, "-")
    .replace(/^-/, "")
    .replace(/-$/, "");
  return cleaned || "dokument";
}
