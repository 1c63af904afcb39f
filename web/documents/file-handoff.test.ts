import fc from "fast-check";
import { afterEach, describe, expect, it, vi } from "vitest";
import {
  downloadBaseName,
  downloadFileName,
  mailRecipient,
  openMailDraft,
  openMailDraftWithOutcome,
  safeDocumentFileName,
  saveBinaryDownload,
  saveBinaryDownloadOutcome,
  saveBinaryDownloadShown,
  savedFileName,
  saveGeneratedPdf,
  saveTextDownload,
  saveTextDownloadOutcome,
} from "./file-handoff";
import { invokeDesktopCommand, isDesktopShell } from "../store/desktop-bridge";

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
    const desktop = fakeDesktop({
      write_download_binary_file: () => "/home/u/Downloads/a.pdf",
      reveal_file_in_folder: () => true,
    });
    expect(await saveBinaryDownload("a.pdf", new Uint8Array([37, 80]))).toBe("/home/u/Downloads/a.pdf");
    expect(desktop.calls).toEqual([
      ["write_download_binary_file", { fileName: "a.pdf", bytes: new Uint8Array([37, 80]) }],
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
      "/home/u/Downloads/rechnung-1.pdf",
    );
    expect(desktop.calls.find(([command]) => command === "plugin:fs|write_file")?.[1]).toEqual({
      path: "/home/u/Downloads/rechnung-1.pdf",
      data: new Uint8Array([1]),
    });
  });

  it.each([
    [true, true, "opened", ["write_download_binary_file", "open_file_path"]],
    [false, true, "revealed", ["write_download_binary_file", "open_file_path", "reveal_file_in_folder"]],
    [false, false, "none", ["write_download_binary_file", "open_file_path", "reveal_file_in_folder"]],
  ] as const)(
    "tells whether a saved file was opened, only revealed or neither (%#)",
    async (opens, reveals, shown, commands) => {
      vi.spyOn(console, "warn").mockImplementation(() => undefined);
      const desktop = fakeDesktop({
        write_download_binary_file: () => "/home/u/Downloads/m.pdf",
        open_file_path: () => opens,
        reveal_file_in_folder: () => reveals,
      });
      expect(await saveBinaryDownloadShown("M.pdf", new Uint8Array([1]), "application/pdf", { open: true })).toEqual({
        path: "/home/u/Downloads/m.pdf",
        shown,
      });
      expect(desktop.calls.map(([command]) => command)).toEqual(commands);
    },
  );

  it.each([
    [
      "the saved path's name, a name taken before included",
      "/home/u/Downloads/e-rechnung-re-1 (2).pdf",
      "e-rechnung-re-1 (2).pdf",
    ],
    ["the browser's name for a browser download", "", "e-rechnung-re-1.pdf"],
  ])("names a saved file as it lies in Downloads: %s", (_case, path, name) => {
    expect(savedFileName("e-rechnung-RE-1.pdf", path)).toBe(name);
  });

  it("names native and browser downloads by the same rule", async () => {
    const desktop = fakeDesktop({
      write_download_text_file: () => "/home/u/Downloads/x.csv",
      reveal_file_in_folder: () => true,
    });
    await saveTextDownload("Belege Müller & Söhne März 2026.csv", "a", "text/csv");
    expect(desktop.calls[0][1].fileName).toBe("belege-mueller-soehne-maerz-2026.csv");
    vi.unstubAllGlobals();
    const anchors: { download: string }[] = [];
    vi.stubGlobal("URL", { createObjectURL: () => "blob:x", revokeObjectURL: () => undefined });
    vi.stubGlobal("document", {
      createElement: () => {
        const anchor = { download: "", href: "", style: {}, click: () => undefined, remove: () => undefined };
        anchors.push(anchor);
        return anchor;
      },
      body: { appendChild: () => undefined },
    });
    expect(await saveBinaryDownloadShown("Druckmappe Müller & Söhne März 2026.pdf", new Uint8Array([1]))).toEqual({
      path: "",
      shown: "browser",
    });
    expect(anchors[0].download).toBe("druckmappe-mueller-soehne-maerz-2026.pdf");
  });

  it.each([
    ["Müller & Söhne, März 2026.csv", "mueller-soehne-maerz-2026.csv"],
    ["ÄRGER Straße Œuvre Café.PDF", "aerger-strasse-oeuvre-cafe.pdf"],
    ["../../etc/Rechnung RE 2026/001.pdf", "001.pdf"],
    ["e-rechnung-Über-1-2.pdf", "e-rechnung-ueber-1-2.pdf"],
    ["Bericht vom 1.3. 2026", "bericht-vom-1-3-2026"],
    ["###.pdf", "datei.pdf"],
    ["CON", "con-datei"],
    ["Nul.TXT", "nul-datei.txt"],
    [".bashrc", "bashrc"],
    ["", "datei"],
    [
      `${"Sehr langer Betriebsname ".repeat(6)}März 2026.csv`,
      `${"sehr-langer-betriebsname-".repeat(4).slice(0, 76).replace(/-+$/, "")}.csv`,
    ],
  ])("folds the download name %j to %j", (name, expected) => {
    expect(downloadFileName(name)).toBe(expected);
  });

  it("tells why a text was not saved: the native cause with no engine download after it, or the browser's", async () => {
    const cause =
      "Datei konnte nicht im Download-Ordner gespeichert werden: Kein Speicherplatz mehr frei. Bitte schaffen Sie auf dem Laufwerk Platz (Dateien löschen oder verschieben).";
    const desktop = fakeDesktop({
      write_download_text_file: () => {
        throw cause;
      },
    });
    const createElement = vi.fn();
    vi.stubGlobal("document", { createElement, body: { appendChild: () => undefined } });
    expect(await saveTextDownloadOutcome("a.csv", "x", "text/csv")).toEqual({ failure: cause });
    expect(desktop.calls.map(([command]) => command)).toEqual(["write_download_text_file"]);
    expect(createElement).not.toHaveBeenCalled();

    vi.unstubAllGlobals();
    vi.stubGlobal("URL", {
      createObjectURL: () => {
        throw new Error("Blob zu groß");
      },
    });
    expect(await saveTextDownloadOutcome("a.csv", "x", "text/csv")).toEqual({
      failure: "Browser-Download fehlgeschlagen: Blob zu groß",
    });
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    expect(await saveTextDownload("a.csv", "x", "text/csv")).toBeNull();
    expect(warn.mock.calls[0].join(" ")).toContain("Blob zu groß");
  });

  it("tells why a PDF was not saved: the native cause, kept when the plug-in fails too, no engine download", async () => {
    const cause = "Datei konnte nicht im Download-Ordner gespeichert werden: Kein Speicherplatz mehr frei.";
    const desktop = fakeDesktop({
      write_download_binary_file: () => {
        throw cause;
      },
      "plugin:path|resolve_directory": () => "/home/u/Downloads",
      "plugin:path|join": (args) => (args.paths as string[]).join("/"),
      "plugin:fs|write_file": () => {
        throw "voll";
      },
    });
    const createElement = vi.fn();
    vi.stubGlobal("document", { createElement, body: { appendChild: () => undefined } });
    expect(await saveBinaryDownloadOutcome("Druckmappe.pdf", new Uint8Array([1]))).toEqual({ failure: cause });
    expect(desktop.calls.map(([command]) => command)).toContain("plugin:fs|write_file");
    expect(createElement).not.toHaveBeenCalled();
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

describe("mail links", () => {
  // Each draft two seconds after the one before: none is held back as a repeat.
  let clock = Date.now() + 10_000_000;
  const linkOf = async (draft: { to: string; subject: string; body: string }) => {
    const desktop = fakeDesktop({ open_external_target: () => true });
    clock += 2000;
    vi.useFakeTimers({ now: clock });
    await openMailDraftWithOutcome(draft);
    vi.useRealTimers();
    return String(desktop.calls[0][1].target);
  };

  it.each([
    ["kunde@firma.de", "kunde@firma.de"],
    ["  o'brien+rechnung@büro-müller.at ", "o'brien+rechnung@büro-müller.at"],
    ["a@b.de, chef@c.de", ""],
    ["a@b.de;c@d.de", ""],
    ["a@b.de\r\nBcc: c@d.de", ""],
    ["a@b.de?bcc=c@d.de", ""],
    ["a@b.de&cc=c@d.de", ""],
    ["a%0Abcc@b.de", ""],
    ["Otto Berg <a@b.de>", ""],
    ["a@b@c.de", ""],
    ["keine-adresse", ""],
  ])("takes %j as the recipient %j", (to, recipient) => {
    expect(mailRecipient(to)).toBe(recipient);
  });

  it("carries one recipient at most, a subject on one line and the body as written", async () => {
    const anyText = fc.string({ unit: fc.integer({ min: 0, max: 0xffff }).map((code) => String.fromCharCode(code)) });
    const piece = fc.oneof(
      anyText,
      fc.constantFrom("\r\n", "\n", "?", "&", "%0A", "%0D%0ABcc:", ",", ";", "@", "#", "="),
    );
    const field = fc.array(piece, { maxLength: 6 }).map((pieces) => pieces.join(""));
    await fc.assert(
      fc.asyncProperty(field, field, field, async (to, subject, body) => {
        const link = await linkOf({ to, subject, body });
        const [head, ...query] = link.split("?");
        expect(query).toHaveLength(1);
        const fields = query[0].split("&");
        expect(fields.map((entry) => entry.split("=")[0])).toEqual(["subject", "body"]);
        expect(fields.every((entry) => entry.split("=").length === 2)).toBe(true);
        const recipient = decodeURIComponent(head.slice("mailto:".length));
        expect(recipient).toBe(mailRecipient(to));
        expect(recipient).not.toMatch(/[\s,;?&%<>]/);
        const shownSubject = decodeURIComponent(fields[0].split("=")[1]);
        expect(shownSubject).not.toMatch(/[\r\n\u0000-\u001f]/);
        const wellFormed = (text: string) =>
          text.replace(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g, "\uFFFD");
        expect(decodeURIComponent(fields[1].split("=")[1])).toBe(wellFormed(body));
      }),
      { numRuns: 300 },
    );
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
