import { IDBFactory } from "fake-indexeddb";
import { afterEach, describe, expect, it, vi } from "vitest";
import { MemoryStorage } from "../store/memory-storage";
import type { ReceiptFolderContext, ReceiptInboxFile } from "../store/types";
import {
  browserFileSlug,
  browserFingerprint,
  createBrowserRepository,
  createDesktopRepository,
  createFileId,
  activeContentRefusedMessage,
  desktopFileSlug,
  inboxDesktopOnlyMessage,
  isActiveContent,
  noLocalStorageMessage,
  openVaultFolder,
  prepareVault,
  vaultRootStorageKey,
} from "./file-repository";

type Handler = (args: Record<string, unknown>) => unknown;

/** Injects the desktop marker global as the host's user script defines it. */
function fakeDesktop(handlers: Record<string, Handler> = {}) {
  const calls: [string, Record<string, unknown>][] = [];
  const localStorage = new MemoryStorage();
  vi.stubGlobal("window", {
    localStorage,
    __ZANTOR_INTERNALS__: {
      platform: "linux",
      convertFileSrc: (path: string) => "asset://localhost/" + encodeURIComponent(path),
      invoke: async (command: string, args: Record<string, unknown> = {}) => {
        calls.push([command, args]);
        const handler = handlers[command];
        if (!handler) throw `Command ${command} not found`;
        return handler(args);
      },
    },
  });
  return { calls, localStorage };
}

const nativeEntry = (args: Record<string, unknown>) => ({
  id: args.id,
  kind: args.kind ?? "receipt",
  file_name: args.fileName,
  mime_type: args.mimeType,
  size: 3,
  created_at: args.createdAt,
  rel_path: "belege/x",
  absolute_path: "/home/u/ZANTOR/belege/x",
  fingerprint: "3-0123456789abcdef",
});

const context: ReceiptFolderContext = {
  businessId: "business-default",
  businessName: "Café",
  year: 2026,
  month: 3,
  monthLabel: "März 2026",
};

afterEach(() => vi.unstubAllGlobals());

describe("file ids and slugs", () => {
  it.each([
    ["Rechnung Mai.pdf", "rechnung-mai.pdf", "rechnung-mai-pdf"],
    ["Ärger.pdf", "rger.pdf", "rger-pdf"],
    ["ÄÖÜ", "datei", "datei"],
    ["b".repeat(80), "b".repeat(60), "b".repeat(42)],
  ])("slugs %j", (name, desktop, browser) => {
    expect(desktopFileSlug(name)).toBe(desktop);
    expect(browserFileSlug(name)).toBe(browser);
  });

  it("never repeats an id, also within one millisecond and with a repeating random source", () => {
    vi.stubGlobal("crypto", { getRandomValues: (array: Uint32Array) => array.fill(0) });
    const ids = [createFileId("receipt", "a.pdf", 1000), createFileId("receipt", "a.pdf", 1000)];
    expect(new Set(ids).size).toBe(2);
    vi.unstubAllGlobals();
    expect(createFileId("logo", "l.png", 5)).toMatch(/^logo-5-[a-z0-9]{0,6}-l\.png$/);
  });

  it("fingerprints browser files with the 32-bit FNV-1a form", () => {
    expect(browserFingerprint(new TextEncoder().encode("abc"))).toBe("3-1a47e90b");
    expect(browserFingerprint(new Uint8Array())).toBe("0-811c9dc5");
  });
});

describe("files that could run as a page", () => {
  it.each([
    ["logo.svg", "image/svg+xml", "<svg/>", true],
    ["beleg.SVG", "", "<svg/>", true],
    ["rechnung.html", "text/html", "<p>", true],
    ["getarnt.png", "image/png", "  <svg onload=alert(1)>", true],
    ["foto.png", "image/png", "\u0089PNG", false],
    ["beleg.pdf", "application/pdf", "%PDF-1.4", false],
    ["rechnung.xml", "application/xml", "<?xml version='1.0'?>", false],
  ])("%s (%s) is refused: %s", async (name, type, content, refused) => {
    expect(await isActiveContent(new File([content], name, { type }))).toBe(refused);
  });

  it("stores none of them, in the browser and in the desktop", async () => {
    const svg = new File(["<svg/>"], "logo.svg", { type: "image/svg+xml" });
    const desktop = fakeDesktop({ save_local_vault_file: nativeEntry });
    await expect(createDesktopRepository().saveFile(svg, "receipt")).rejects.toThrow(activeContentRefusedMessage);
    expect(desktop.calls).toEqual([]);
    vi.unstubAllGlobals();
    await expect(createBrowserRepository({ indexedDB: new IDBFactory() }).saveFile(svg, "receipt")).rejects.toThrow(
      activeContentRefusedMessage,
    );
  });
});

