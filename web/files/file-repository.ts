import {
  callDesktopCommand,
  desktopFileSrc,
  isDesktopShell,
  type NativeInboxFile,
  type NativeVaultFile,
  type NativeVaultStatus,
} from "../store/desktop-bridge";
import {
  defaultDataStorageKey,
  pageStorage,
  readStoredAppData,
  removeStoredAppData,
  writeStoredAppData,
  type KeyValueStorage,
} from "../store/data-store";
import type {
  LocalVaultFile,
  LocalVaultStatus,
  ReceiptFolderContext,
  ReceiptInboxFile,
  WorkspaceData,
} from "../store/types";
import { randomBase36 } from "../base/random-id";

// The single door to stored data and documents: native store commands in the desktop, the
// browser database "melkar-files" elsewhere. The data methods use key-value storage in both.

export const vaultRootStorageKey = "zantor.desktopVaultRoot";
export const noLocalStorageMessage = "Kein lokaler Speicher verfügbar (window.localStorage fehlt).";
export const inboxDesktopOnlyMessage = "Beleg-Eingangsordner ist nur in der Desktop-App verfügbar.";

export const filesDatabaseName = "melkar-files";
export const filesStoreName = "attachments";

export interface InboxOptions {
  activeReceiptFingerprints?: string[] | null;
}

export interface FileRepository {
  loadAppData(key?: string): Promise<WorkspaceData | undefined>;
  saveAppData(data: WorkspaceData, key?: string): Promise<void>;
  clearAppData(key?: string): Promise<void>;
  saveFile(file: File, kind: string, context?: ReceiptFolderContext | null): Promise<LocalVaultFile>;
  listFiles(): Promise<LocalVaultFile[]>;
  clearFiles(): Promise<void>;
  listReceiptInboxFiles(
    context: ReceiptFolderContext | null | undefined,
    options?: InboxOptions,
  ): Promise<ReceiptInboxFile[]>;
  readReceiptInboxFile(entry: ReceiptInboxFile): Promise<File>;
  claimReceiptInboxFile(
    entry: ReceiptInboxFile,
    context: ReceiptFolderContext | null | undefined,
    options?: InboxOptions,
  ): Promise<LocalVaultFile>;
  moveFileToReceiptFolder(
    id: string,
    destination: "processed" | "error",
    context: ReceiptFolderContext | null | undefined,
  ): Promise<LocalVaultFile>;
  openReceiptInboxFolder(context: ReceiptFolderContext | null | undefined): Promise<string | undefined>;
}

export interface RepositoryOptions {
  storage?: KeyValueStorage;
  /** Browser variant only: the database factory (tests inject one). */
  indexedDB?: IDBFactory;
}

export function isDesktopApp(): boolean {
  return isDesktopShell();
}

export function getVaultRoot(): string | undefined {
  const value = pageStorage()?.getItem(vaultRootStorageKey)?.trim();
  return value ? value : undefined;
}

/** The file's type, else a guess by the end of its name. */
export function guessMimeType(fileName: string, type?: string): string {
  if (type) return type;
  const name = String(fileName ?? "").toLowerCase();
  if (name.endsWith(".pdf")) return "application/pdf";
  if (name.endsWith(".png")) return "image/png";
  if (name.endsWith(".jpg") || name.endsWith(".jpeg")) return "image/jpeg";
  if (name.endsWith(".webp")) return "image/webp";
  return "application/octet-stream";
}

export const activeContentRefusedMessage =
  "SVG- und HTML-Dateien werden nicht gespeichert, weil sie Programmcode enthalten können. Bitte PDF oder Foto (JPG, PNG, WEBP, HEIC) verwenden.";

const activeTypes = /^(image\/svg\+xml|text\/html|application\/xhtml\+xml)$/i;
const activeNames = /\.(svgz?|html?|xhtml|xht)$/i;

/** Whether a file is SVG or HTML by its type or name. */
export function isActiveContentType(file: { name?: string; type?: string }): boolean {
  return activeTypes.test(file.type ?? "") || activeNames.test(file.name ?? "");
}

