// The page's door to the desktop shell: the command bridge and the map of its commands with
// their arguments and answers. A leaf: it imports nothing of the page.

export interface DesktopInternals {
  /** Bytes go as a Uint8Array (number lists are still taken); byte results come back as a Uint8Array. */
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  convertFileSrc(path: string, protocol?: "asset"): string;
  platform?: string;
}

/** A stored file as the native side describes it. */
export interface NativeVaultFile {
  id: string;
  kind: string;
  file_name: string;
  mime_type: string;
  size: number;
  created_at: string;
  rel_path?: string;
  absolute_path: string;
  fingerprint: string | null;
}

/** A file waiting in the receipt inbox folder. */
export interface NativeInboxFile {
  file_name: string;
  mime_type: string;
  size: number;
  modified_at: string;
  absolute_path: string;
  fingerprint: string;
}

export interface NativeVaultStatus {
  configured: boolean;
  root_path: string;
  folders: string[];
  message: string;
}

type ReceiptFolderArgs = { rootPath: string | null; receiptContext: unknown };

/** Every native command the page calls: its arguments and its answer. */
export type DesktopCommands = {
  prepare_local_vault: { args: { rootPath: string | null }; answer: NativeVaultStatus };
  get_local_vault_status: { args: { rootPath: string | null }; answer: NativeVaultStatus };
  save_local_vault_file: {
    args: ReceiptFolderArgs & {
      id: string;
      kind: string;
      fileName: string;
      mimeType: string;
      createdAt: string;
      bytes: Uint8Array | number[];
    };
    answer: NativeVaultFile;
  };
  list_local_vault_files: { args: { rootPath: string | null }; answer: NativeVaultFile[] };
  clear_local_vault_files: { args: { rootPath: string | null }; answer: unknown };
  list_receipt_inbox_files: {
    args: ReceiptFolderArgs & { activeReceiptFingerprints: string[] | null };
    answer: NativeInboxFile[];
  };
  read_local_binary_file: {
    args: { path: string; rootPath: string | null };
    answer: Uint8Array<ArrayBuffer> | number[] | null;
  };
  claim_receipt_inbox_file: {
    args: ReceiptFolderArgs & {
      activeReceiptFingerprints: string[] | null;
      id: string;
      absolutePath: string;
      fileName: string;
      mimeType: string;
      createdAt: string;
    };
    answer: NativeVaultFile;
  };
  move_local_vault_file: { args: ReceiptFolderArgs & { id: string; destination: string }; answer: NativeVaultFile };
  open_receipt_inbox_folder: { args: ReceiptFolderArgs; answer: string };
  open_file_path: { args: { path: string }; answer: boolean };
  open_external_target: { args: { target: string }; answer: boolean };
  reveal_file_in_folder: { args: { path: string }; answer: boolean };
  write_download_binary_file: { args: { fileName: string; bytes: Uint8Array | number[] }; answer: string };
  write_download_text_file: { args: { fileName: string; contents: string }; answer: string };
  extract_pdf_text: { args: { bytes: number[] }; answer: unknown };
  post_desktop_provider_request: { args: { request: unknown }; answer: unknown };
  load_desktop_storage_snapshot: { args: Record<string, unknown>; answer: unknown };
  save_desktop_storage_snapshot: { args: { values: unknown }; answer: unknown };
  save_desktop_storage_changes: { args: { changes: unknown }; answer: unknown };
  list_kept_storage_files: {
    args: Record<string, never>;
    answer: { name: string; size: number; modifiedAt: number }[];
  };
  read_kept_storage_file: { args: { name: string }; answer: Uint8Array<ArrayBuffer> | number[] };
  "plugin:dialog|open": { args: { directory: boolean; multiple: boolean; title: string }; answer: unknown };
  "plugin:opener|open_url": { args: { url: string }; answer: unknown };
  "plugin:opener|open_path": { args: { path: string }; answer: unknown };
  "plugin:path|resolve_directory": { args: { directory: string }; answer: string };
  "plugin:path|join": { args: { paths: string[] }; answer: string };
  "plugin:fs|write_file": { args: { path: string; data: Uint8Array | number[] }; answer: unknown };
};

export type DesktopCommandName = keyof DesktopCommands;
export type DesktopCommandArgs<C extends DesktopCommandName> = DesktopCommands[C]["args"];
export type DesktopCommandAnswer<C extends DesktopCommandName> = DesktopCommands[C]["answer"];

const internalsKey = "__ZANTOR_INTERNALS__";

/** True when the page runs inside the desktop shell (its script bridge object is present). */
export function isDesktopShell(): boolean {
  return typeof window !== "undefined" && internalsKey in window;
}

function internals(): DesktopInternals {
  const value = (window as unknown as Record<string, DesktopInternals | undefined>)[internalsKey];
  if (!value || typeof value.invoke !== "function") throw new Error("Desktop-Schnittstelle fehlt.");
  return value;
}

/** The failure text of a rejected command or any thrown value. */
export function desktopFailureText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

/** The native answer when all threads for a kind of work are taken. */
export const desktopBusyText =
  "ZANTOR bearbeitet gerade zu viele Anfragen gleichzeitig. Bitte gleich noch einmal versuchen.";
/** Shown when the command is still refused as busy after its one retry. */
export const desktopStillBusyMessage =
  "ZANTOR bearbeitet gerade zu viele Anfragen gleichzeitig, auch beim zweiten Versuch. Bitte warten, bis laufende Auslesungen fertig sind, und es dann erneut versuchen.";
export const busyRetryDelayMs = 1000;

/**
 * Calls a native command; rejects with an Error carrying the command's failure text unchanged.
 * A "busy" answer is retried once after a moment; a second one rejects with desktopStillBusyMessage.
 */
export async function callDesktopCommand<C extends DesktopCommandName>(
  command: C,
  args: DesktopCommandArgs<C>,
): Promise<DesktopCommandAnswer<C>> {
  for (let attempt = 0; ; attempt += 1) {
    try {
      return (await internals().invoke(command, args)) as DesktopCommandAnswer<C>;
    } catch (error) {
      const text = desktopFailureText(error);
      if (text !== desktopBusyText) throw error instanceof Error ? error : new Error(text);
      if (attempt > 0) throw new Error(desktopStillBusyMessage);
    }
    await new Promise((resolve) => setTimeout(resolve, busyRetryDelayMs));
  }
}

/** The address under which the web view loads a local file. */
export function desktopFileSrc(path: string): string {
  return internals().convertFileSrc(path, "asset");
}

/** The command's result, or null outside the desktop and on failure (logged). Never throws. */
export async function invokeDesktopCommand<C extends DesktopCommandName>(
  command: C,
  args: DesktopCommandArgs<C>,
): Promise<DesktopCommandAnswer<C> | null> {
  if (!isDesktopShell()) return null;
  try {
    const result = await callDesktopCommand(command, args);
    return result === undefined ? null : result;
  } catch (error) {
    console.warn(`Desktop-Befehl ${command} fehlgeschlagen:`, desktopFailureText(error));
    return null;
  }
}

/** Passes a command on by name, for code that takes its caller from outside (tests give a fake) and reads the answer itself. */
export function passDesktopCommand(command: string, args: Record<string, unknown>): Promise<unknown> {
  return callDesktopCommand(command as DesktopCommandName, args as DesktopCommandArgs<DesktopCommandName>);
}