describe("desktop repository", () => {
  it("sends the store folder, the context only for receipts, and the guessed type", async () => {
    const desktop = fakeDesktop({ save_local_vault_file: nativeEntry });
    const repository = createDesktopRepository();
    const saved = await repository.saveFile(new File([new Uint8Array([1, 2, 255])], "FOTO.JPEG"), "receipt");
    desktop.localStorage.setItem(vaultRootStorageKey, "  /home/u/Belege  ");
    await repository.saveFile(new File(["x"], "notiz.txt"), "statement", context);
    await repository.saveFile(new File(["x"], "r.pdf", { type: "application/pdf" }), "receipt", context);
    const sent = desktop.calls.map(([, args]) => args);
    expect(sent[0]).toMatchObject({
      rootPath: null,
      receiptContext: null,
      kind: "receipt",
      mimeType: "image/jpeg",
      bytes: new Uint8Array([1, 2, 255]),
    });
    expect(sent[0].id).toMatch(/^receipt-\d+-[a-z0-9]{0,6}-foto\.jpeg$/);
    expect(sent[1]).toMatchObject({
      rootPath: "/home/u/Belege",
      receiptContext: null,
      mimeType: "application/octet-stream",
    });
    expect(sent[2]).toMatchObject({ receiptContext: context, mimeType: "application/pdf" });
    expect(saved).toEqual({
      id: sent[0].id,
      kind: "receipt",
      fileName: "FOTO.JPEG",
      mimeType: "image/jpeg",
      size: 3,
      fingerprint: "3-0123456789abcdef",
      createdAt: sent[0].createdAt,
      dataUrl: "asset://localhost/%2Fhome%2Fu%2FZANTOR%2Fbelege%2Fx",
    });
  });

  it("treats a blank store folder as none and passes native failures on unchanged", async () => {
    const desktop = fakeDesktop({
      list_local_vault_files: () => [],
      move_local_vault_file: () => {
        throw "Datei wurde im ZANTOR-Dateiindex nicht gefunden.";
      },
    });
    desktop.localStorage.setItem(vaultRootStorageKey, "   ");
    const repository = createDesktopRepository();
    expect(await repository.listFiles()).toEqual([]);
    expect(desktop.calls[0][1]).toEqual({ rootPath: null });
    await expect(repository.moveFileToReceiptFolder("x", "error", context)).rejects.toThrow(
      "Datei wurde im ZANTOR-Dateiindex nicht gefunden.",
    );
  });

  it.each([
    ["a Uint8Array", new Uint8Array([104, 105])],
    ["a number list (an older bridge)", [104, 105]],
  ])("reads an inbox file inside the store folder with its modification time, answered as %s", async (_, answer) => {
    const desktop = fakeDesktop({ read_local_binary_file: () => answer });
    desktop.localStorage.setItem(vaultRootStorageKey, "/home/u/ZANTOR");
    const entry: ReceiptInboxFile = {
      fileName: "a.pdf",
      mimeType: "application/pdf",
      size: 2,
      modifiedAt: "1767225600000",
      absolutePath: "/home/u/ZANTOR/belege/eingang/a.pdf",
      fingerprint: "2-x",
    };
    const repository = createDesktopRepository();
    const file = await repository.readReceiptInboxFile(entry);
    expect(desktop.calls[0]).toEqual([
      "read_local_binary_file",
      { path: entry.absolutePath, rootPath: "/home/u/ZANTOR" },
    ]);
    expect([file.name, file.type, file.lastModified, await file.text()]).toEqual([
      "a.pdf",
      "application/pdf",
      1767225600000,
      "hi",
    ]);
    const before = Date.now();
    expect(
      (await repository.readReceiptInboxFile({ ...entry, modifiedAt: "nie" })).lastModified,
    ).toBeGreaterThanOrEqual(before);
  });

  it("claims an inbox file with a new receipt id and maps inbox entries", async () => {
    const desktop = fakeDesktop({
      list_receipt_inbox_files: () => [
        {
          file_name: "a.pdf",
          mime_type: "application/pdf",
          size: 1,
          modified_at: "5",
          absolute_path: "/p/a.pdf",
          fingerprint: "1-f",
        },
      ],
      claim_receipt_inbox_file: nativeEntry,
    });
    const repository = createDesktopRepository();
    const [entry] = await repository.listReceiptInboxFiles(context, { activeReceiptFingerprints: [] });
    expect(entry).toEqual({
      fileName: "a.pdf",
      mimeType: "application/pdf",
      size: 1,
      modifiedAt: "5",
      absolutePath: "/p/a.pdf",
      fingerprint: "1-f",
    });
    await repository.claimReceiptInboxFile({ ...entry, fileName: "Rechnung Mai.pdf", mimeType: "" }, context);
    const [, listArgs] = desktop.calls[0];
    const [, claimArgs] = desktop.calls[1];
    expect(listArgs).toEqual({ rootPath: null, receiptContext: context, activeReceiptFingerprints: [] });
    expect(claimArgs).toMatchObject({
      activeReceiptFingerprints: null,
      absolutePath: "/p/a.pdf",
      mimeType: "application/pdf",
    });
    expect(claimArgs.id).toMatch(/^receipt-\d+-[a-z0-9]{0,6}-rechnung-mai\.pdf$/);
  });
});