/**
 * Whether a file could run as a page when opened: SVG or HTML by type or name, or an "image"
 * whose bytes begin with markup. Such files are never stored.
 */
export async function isActiveContent(file: Pick<File, "name" | "type" | "slice">): Promise<boolean> {
  if (isActiveContentType(file)) return true;
  if (
    !String(file.type ?? "")
      .toLowerCase()
      .startsWith("image/")
  )
    return false;
  const head = new TextDecoder("latin1").decode(new Uint8Array(await file.slice(0, 256).arrayBuffer()));
  return /^[\s\ufeff]*</.test(head);
}

async function refuseActiveContent(file: File): Promise<void> {
  if (await isActiveContent(file)) throw new Error(`${file.name}: ${activeContentRefusedMessage}`);
}

/** The file name in lower case, every run of `dropped` characters as one "-", cut to `length`. */
function fileSlug(fileName: string, dropped: RegExp, length: number): string {
  const slug = String(fileName ?? "")
    .toLowerCase()
    .replace(dropped, "-")
    .replace(/^-/, "")
    .replace(/-$/, "")
    .slice(0, length);
  return slug || "datei";
}

export function desktopFileSlug(fileName: string): string {
  return fileSlug(fileName, /[^a-z0-9.]+/g, 60);
}

export function browserFileSlug(fileName: string): string {
  return fileSlug(fileName, /[^a-z0-9]+/g, 42);
}

const issuedFileIds = new Set<string>();

/** kind-ms-random-slug; never the same id twice in one page, also within one millisecond. */
export function createFileId(kind: string, slug: string, now: number = Date.now()): string {
  let id = `${kind}-${now}-${randomBase36(6)}-${slug}`;
  for (let attempt = 1; issuedFileIds.has(id); attempt += 1) {
    // Draw again; should the random source repeat itself, move on by a millisecond.
    id = `${kind}-${attempt < 8 ? now : now + attempt}-${randomBase36(6)}-${slug}`;
  }
  issuedFileIds.add(id);
  return id;
}

/** "<byte count>-<32-bit FNV-1a in 8 hex digits>": the browser store's fingerprint. */
export function browserFingerprint(bytes: Uint8Array): string {
  let hash = 0x811c9dc5;
  for (const byte of bytes) {
    hash ^= byte;
    hash = Math.imul(hash, 0x01000193) >>> 0;
  }
  return `${bytes.length}-${(hash >>> 0).toString(16).padStart(8, "0")}`;
}

export function indexFilesById(files: LocalVaultFile[]): Record<string, LocalVaultFile> {
  const index: Record<string, LocalVaultFile> = {};
  for (const file of files) index[file.id] = file;
  return index;
}

function pageVaultFile(entry: NativeVaultFile): LocalVaultFile {
  return {
    id: entry.id,
    kind: entry.kind,
    fileName: entry.file_name,
    mimeType: entry.mime_type,
    size: entry.size,
    fingerprint: entry.fingerprint ?? null,
    createdAt: entry.created_at,
    dataUrl: desktopFileSrc(entry.absolute_path),
  };
}

function pageInboxFile(entry: NativeInboxFile): ReceiptInboxFile {
  return {
    fileName: entry.file_name,
    mimeType: entry.mime_type,
    size: entry.size,
    modifiedAt: entry.modified_at,
    absolutePath: entry.absolute_path,
    fingerprint: entry.fingerprint,
  };
}

function pageVaultStatus(status: NativeVaultStatus): LocalVaultStatus {
  return {
    configured: status.configured,
    rootPath: status.root_path,
    folders: status.folders,
    message: status.message,
  };
}

async function fileBytes(file: Blob): Promise<Uint8Array> {
  return new Uint8Array(await file.arrayBuffer());
}

