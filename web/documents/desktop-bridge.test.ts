import { afterEach, describe, expect, it, vi } from "vitest";
import {
  downloadBaseName,
  invokeDesktopCommand,
  isDesktopShell,
  openMailDraft,
  safeDocumentFileName,
  saveBinaryDownload,
  saveGeneratedPdf,
} from "./desktop-bridge";

type Handler = (args: Record<string, unknown>) => unknown;

function fakeDesktop(handlers: Record<string, Handler>) {
  const calls: [string, Record<string, unknown>][] = [];
  const location = { href: "" };
  vi.stubGlobal("window", {
    location,
    __ZANTOR_INTERNALS__: {
      convertFileSrc: (path: string) => path,
      invoke: async (command: string, args: Record<string, unknown> = {}) => {
        calls.push([command, args]);
        const handler = handlers[command];
        if (!handler) throw `Command ${command} not found`;
        return handler(args);
      },
    },
  });
  return { calls, location };
}

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("desktop commands", () => {
  it("answers null outside the desktop and on a rejected command, with a warning", async () => {
    expect(isDesktopShell()).toBe(false);
    expect(await invokeDesktopCommand("open_file_path", { path: "/x" })).toBeNull();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    fakeDesktop({});
    expect(isDesktopShell()).toBe(true);
    expect(await invokeDesktopCommand("open_file_path", { path: "/x" })).toBeNull();
    expect(warn.mock.calls[0].join(" ")).toContain("open_file_path");
  });
});

describe("saving downloads", () => {
  it("saves natively and reveals the file", async () => {
    const desktop = fakeDesktop({ write_download_binary_file: () => "/home/u/Downloads/a.pdf", reveal_file_in_folder: () => true });
    expect(await saveBinaryDownload("a.pdf", new Uint8Array([37, 80]))).toBe("/home/u/Downloads/a.pdf");
    expect(desktop.calls).toEqual([
      ["write_download_binary_file", { fileName: "a.pdf", bytes: [37, 80] }],
      ["reveal_file_in_folder", { path: "/home/u/Downloads/a.pdf" }],
    ]);
  });

  it("falls back to the file-system plug-in inside Downloads only", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const desktop = fakeDesktop({
      write_download_binary_file: () => {
        throw "Datei konnte nicht gespeichert werden: voll";
      },
      "plugin:path|resolve_directory": () => "/home/u/Downloads",
      "plugin:path|join": (args) => (args.paths as string[]).join("/"),
      "plugin:fs|write_file": () => null,
      reveal_file_in_folder: () => true,
    });
    expect(await saveBinaryDownload("../../.config/Rechnung 1.pdf", new Uint8Array([1]))).toBe(
      "/home/u/Downloads/Rechnung 1.pdf",
    );
    expect(desktop.calls.find(([command]) => command === "plugin:fs|write_file")?.[1]).toEqual({
      path: "/home/u/Downloads/Rechnung 1.pdf",
      data: [1],
    });
  });

  it("writes nothing for a producer without bytes", async () => {
    const desktop = fakeDesktop({});
    expect(await saveGeneratedPdf("a.pdf", () => null)).toBeNull();
    expect(desktop.calls).toEqual([]);
  });

  it.each([
    ["a/b\\c.pdf", "c.pdf"],
    ["..", "datei"],
    ["", "datei"],
  ])("keeps only the last name part of %j", (name, expected) => {
    expect(downloadBaseName(name)).toBe(expected);
  });
});

describe("mail drafts", () => {
  it("opens one draft per 1.5 s with encoded parts", async () => {
    vi.useFakeTimers({ now: 1_000_000 });
    const desktop = fakeDesktop({ open_external_target: () => true });
    openMailDraft({ to: "", subject: "Beleg für Mai", body: "Hallo\nTeam" });
    vi.setSystemTime(1_001_000);
    openMailDraft({ to: "a@b.de", subject: "x", body: "y" });
    vi.setSystemTime(1_001_600);
    openMailDraft({ to: "a@b.de", subject: "x", body: "y" });
    await vi.advanceTimersByTimeAsync(0);
    expect(desktop.calls.map(([, args]) => args.target)).toEqual([
      "mailto:?subject=Beleg%20f%C3%BCr%20Mai&body=Hallo%0ATeam",
      "mailto:a%40b.de?subject=x&body=y",
    ]);
  });
});

describe("document file names", () => {
  it.each([
    ["", "dokument"],
    ["--a--", "a"],
    ["Über 1/2", "Über-1-2"],
    ["RE 2026/001", "RE-2026-001"],
  ])("%j gives %j", (input, expected) => {
    expect(safeDocumentFileName(input)).toBe(expected);
  });
});