describe("store folder", () => {
  it("prepares the default folder for blanks and remembers the answered path", async () => {
    const desktop = fakeDesktop({
      prepare_local_vault: () => ({
        configured: true,
        root_path: "/home/u/.local/share/com.zantor.desktop/ZANTOR",
        folders: ["belege"],
        message: "ZANTOR-Datenordner wurde vorbereitet.",
      }),
    });
    const status = await prepareVault("   ");
    expect(desktop.calls[0]).toEqual(["prepare_local_vault", { rootPath: null }]);
    expect(status).toEqual({
      configured: true,
      rootPath: "/home/u/.local/share/com.zantor.desktop/ZANTOR",
      folders: ["belege"],
      message: "ZANTOR-Datenordner wurde vorbereitet.",
    });
    expect(desktop.localStorage.getItem(vaultRootStorageKey)).toBe("/home/u/.local/share/com.zantor.desktop/ZANTOR");
  });

  it("answers null in a browser", async () => {
    vi.stubGlobal("window", { localStorage: new MemoryStorage() });
    expect(await prepareVault("/x")).toBeNull();
    expect(await openVaultFolder()).toBe(false);
  });

  it("opens the folder natively, else with the opener plug-in", async () => {
    let desktop = fakeDesktop({ open_file_path: () => true });
    expect(await openVaultFolder()).toBe(false);
    expect(desktop.calls).toEqual([]);
    desktop.localStorage.setItem(vaultRootStorageKey, "/home/u/ZANTOR");
    expect(await openVaultFolder()).toBe(true);
    desktop = fakeDesktop({
      open_file_path: () => {
        throw "System-Oeffnen fehlgeschlagen: x";
      },
      "plugin:opener|open_path": () => null,
    });
    desktop.localStorage.setItem(vaultRootStorageKey, "/home/u/ZANTOR");
    expect(await openVaultFolder()).toBe(true);
    expect(desktop.calls.map(([command]) => command)).toEqual(["open_file_path", "plugin:opener|open_path"]);
  });
});

describe("browser repository", () => {
  it("stores records in melkar-files and lists them by id", async () => {
    const indexedDB = new IDBFactory();
    const repository = createBrowserRepository({ storage: new MemoryStorage(), indexedDB });
    const second = await repository.saveFile(new File(["abc"], "z.pdf"), "statement");
    const first = await repository.saveFile(new File(["abc"], "a.png", { type: "image/png" }), "document");
    expect(second).toMatchObject({
      kind: "statement",
      fileName: "z.pdf",
      mimeType: "application/pdf",
      size: 3,
      fingerprint: "3-1a47e90b",
    });
    expect(second.dataUrl).toBe("data:application/octet-stream;base64,YWJj");
    expect(Object.keys(second)).toEqual([
      "id",
      "kind",
      "fileName",
      "mimeType",
      "size",
      "fingerprint",
      "createdAt",
      "dataUrl",
    ]);
    expect(second.id).toMatch(/^statement-\d+-[a-z0-9]{0,6}-z-pdf$/);
    expect((await repository.listFiles()).map((file) => file.id)).toEqual([first.id, second.id]);
    await repository.clearFiles();
    expect(await repository.listFiles()).toEqual([]);
  });

  it("has no receipt inbox", async () => {
    const repository = createBrowserRepository({ storage: new MemoryStorage(), indexedDB: new IDBFactory() });
    expect(await repository.listReceiptInboxFiles(context)).toEqual([]);
    await expect(repository.claimReceiptInboxFile({} as ReceiptInboxFile, context)).rejects.toThrow(
      inboxDesktopOnlyMessage,
    );
    await expect(repository.moveFileToReceiptFolder("x", "processed", context)).rejects.toThrow(
      inboxDesktopOnlyMessage,
    );
    expect(await repository.openReceiptInboxFolder(context)).toBeUndefined();
  });

  it("reads and writes the data document through key-value storage", async () => {
    const storage = new MemoryStorage();
    const repository = createBrowserRepository({ storage });
    await repository.saveAppData({ activePeriodId: "2026-01" } as never);
    expect(await repository.loadAppData()).toEqual({ activePeriodId: "2026-01" });
    storage.setItem("melkar-data-v1", "{kaputt");
    expect(await repository.loadAppData()).toBeUndefined();
    expect(storage.getItem("melkar-data-v1")).toBeNull();
    vi.stubGlobal("window", {});
    await expect(createBrowserRepository().loadAppData()).rejects.toThrow(noLocalStorageMessage);
  });
});