function dataMethods(options: RepositoryOptions) {
  const storage = (): KeyValueStorage => {
    const chosen = options.storage ?? pageStorage();
    if (!chosen) throw new Error(noLocalStorageMessage);
    return chosen;
  };
  return {
    async loadAppData(key: string = defaultDataStorageKey): Promise<WorkspaceData | undefined> {
      const result = readStoredAppData(storage(), key);
      return result.data ? (result.data as WorkspaceData) : undefined;
    },
    async saveAppData(data: WorkspaceData, key: string = defaultDataStorageKey): Promise<void> {
      writeStoredAppData(storage(), data, key);
    },
    async clearAppData(key: string = defaultDataStorageKey): Promise<void> {
      removeStoredAppData(storage(), key);
    },
  };
}

const rootPath = (): string | null => getVaultRoot() ?? null;
const fingerprintsOf = (options?: InboxOptions): string[] | null => options?.activeReceiptFingerprints ?? null;
/** The store folder and the receipt folder a command works in. */
const inFolder = (context: ReceiptFolderContext | null | undefined) => ({
  rootPath: rootPath(),
  receiptContext: context ?? null,
});
/** The id, name, type and time of a file the store takes in. */
const newFile = (kind: string, fileName: string, type: string | undefined) => ({
  id: createFileId(kind, desktopFileSlug(fileName)),
  fileName,
  mimeType: guessMimeType(fileName, type),
  createdAt: new Date().toISOString(),
});

export function createDesktopRepository(options: RepositoryOptions = {}): FileRepository {
  return {
    ...dataMethods(options),
    async saveFile(file, kind, context) {
      await refuseActiveContent(file);
      const entry = await callDesktopCommand("save_local_vault_file", {
        ...inFolder(kind === "receipt" ? context : null),
        ...newFile(kind, file.name, file.type),
        kind,
        bytes: await fileBytes(file),
      });
      return pageVaultFile(entry);
    },
    async listFiles() {
      const entries = await callDesktopCommand("list_local_vault_files", { rootPath: rootPath() });
      return (entries ?? []).map(pageVaultFile);
    },
    async clearFiles() {
      await callDesktopCommand("clear_local_vault_files", { rootPath: rootPath() });
    },
    async listReceiptInboxFiles(context, inboxOptions) {
      const entries = await callDesktopCommand("list_receipt_inbox_files", {
        ...inFolder(context),
        activeReceiptFingerprints: fingerprintsOf(inboxOptions),
      });
      return (entries ?? []).map(pageInboxFile);
    },
    async readReceiptInboxFile(entry) {
      // The store folder goes along so the native side reads only inside it.
      const bytes = await callDesktopCommand("read_local_binary_file", {
        path: entry.absolutePath,
        rootPath: rootPath(),
      });
      const modified = Number(entry.modifiedAt);
      return new File([bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes ?? [])], entry.fileName, {
        type: entry.mimeType,
        lastModified: Number.isFinite(modified) && modified !== 0 ? modified : Date.now(),
      });
    },
    async claimReceiptInboxFile(entry, context, inboxOptions) {
      const claimed = await callDesktopCommand("claim_receipt_inbox_file", {
        ...inFolder(context),
        activeReceiptFingerprints: fingerprintsOf(inboxOptions),
        ...newFile("receipt", entry.fileName, entry.mimeType),
        absolutePath: entry.absolutePath,
      });
      return pageVaultFile(claimed);
    },
    async moveFileToReceiptFolder(id, destination, context) {
      const moved = await callDesktopCommand("move_local_vault_file", {
        ...inFolder(context),
        id,
        destination,
      });
      return pageVaultFile(moved);
    },
    async openReceiptInboxFolder(context) {
      return callDesktopCommand("open_receipt_inbox_folder", inFolder(context));
    },
  };
}

function openFilesDatabase(factory: IDBFactory | undefined): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    if (!factory) {
      reject(new Error("IndexedDB is not available."));
      return;
    }
    const request = factory.open(filesDatabaseName, 1);
    request.onupgradeneeded = () => {
      if (!request.result.objectStoreNames.contains(filesStoreName)) {
        request.result.createObjectStore(filesStoreName, { keyPath: "id" });
      }
    };
    request.onerror = () => reject(request.error);
    request.onsuccess = () => resolve(request.result);
  });
}

