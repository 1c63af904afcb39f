import fc from "fast-check";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { readStoredAppData, writeStoredAppData } from "./data-store";
import { MemoryStorage } from "./memory-storage";
import { forgetStoredParts, partKeysOf, storedWholeText } from "./stored-parts";
import {
  isMirroredKey,
  snapshotApplyFailedMessage,
  snapshotLoadFailedMessage,
  snapshotSaveFailedMessage,
  SnapshotMirror,
  storageChanges,
  textSplice,
  type StorageChanges,
  webViewSerialKey,
} from "./snapshot-mirror";

/** The native side's values as the saves leave them: all entries, or the changes applied. */
class NativeValues {
  values: Record<string, string> = {};

  loaded(values: Record<string, string>): void {
    this.values = { ...values };
  }

  /** The values after a save command. */
  save(command: string, args: Record<string, unknown>): Record<string, string> {
    if (command === "save_desktop_storage_snapshot") {
      this.values = { ...(args.values as Record<string, string>) };
    } else {
      const changes = args.changes as StorageChanges;
      Object.assign(this.values, changes.set);
      for (const { key, at, remove, insert, from } of changes.splice) {
        const value = this.values[from ?? key];
        this.values[key] = value.slice(0, at) + insert + value.slice(at + remove);
      }
      for (const key of changes.remove) delete this.values[key];
    }
    return { ...this.values };
  }
}

const isSave = (command: string) => command.startsWith("save_desktop_storage_");

interface Deferred {
  resolve(value?: unknown): void;
  reject(error: unknown): void;
}