async function withFilesStore<T>(
  factory: IDBFactory | undefined,
  mode: IDBTransactionMode,
  work: (store: IDBObjectStore) => IDBRequest | null,
): Promise<T> {
  const database = await openFilesDatabase(factory);
  try {
    return await new Promise<T>((resolve, reject) => {
      const transaction = database.transaction(filesStoreName, mode);
      const request = work(transaction.objectStore(filesStoreName));
      let result: T;
      if (request) request.onsuccess = () => (result = request.result as T);
      transaction.oncomplete = () => resolve(result);
      transaction.onerror = () => reject(transaction.error);
      transaction.onabort = () => reject(transaction.error);
    });
  } finally {
    database.close();
  }
}

function readAsDataUrl(file: Blob, bytes: Uint8Array): Promise<string> {
  if (typeof FileReader !== "undefined") {
    return new Promise((resolve, reject) => {
      const reader = new FileReader();
      reader.onload = () => resolve(typeof reader.result === "string" ? reader.result : "");
      reader.onerror = () => reject(reader.error);
      reader.readAsDataURL(file);
    });
  }
  let binary = "";
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return Promise.resolve(`data:${file.type || "application/octet-stream"};base64,${btoa(binary)}`);
}

export function createBrowserRepository(options: RepositoryOptions = {}): FileRepository {
  const factory = () => options.indexedDB ?? (typeof indexedDB === "undefined" ? undefined : indexedDB);
  const desktopOnly = async (): Promise<never> => {
    throw new Error(inboxDesktopOnlyMessage);
  };
  return {
    ...dataMethods(options),
    async saveFile(file, kind) {
      await refuseActiveContent(file);
      const bytes = await fileBytes(file);
      const record: LocalVaultFile = {
        id: createFileId(kind, browserFileSlug(file.name)),
        kind,
        fileName: file.name,
        mimeType: guessMimeType(file.name, file.type),
        size: file.size,
        fingerprint: browserFingerprint(bytes),
        createdAt: new Date().toISOString(),
        dataUrl: await readAsDataUrl(file, bytes),
      };
      await withFilesStore(factory(), "readwrite", (store) => store.put(record));
      return record;
    },
    async listFiles() {
      return (await withFilesStore<LocalVaultFile[]>(factory(), "readonly", (store) => store.getAll())) ?? [];
    },
    async clearFiles() {
      await withFilesStore(factory(), "readwrite", (store) => store.clear());
    },
    async listReceiptInboxFiles() {
      return [];
    },
    readReceiptInboxFile: desktopOnly,
    claimReceiptInboxFile: desktopOnly,
    moveFileToReceiptFolder: desktopOnly,
    async openReceiptInboxFolder() {
      return undefined;
    },
  };
}

let repository: FileRepository | null = null;

/** The page's repository; the variant is chosen on the first call. */
export function getRepository(): FileRepository {
  if (!repository) repository = isDesktopApp() ? createDesktopRepository() : createBrowserRepository();
  return repository;
}

/** Prepares the store folder (default when blank) and remembers it; null outside the desktop. */
export async function prepareVault(folder?: string | null): Promise<LocalVaultStatus | null> {
  if (!isDesktopApp()) return null;
  const trimmed = folder?.trim();
  const status = pageVaultStatus(
    await callDesktopCommand("prepare_local_vault", { rootPath: trimmed ? trimmed : null }),
  );
  const storage = pageStorage();
  const root = status.rootPath?.trim();
  if (storage && root) storage.setItem(vaultRootStorageKey, root);
  return status;
}

/** Shows the store folder in the system's file browser; false when none is set. */
export async function openVaultFolder(): Promise<boolean> {
  const root = getVaultRoot();
  if (!root) return false;
  try {
    if ((await callDesktopCommand("open_file_path", { path: root })) === true) return true;
  } catch {
    // Fall back to the opener plug-in.
  }
  await callDesktopCommand("plugin:opener|open_path", { path: root });
  return true;
}