function setup(snapshotValues: Record<string, string> | Error = {}) {
  class PageStorage extends MemoryStorage {}
  const local = new PageStorage();
  const session = new PageStorage();
  const saves: Record<string, string>[] = [];
  const waiting: Deferred[] = [];
  let holdSaves = false;
  const failures: unknown[] = [];
  const native = new NativeValues();
  const invoke = vi.fn(async (command: string, args: Record<string, unknown>) => {
    if (command === "load_desktop_storage_snapshot") {
      if (snapshotValues instanceof Error) throw "Nativer ZANTOR-Datenstand und Sicherungskopie sind beschädigt.";
      native.loaded(snapshotValues);
      return { version: 1, installationId: "zantor-1-2", updatedAt: "1", values: snapshotValues };
    }
    saves.push(native.save(command, args));
    if (holdSaves) await new Promise((resolve, reject) => waiting.push({ resolve, reject }));
  });
  const visibility = Object.assign(new EventTarget(), { visibilityState: "visible" });
  const logs: [string, unknown][] = [];
  const mirror = new SnapshotMirror({
    storage: local,
    operations: PageStorage.prototype as never,
    invoke,
    visibility: visibility as never,
    log: (message, error) => logs.push([message, error]),
  });
  return {
    local,
    session,
    saves,
    waiting,
    mirror,
    invoke,
    logs,
    failures,
    visibility,
    hold(on: boolean) {
      holdSaves = on;
    },
    saveCalls: () => invoke.mock.calls.filter(([command]) => isSave(command)).length,
  };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const settle = () => vi.advanceTimersByTimeAsync(0);

describe("mirrored keys", () => {
  it.each([
    ["melkar-data-v1", true],
    ["melkar-local-account-data-v1:local-a-1:quorvel:business-default", true],
    ["zantor-setup-tour-v1:local-a", true],
    ["zantor.desktopProviderUrl", true],
    ["zantor.desktopProviderToken", true],
    ["zantor.desktopVaultRoot", true],
    ["zantor.quorvel.reminderTemplates.v1", false],
    ["zantor:pending-receipt-edit-id", false],
    ["other", false],
  ])("%s mirrored: %s", (key, mirrored) => {
    expect(isMirroredKey(key)).toBe(mirrored);
  });
});

describe("start", () => {
  it("sends the page's entries, applies the snapshot and saves nothing while unchanged", async () => {
    const t = setup({ "melkar-data-v1": "snapshot", "not-mirrored-but-stored": "x", "zantor-neu": "n" });
    t.local.setItem("melkar-data-v1", "page");
    t.local.setItem("melkar-local-session-v1", "gone");
    t.local.setItem("zantor.quorvel.reminderTemplates.v1", "stays");
    await t.mirror.start();
    expect(t.invoke.mock.calls[0]).toEqual([
      "load_desktop_storage_snapshot",
      { legacyValues: { "melkar-data-v1": "page", "melkar-local-session-v1": "gone" } },
    ]);
    expect(t.local.getItem("melkar-data-v1")).toBe("snapshot");
    expect(t.local.getItem("melkar-local-session-v1")).toBeNull();
    expect(t.local.getItem("not-mirrored-but-stored")).toBe("x");
    expect(t.local.getItem("zantor.quorvel.reminderTemplates.v1")).toBe("stays");
    expect(t.mirror.ready).toBe(true);
    await vi.advanceTimersByTimeAsync(6000);
    expect(t.saveCalls()).toBe(0);
    t.mirror.stop();
  });

  it("a snapshot the page storage refuses logs, renders and mirrors nothing", async () => {
    class FullStorage extends MemoryStorage {
      setItem(key: string, value: string): void {
        if (value.length > 10) throw new Error("QuotaExceededError");
        super.setItem(key, value);
      }
    }
    const local = new FullStorage();
    const logs: string[] = [];
    const invoke = vi.fn(async (command: string) =>
      command === "load_desktop_storage_snapshot"
        ? { version: 1, installationId: "zantor-1-2", updatedAt: "1", values: { "melkar-data-v1": "x".repeat(20) } }
        : null,
    );
    const mirror = new SnapshotMirror({
      storage: local,
      operations: FullStorage.prototype as never,
      invoke,
      log: (message) => logs.push(message),
    });
    await expect(mirror.start()).resolves.toBeUndefined();
    expect(mirror.ready).toBe(true);
    expect(mirror.mirroring).toBe(false);
    expect(logs).toEqual([snapshotApplyFailedMessage]);
    local.setItem("melkar-data-v1", "changed");
    await vi.advanceTimersByTimeAsync(5000);
    expect(invoke.mock.calls.filter(([command]) => command === "save_desktop_storage_snapshot")).toHaveLength(0);
  });

  it("a rejected load logs, renders and mirrors nothing", async () => {
    const t = setup(new Error());
    t.local.setItem("melkar-data-v1", "page");
    await t.mirror.start();
    expect(t.mirror.ready).toBe(true);
    expect(t.logs[0][0]).toBe(snapshotLoadFailedMessage);
    t.local.setItem("melkar-data-v1", "changed");
    await vi.advanceTimersByTimeAsync(5000);
    expect(t.saveCalls()).toBe(0);
    expect(t.local.getItem("melkar-data-v1")).toBe("changed");
  });
});

describe("saving", () => {
  it("saves at once on a mirrored change, never for unchanged or unmirrored writes", async () => {
    const t = setup({ "melkar-data-v1": "a" });
    await t.mirror.start();
    t.local.setItem("melkar-data-v1", "a");
    t.local.setItem("zantor.quorvel.reminderTemplates.v1", "t");
    t.session.setItem("melkar-data-v1", "other");
    await settle();
    expect(t.saveCalls()).toBe(0);
    t.local.setItem("melkar-data-v1", "b");
    await settle();
    expect(t.saves).toEqual([{ "melkar-data-v1": "b" }]);
    t.local.removeItem("melkar-data-v1");
    await settle();
    expect(t.saves[1]).toEqual({});
    t.mirror.stop();
  });

  it("merges ten writes during a running save into one more save with the last values", async () => {
    const t = setup({});
    await t.mirror.start();
    t.hold(true);
    t.local.setItem("melkar-data-v1", "0");
    await settle();
    expect(t.saveCalls()).toBe(1);
    for (let index = 1; index <= 10; index += 1) t.local.setItem("melkar-data-v1", String(index));
    await settle();
    expect(t.saveCalls()).toBe(1);
    t.hold(false);
    t.waiting.shift()?.resolve();
    await settle();
    expect(t.saves).toEqual([{ "melkar-data-v1": "0" }, { "melkar-data-v1": "10" }]);
    await vi.advanceTimersByTimeAsync(4000);
    expect(t.saveCalls()).toBe(2);
    t.mirror.stop();
  });

  it("saves a document write of several parts as one change, each native state naming only parts it holds", async () => {
    const t = setup({});
    await t.mirror.start();
    const key = "melkar-local-account-data-v1:u";
    const sale = (id: string, periodId: string, note = "") => ({ id, periodId, note });
    const first = { periods: [], salesEntries: [sale("a", "2026-01"), sale("b", "2026-02")], receipts: [] };
    writeStoredAppData(t.local, first as never, key);
    await settle();
    t.hold(true);
    // Both months change while the first save is still running, then again.
    writeStoredAppData(
      t.local,
      { ...first, salesEntries: [sale("a", "2026-01", "x"), sale("b", "2026-02", "x")] } as never,
      key,
    );
    await settle();
    writeStoredAppData(
      t.local,
      { ...first, salesEntries: [sale("a", "2026-01", "y"), sale("b", "2026-02", "y")] } as never,
      key,
    );
    t.hold(false);
    t.waiting.shift()?.resolve();
    await settle();
    expect(t.saveCalls()).toBe(3);
    for (const values of t.saves) {
      const named = partKeysOf(key, JSON.parse(values[key]));
      expect(named.filter((part) => values[part] === undefined)).toEqual([]);
    }
    const last = t.saves.at(-1) as Record<string, string>;
    expect(
      storedWholeText({ getItem: (name) => last[name] ?? null, setItem: () => {}, removeItem: () => {} }, key),
    ).toContain('"note":"y"');
    t.mirror.stop();
  });

  it("re-sends a rejected save at the next tick and stops once it succeeded", async () => {
    const t = setup({});
    await t.mirror.start();
    t.hold(true);
    t.local.setItem("zantor-x", "1");
    await settle();
    t.waiting.shift()?.reject("Nativer ZANTOR-Datenstand konnte nicht gespeichert werden: voll");
    await settle();
    expect(t.logs.map(([message]) => message)).toEqual([snapshotSaveFailedMessage]);
    t.hold(false);
    await vi.advanceTimersByTimeAsync(2000);
    expect(t.saves).toEqual([{ "zantor-x": "1" }, { "zantor-x": "1" }]);
    await vi.advanceTimersByTimeAsync(6000);
    expect(t.saveCalls()).toBe(2);
    t.mirror.stop();
  });

  it("saves on clear and when the page becomes hidden", async () => {
    const t = setup({ "melkar-a": "1" });
    await t.mirror.start();
    t.local.clear();
    await settle();
    expect(t.saves).toEqual([{}]);
    // A write that bypasses the patched operations is found when the page is hidden.
    MemoryStorage.prototype.setItem.call(t.local, "melkar-b", "2");
    await settle();
    expect(t.saves).toHaveLength(1);
    t.visibility.visibilityState = "hidden";
    t.visibility.dispatchEvent(new Event("visibilitychange"));
    await settle();
    expect(t.saves).toEqual([{}, { "melkar-b": "2" }]);
    t.mirror.stop();
  });

  it("puts the storage operations back when stopped", async () => {
    const t = setup({});
    await t.mirror.start();
    t.mirror.stop();
    t.local.setItem("melkar-data-v1", "after");
    await vi.advanceTimersByTimeAsync(4000);
    expect(t.saveCalls()).toBe(0);
    expect(Object.prototype.hasOwnProperty.call(Object.getPrototypeOf(t.local), "setItem")).toBe(true);
    expect(Object.getPrototypeOf(t.local).setItem).toBe(MemoryStorage.prototype.setItem);
  });
});

describe("last save before closing", () => {
  it("waits for a running save and the change after it", async () => {
    const t = setup({});
    await t.mirror.start();
    t.hold(true);
    t.local.setItem("melkar-data-v1", "1");
    await settle();
    t.local.setItem("melkar-data-v1", "2");
    let answer: boolean | undefined;
    void t.mirror.flush().then((value) => (answer = value));
    await settle();
    expect(answer).toBeUndefined();
    t.hold(false);
    t.waiting.shift()?.resolve();
    await settle();
    expect(answer).toBe(true);
    expect(t.saves.at(-1)).toEqual({ "melkar-data-v1": "2" });
    t.mirror.stop();
  });

  it("retries once after a failed save and answers false when that fails too", async () => {
    const t = setup({});
    await t.mirror.start();
    t.invoke.mockImplementation(async (command: string) => {
      if (isSave(command)) throw "voll";
    });
    t.local.setItem("melkar-data-v1", "1");
    expect(await t.mirror.flush()).toBe(false);
    t.invoke.mockImplementation(async () => undefined);
    expect(await t.mirror.flush()).toBe(true);
    t.mirror.stop();
    expect(await t.mirror.flush()).toBe(false);
  });
});

describe("entries served from memory", () => {
  // The web view's storage with a quota, as WebKit's holds about 5 million characters.
  class QuotaStorage extends MemoryStorage {
    setItem(key: string, value: string): void {
      let total = String(value).length;
      for (let index = 0; index < this.length; index += 1) {
        const other = this.key(index) as string;
        if (other !== key) total += (this.getItem(other) as string).length;
      }
      if (total > 100) throw new Error("QuotaExceededError");
      super.setItem(key, value);
    }
  }

  function memorySetup(loadAnswer: Record<string, unknown> = { values: {} }) {
    const web = new QuotaStorage();
    let installed: Storage | null = null;
    const saves: Record<string, string>[] = [];
    const notices: string[] = [];
    let failSaves = false;
    let serial = typeof loadAnswer.serial === "number" ? loadAnswer.serial : 0;
    const native = new NativeValues();
    const invoke = vi.fn(async (command: string, args: Record<string, unknown>) => {
      if (command === "load_desktop_storage_snapshot") {
        native.loaded((loadAnswer.values ?? {}) as Record<string, string>);
        return { version: 1, installationId: "i", updatedAt: "1", ...loadAnswer };
      }
      if (failSaves) throw "Nativer ZANTOR-Datenstand konnte nicht gespeichert werden: voll";
      saves.push(native.save(command, args));
      serial += 1;
      return { version: 1, installationId: "i", updatedAt: "2", serial };
    });
    const mirror = new SnapshotMirror({
      storage: web,
      operations: QuotaStorage.prototype as never,
      invoke,
      install: (memory) => ((installed = memory), true),
      log: () => undefined,
      notify: (text) => notices.push(text),
    });
    return {
      web,
      mirror,
      saves,
      notices,
      invoke,
      page: () => installed as Storage,
      failing: (on: boolean) => (failSaves = on),
    };
  }

  it("holds entries beyond the web view's quota and keeps the web view's copy only where it fits", async () => {
    const t = memorySetup({ values: { "melkar-data-v1": "klein" } });
    t.web.setItem("zantor.quorvel.reminderTemplates.v1", "t");
    await t.mirror.start();
    const page = t.page();
    expect(page.getItem("melkar-data-v1")).toBe("klein");
    expect(page.getItem("zantor.quorvel.reminderTemplates.v1")).toBe("t");
    const big = "x".repeat(5000);
    page.setItem("melkar-local-account-data-v1:a", big);
    page.setItem("melkar-local-session-v1", "s");
    await settle();
    expect(page.getItem("melkar-local-account-data-v1:a")).toBe(big);
    expect(t.saves.at(-1)).toEqual({
      "melkar-data-v1": "klein",
      "melkar-local-account-data-v1:a": big,
      "melkar-local-session-v1": "s",
    });
    expect(t.web.getItem("melkar-local-account-data-v1:a")).toBeNull();
    expect(t.web.getItem("melkar-local-session-v1")).toBe("s");
    page.setItem("zantor.quorvel.reminderTemplates.v1", "neu");
    expect(t.web.getItem("zantor.quorvel.reminderTemplates.v1")).toBe("neu");
    page.removeItem("melkar-local-session-v1");
    await settle();
    expect(t.web.getItem("melkar-local-session-v1")).toBeNull();
    expect(t.saves.at(-1)).not.toHaveProperty("melkar-local-session-v1");
    t.mirror.stop();
  });

  it("sends nothing for unchanged writes or while idle, and retries and reports failed saves", async () => {
    const t = memorySetup({ values: { "melkar-data-v1": "a" } });
    await t.mirror.start();
    t.page().setItem("melkar-data-v1", "a");
    await vi.advanceTimersByTimeAsync(10000);
    expect(t.invoke).toHaveBeenCalledTimes(1);
    t.failing(true);
    t.page().setItem("melkar-data-v1", "b");
    await settle();
    // The notice names the native side's cause.
    expect(t.notices).toEqual([
      expect.stringContaining("Ursache: Nativer ZANTOR-Datenstand konnte nicht gespeichert werden: voll."),
    ]);
    t.failing(false);
    await vi.advanceTimersByTimeAsync(2000);
    expect(t.saves).toEqual([{ "melkar-data-v1": "b" }]);
    expect(await t.mirror.flush()).toBe(true);
    t.mirror.stop();
  });

  it("sends the serial of the saved state the changes were taken from", async () => {
    const t = memorySetup({ values: { "zantor-a": "1" }, serial: 7 });
    await t.mirror.start();
    t.page().setItem("zantor-a", "2");
    await settle();
    t.page().setItem("zantor-a", "3");
    await settle();
    const bases = t.invoke.mock.calls
      .filter(([command]) => command === "save_desktop_storage_changes")
      .map(([, args]) => (args.changes as { base?: number }).base);
    expect(bases).toEqual([7, 8]);
    t.mirror.stop();
  });

  it("notes the saved state's serial after the web view's copies, and sends it with the next load", async () => {
    const t = memorySetup({ values: { "melkar-data-v1": "nativ", "zantor-a": "1" }, serial: 7 });
    t.web.setItem("melkar-data-v1", "älter");
    t.web.setItem("zantor-weg", "x");
    t.web.setItem(webViewSerialKey, "5");
    await t.mirror.start();
    expect(t.invoke.mock.calls[0][1]).toMatchObject({ webViewSerial: "5" });
    // The copies of another state are brought to the loaded one before its serial is noted.
    expect([t.web.getItem("melkar-data-v1"), t.web.getItem("zantor-a"), t.web.getItem("zantor-weg")]).toEqual([
      "nativ",
      "1",
      null,
    ]);
    expect(t.web.getItem(webViewSerialKey)).toBe("7");
    t.page().setItem("zantor-a", "2");
    await settle();
    expect([t.web.getItem("zantor-a"), t.web.getItem(webViewSerialKey)]).toEqual(["2", "8"]);
    t.mirror.stop();
  });

  it("saves every value: a lone surrogate becomes U+FFFD, a leading U+FEFF stays, the others go with it", async () => {
    const t = memorySetup({ values: {} });
    await t.mirror.start();
    t.page().setItem("zantor-mail-draft", "Gr\ud83d \ude00 ok \ud83d\ude00");
    t.page().setItem("zantor-bom", "\ufeffText");
    t.page().setItem("melkar-data-v1", "{}");
    await settle();
    expect(t.saves).toEqual([
      { "zantor-mail-draft": "Gr\ufffd \ufffd ok \ud83d\ude00", "zantor-bom": "\ufeffText", "melkar-data-v1": "{}" },
    ]);
    expect(t.invoke.mock.calls.filter(([command]) => isSave(command))).toHaveLength(1);
    t.mirror.stop();
  });

  it("a save reads, checks and sends only the entries written since the last one", async () => {
    const values: Record<string, string> = {};
    for (let index = 0; index < 200; index += 1) values[`melkar-data-v1:part:${index}`] = `Teil ${index}`;
    const t = memorySetup({ values });
    await t.mirror.start();
    const page = t.page() as MemoryStorage;
    const read = vi.spyOn(page, "getItem");
    const listed = vi.spyOn(page, "entries");
    page.setItem("melkar-data-v1:part:7", "neu \ud800");
    page.removeItem("melkar-data-v1:part:8");
    // Written past the page's operations: no save looks at it until every entry is compared.
    MemoryStorage.prototype.setItem.call(page, "melkar-data-v1:part:9", "vorbei");
    await settle();
    expect(t.invoke.mock.calls.at(-1)).toEqual([
      "save_desktop_storage_changes",
      { changes: { set: { "melkar-data-v1:part:7": "neu \ufffd" }, remove: ["melkar-data-v1:part:8"], splice: [] } },
    ]);
    expect(listed).not.toHaveBeenCalled();
    expect(new Set(read.mock.calls.map(([key]) => key))).toEqual(
      new Set(["melkar-data-v1:part:7", "melkar-data-v1:part:8"]),
    );
    // A failed save compares its keys again with the next one; the one after it compares nothing.
    t.failing(true);
    page.setItem("melkar-data-v1:part:10", "a");
    await settle();
    t.failing(false);
    page.setItem("melkar-data-v1:part:11", "b");
    await settle();
    expect(t.invoke.mock.calls.at(-1)?.[1]).toMatchObject({
      changes: { set: { "melkar-data-v1:part:10": "a", "melkar-data-v1:part:11": "b" } },
    });
    read.mockClear();
    expect(await t.mirror.flush()).toBe(true);
    expect(read).not.toHaveBeenCalled();
    expect(t.mirror.unsavedKeys()).toEqual([]);
    expect(t.saves.at(-1)?.["melkar-data-v1:part:9"]).toBe("Teil 9");
    t.mirror.stop();
  });

  it("passes the native side's notice on to the user", async () => {
    const t = memorySetup({ values: {}, notice: "Der native ZANTOR-Datenstand war beschädigt." });
    await t.mirror.start();
    expect(t.notices).toEqual(["Der native ZANTOR-Datenstand war beschädigt."]);
    t.mirror.stop();
  });
});

describe("changes a save carries", () => {
  const long = "a".repeat(9000);
  const apply = (before: string, { at, remove, insert }: { at: number; remove: number; insert: string }) =>
    before.slice(0, at) + insert + before.slice(at + remove);

  it.each([
    [
      "one character in a long text",
      long,
      `${long.slice(0, 5000)}b${long.slice(5001)}`,
      { at: 5000, remove: 1, insert: "b" },
    ],
    ["an insertion at the start", long, `x${long}`, { at: 0, remove: 0, insert: "x" }],
    ["a removal at the end", `${long}yz`, long, { at: 9000, remove: 2, insert: "" }],
    ["the same text", long, long, { at: 9000, remove: 0, insert: "" }],
    [
      "a change in the low half of a surrogate pair",
      `${long}\ud83d\ude00${long}`,
      `${long}\ud83d\ude01${long}`,
      { at: 9000, remove: 2, insert: "\ud83d\ude01" },
    ],
    [
      "a change in the high half of a surrogate pair",
      `${long}\ud83d\ude00`,
      `${long}\ud83e\ude00`,
      { at: 9000, remove: 2, insert: "\ud83e\ude00" },
    ],
    ["texts that differ in length everywhere", "abc", "xbcd", { at: 0, remove: 3, insert: "xbcd" }],
  ])("%s", (_name, before, after, expected) => {
    const splice = textSplice(before, after);
    expect(splice).toEqual(expected);
    expect(apply(before, splice)).toBe(after);
  });

  it("finds the shortest stretch in long texts wherever the change lies", () => {
    // The stretch by comparing one code unit after the other, with the same rule for surrogate pairs.
    const plain = (before: string, after: string) => {
      const limit = Math.min(before.length, after.length);
      let start = 0;
      while (start < limit && before.charCodeAt(start) === after.charCodeAt(start)) start += 1;
      if (start > 0 && /[\ud800-\udbff]/.test(before[start - 1])) start -= 1;
      let end = 0;
      while (
        end < limit - start &&
        before.charCodeAt(before.length - 1 - end) === after.charCodeAt(after.length - 1 - end)
      )
        end += 1;
      if (end > 0 && /[\udc00-\udfff]/.test(before[before.length - end])) end -= 1;
      return { at: start, remove: before.length - start - end, insert: after.slice(start, after.length - end) };
    };
    const piece = fc.constantFrom("Müller ", "€ 12,50 ", "\ud83d\ude00", "a", "ab");
    fc.assert(
      fc.property(
        fc.integer({ min: 0, max: 600_000 }),
        fc.nat(),
        fc.nat(40),
        fc.array(piece, { maxLength: 3 }),
        (size, where, remove, insert) => {
          const before = "Kartenzahlung Terminal 4711 ".repeat(Math.ceil(size / 28)).slice(0, size);
          const at = size === 0 ? 0 : where % size;
          const after = before.slice(0, at) + insert.join("") + before.slice(at + remove);
          const splice = textSplice(before, after);
          expect(splice).toEqual(plain(before, after));
          expect(apply(before, splice)).toBe(after);
        },
      ),
      { numRuns: 60 },
    );
  });

  it("sends long values as the stretch that changed, short ones whole, and removed keys", () => {
    const saved = new Map([
      ["melkar-data-v1", long],
      ["zantor-a", "1"],
      ["zantor-gone", "x"],
    ]);
    const changes = storageChanges(
      saved,
      new Map([
        ["melkar-data-v1", `${long}!`],
        ["zantor-a", "2"],
        ["zantor-new", long],
        ["zantor-gone", null],
        ["zantor-never", null],
      ]),
    );
    expect(changes).toEqual({
      set: { "zantor-a": "2", "zantor-new": long },
      remove: ["zantor-gone"],
      splice: [{ key: "melkar-data-v1", at: 9000, remove: 0, insert: "!" }],
    });
    expect(storageChanges(saved, saved)).toBeNull();
  });

  it.each([
    ["a part stored anew under a new key: the change from the removed one", "p:part:bank:3:b", `${long}!`, true],
    ["a new key of another stem: whole", "p:part:bank:4:b", `${long}!`, false],
    ["a part mostly changed: whole", "p:part:bank:3:b", `${long.slice(0, 100)}${"y".repeat(9000)}`, false],
  ])("%s", (_name, key, value, derived) => {
    const saved = new Map([
      ["p:part:bank:3:a", long],
      ["p", "head a"],
    ]);
    const current = new Map<string, string | null>([
      ["p:part:bank:3:a", null],
      [key, value],
      ["p", "head b"],
    ]);
    const changes = storageChanges(saved, current) as NonNullable<ReturnType<typeof storageChanges>>;
    expect(changes.remove).toEqual(["p:part:bank:3:a"]);
    expect(Object.keys(changes.set).sort()).toEqual(derived ? ["p"] : [key, "p"].sort());
    if (derived) expect(changes.splice).toEqual([{ key, from: "p:part:bank:3:a", at: 9000, remove: 0, insert: "!" }]);
    // Applied as the native side applies them, they give the current entries.
    const native = new NativeValues();
    native.loaded(Object.fromEntries(saved));
    expect(native.save("save_desktop_storage_changes", { changes })).toEqual({ [key]: value, p: "head b" });
  });

  it("sends only the change, the same changes again after a failed save, and all entries when asked", async () => {
    const t = setup({ "melkar-data-v1": long, "zantor-a": "1" });
    await t.mirror.start();
    t.local.setItem("melkar-data-v1", `${long}!`);
    await settle();
    const sent = t.invoke.mock.calls.filter(([command]) => isSave(command));
    expect(sent).toEqual([
      [
        "save_desktop_storage_changes",
        { changes: { set: {}, remove: [], splice: [{ key: "melkar-data-v1", at: 9000, remove: 0, insert: "!" }] } },
      ],
    ]);
    t.invoke.mockImplementationOnce(async () => {
      throw "Kein Speicherplatz mehr frei";
    });
    t.local.setItem("zantor-a", "2");
    await settle();
    t.local.setItem("zantor-b", "x");
    await vi.advanceTimersByTimeAsync(2000);
    // The failed save left the native state as it was: the retry carries both changes, never all entries.
    expect(t.invoke.mock.calls.at(-1)).toEqual([
      "save_desktop_storage_changes",
      { changes: { set: { "zantor-a": "2", "zantor-b": "x" }, remove: [], splice: [] } },
    ]);
    // A native side that holds another state asks for all entries.
    t.invoke.mockImplementationOnce(async () => ({ needsAll: true }) as never);
    t.local.setItem("zantor-a", "3");
    await settle();
    expect(t.invoke.mock.calls.slice(-2).map(([command]) => command)).toEqual([
      "save_desktop_storage_changes",
      "save_desktop_storage_snapshot",
    ]);
    expect(t.invoke.mock.calls.at(-1)?.[1]).toEqual({
      values: { "melkar-data-v1": `${long}!`, "zantor-a": "3", "zantor-b": "x" },
    });
    expect(await t.mirror.flush()).toBe(true);
    t.mirror.stop();
  });
});

describe("a part damaged in the snapshot", () => {
  const key = "melkar-local-account-data-v1:u";
  const lists = ["salesEntries", "bankTransactions", "receipts"] as const;
  const months = ["2026-01", "2026-02", "2026-03"];

  function stored(): Record<string, string> {
    const storage = new MemoryStorage();
    const records = (prefix: string) =>
      months.flatMap((periodId) =>
        Array.from({ length: 72 }, (_, n) => ({
          id: `${prefix}-${periodId}-${n}`,
          periodId,
          text: `Buchung ${n} – Müller`,
        })),
      );
    writeStoredAppData(
      storage,
      {
        activePeriodId: "2026-03",
        periods: months.map((id) => ({ id, label: id })),
        salesEntries: records("s"),
        bankTransactions: records("b"),
        receipts: records("r"),
        menuSplits: [],
        importBatches: [],
      } as never,
      key,
    );
    return Object.fromEntries(storage.entries());
  }

  /** A start of the page over the native values and kept files; gives the page's storage. */
  async function start(native: NativeValues, webView: Record<string, string>, kept: Record<string, string>) {
    class PageStorage extends MemoryStorage {}
    const local = new PageStorage();
    for (const [name, value] of Object.entries(webView)) local.setItem(name, value);
    const notices: string[] = [];
    const mirror = new SnapshotMirror({
      storage: local,
      operations: PageStorage.prototype as never,
      invoke: async (command: string, args: Record<string, unknown>) => {
        if (command === "load_desktop_storage_snapshot")
          return { version: 1, installationId: "i", updatedAt: "1", values: { ...native.values } };
        if (command === "read_kept_storage_file") {
          const text = kept[args.name as string];
          if (text === undefined) throw "Die beiseitegelegte Datei ist nicht mehr vorhanden.";
          return new TextEncoder().encode(text);
        }
        native.save(command, args);
        return { serial: 1 };
      },
      log: () => undefined,
      notify: (text) => notices.push(text),
    });
    await mirror.start();
    await mirror.flush();
    mirror.stop();
    return { local, notices };
  }

  const damages = {
    cut: (text: string, random: () => number) => text.slice(0, Math.floor(text.length * (0.2 + 0.6 * random()))),
    "byte changed": (text: string, random: () => number) => {
      const at = Math.floor(text.length * random());
      return `${text.slice(0, at)}\u0001${text.slice(at + 1)}`;
    },
    removed: () => null,
  };

  it("is taken back from the copy that still holds it, whatever the damage, list and month, at every start", () => {
    const seed = Number(process.env.ZANTOR_SAMPLE_SEED) || Date.now() % 100000;
    let state = seed;
    const random = () => (state = (state * 1103515245 + 12345) % 2147483648) / 2147483648;
    const intact = stored();
    const wanted = readStoredAppData(new MapStorage(intact), key).data;
    const partKeys = partKeysOf(key, JSON.parse(intact[key]));
    const where = ["snapshot, backup intact", "snapshot, only the backup's journal intact", "snapshot and backup"];
    const rows = Object.keys(damages).flatMap((damage) =>
      lists.flatMap((list) => months.flatMap((month) => where.map((place) => ({ damage, list, month, place })))),
    );
    return (async () => {
      for (const { damage, list, month, place } of rows) {
        const what = `${damage} ${list} ${month} (${place}), ZANTOR_SAMPLE_SEED=${seed}`;
        const part = partKeys.find((name) => name.includes(`:part:${list}:${month}:`)) as string;
        const damaged = damages[damage as keyof typeof damages](intact[part], random);
        const hurt = (values: Record<string, string>) => {
          const out = { ...values };
          if (damaged === null) delete out[part];
          else out[part] = damaged;
          return out;
        };
        const snapshotFile = (values: Record<string, string>) =>
          JSON.stringify({ version: 1, installationId: "i", updatedAt: "1", values });
        const kept: Record<string, string> = {};
        let webView: Record<string, string> = {};
        if (place === "snapshot, backup intact") kept["desktop-storage-v1.json.backup"] = snapshotFile(intact);
        else if (place === "snapshot, only the backup's journal intact") {
          kept["desktop-storage-v1.json.backup"] = snapshotFile(hurt(intact));
          kept["desktop-storage-v1.json.backup.journal"] =
            `{"journal":2}\t0\n${JSON.stringify({ seq: 1, set: { [part]: intact[part] }, remove: [], splice: [] })}\t0\n`;
        } else {
          kept["desktop-storage-v1.json.backup"] = snapshotFile(hurt(intact));
          webView = intact;
        }
        const native = new NativeValues();
        native.loaded(hurt(intact));
        // Starts over and over: the first takes the part back, the later ones find it stored.
        for (let round = 0; round < 3; round += 1) {
          forgetStoredParts();
          const { local, notices } = await start(native, round === 0 ? webView : {}, round === 0 ? kept : {});
          forgetStoredParts();
          expect(readStoredAppData(local, key).data, `${what}, start ${round + 1}`).toEqual(wanted);
          if (round === 0) expect(notices.join(" "), what).toContain("zurückgeholt");
          else expect(notices, what).toEqual([]);
        }
        expect(native.values[part], what).toBe(intact[part]);
      }
    })();
  }, 240_000);
});

/** A storage holding the given entries. */
class MapStorage extends MemoryStorage {
  constructor(entries: Record<string, string>) {
    super();
    for (const [name, value] of Object.entries(entries)) this.setItem(name, value);
  }
}
