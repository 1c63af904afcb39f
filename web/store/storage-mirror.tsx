import { dispatchWindowEvent, longJobEndedEvent, windowClosingEvent } from "../accounting/window-events";
import { useEffect, useState, type ReactNode } from "react";
import { isDesktopShell, passDesktopCommand } from "./desktop-bridge";
import { accountDataStorageKey, getLocalSession } from "./accounts";
import { readSharedAppData } from "./data-store";
import { describeUnsavedKeys, SnapshotMirror } from "./snapshot-mirror";
import {
  dismissStorageNotice,
  providerSettingsNotice,
  publishStorageNotice,
  subscribeStorageNotices,
} from "./storage-notices";

export { applySnapshotValues, isMirroredKey, readMirroredEntries } from "./snapshot-mirror";

/**
 * The global the desktop host calls before it closes the window (waiting at most 2 s): a last
 * save of the mirrored entries. It answers true once they are saved, else a German text naming
 * what would be lost (the host then asks before it closes). Absent while nothing is mirrored.
 */
export const beforeCloseHookName = "__ZANTOR_BEFORE_CLOSE__";

type HookWindow = Window & { [beforeCloseHookName]?: () => Promise<true | string> };

let desktopStorage: Promise<void> | null = null;

/**
 * Loads the desktop snapshot into the page and starts mirroring, once per page; the page's
 * entry calls it before its first route's code is fetched, so both travel at the same time.
 * Resolves at once in a browser.
 */
export function startDesktopStorage(): Promise<void> {
  if (desktopStorage) return desktopStorage;
  if (!isDesktopShell()) return (desktopStorage = Promise.resolve());
  const mirror = new SnapshotMirror({
    storage: window.localStorage,
    operations: Storage.prototype,
    invoke: passDesktopCommand,
    install: installPageStorage,
    visibility: document,
  });
  const hook = async (): Promise<true | string> => {
    try {
      dispatchWindowEvent(windowClosingEvent, null);
      if (await mirror.flush()) return true;
    } catch {
      // Named below.
    }
    return describeUnsavedKeys(mirror.unsavedKeys());
  };
  // The marks time the start in the window benchmark.
  performance.mark("zantor-storage-load");
  desktopStorage = mirror.start().then(() => {
    performance.mark("zantor-storage-ready");
    if (mirror.mirroring) (window as HookWindow)[beforeCloseHookName] = hook;
    // Provider settings the host refused at start are told in the window, with what to do.
    const notice = providerSettingsNotice(window.localStorage);
    if (notice) publishStorageNotice(notice);
    parseSignedInDocument();
    // Reading the account leaves much garbage behind: one collection once the window is quiet.
    dispatchWindowEvent(longJobEndedEvent, { job: "start" });
  });
  return desktopStorage;
}

/**
 * Parses the signed-in account's data document once, while the first route's code may still be
 * on its way: every reader of the start takes this parse (readSharedAppData).
 */
function parseSignedInDocument(): void {
  try {
    const storage = window.localStorage;
    const session = getLocalSession(storage);
    if (session) readSharedAppData(storage, accountDataStorageKey(session.userId));
  } catch {
    // Read again, and reported, by the page's own readers.
  }
}

/** Shows the page once the desktop snapshot is applied; renders at once in a browser. */
export function DesktopStorageBootstrap({ children }: { children?: ReactNode }) {
  const [ready, setReady] = useState(() => !isDesktopShell());

  useEffect(() => {
    let active = true;
    void startDesktopStorage().then(() => {
      if (active) setReady(true);
    });
    return () => {
      active = false;
    };
  }, []);

  const notices = useStorageNotices();

  if (!ready) {
    return (
      <div className="flex min-h-screen items-center justify-center bg-white text-sm font-semibold text-slate-500">
        ZANTOR wird vorbereitet...
      </div>
    );
  }
  return (
    <>
      {notices.length > 0 && (
        <div role="alert" className="space-y-1 bg-white p-2">
          {notices.map((text) => (
            <div
              key={text}
              className="mx-auto flex max-w-3xl items-start gap-3 rounded-md border border-amber-300 bg-amber-50 px-4 py-2 text-sm text-amber-900 shadow"
            >
              <span className="flex-1">{text}</span>
              <button type="button" className="font-semibold underline" onClick={() => dismissStorageNotice(text)}>
                Schließen
              </button>
            </div>
          ))}
        </div>
      )}
      {children}
    </>
  );
}

function useStorageNotices(): readonly string[] {
  const [notices, setNotices] = useState<readonly string[]>([]);
  useEffect(() => subscribeStorageNotices(setNotices), []);
  return notices;
}

/**
 * The memory storage with Web Storage's named properties: `localStorage[key] = value`, reading
 * `localStorage[key]`, `delete localStorage[key]` and Object.keys(localStorage) go through its
 * entries, as in the web view.
 */
export function withNamedEntries(memory: Storage): Storage {
  const own = (target: Storage, name: string | symbol): name is string => typeof name === "string" && !(name in target);
  return new Proxy(memory, {
    get(target, name) {
      if (own(target, name)) return target.getItem(name) ?? undefined;
      const value: unknown = Reflect.get(target, name, target);
      return typeof value === "function" ? value.bind(target) : value;
    },
    set(target, name, value) {
      if (own(target, name)) {
        target.setItem(name, String(value));
        return true;
      }
      return Reflect.set(target, name, value, target);
    },
    deleteProperty(target, name) {
      if (own(target, name)) {
        target.removeItem(name);
        return true;
      }
      return Reflect.deleteProperty(target, name);
    },
    has(target, name) {
      return (typeof name === "string" && target.getItem(name) !== null) || Reflect.has(target, name);
    },
    // Object.keys, for-in and spreading list the entries, as in Web Storage.
    ownKeys(target) {
      const keys: string[] = [];
      for (let index = 0; index < target.length; index += 1) {
        const key = target.key(index);
        if (key !== null) keys.push(key);
      }
      return [...new Set<string | symbol>([...keys, ...Reflect.ownKeys(target)])];
    },
    getOwnPropertyDescriptor(target, name) {
      if (own(target, name)) {
        const value = target.getItem(name);
        return value === null ? undefined : { value, writable: true, enumerable: true, configurable: true };
      }
      return Reflect.getOwnPropertyDescriptor(target, name);
    },
  });
}

/** Makes window.localStorage answer with the memory storage; true when it does. */
function installPageStorage(memory: Storage): boolean {
  try {
    const page = withNamedEntries(memory);
    Object.defineProperty(window, "localStorage", { configurable: true, enumerable: true, get: () => page });
    return window.localStorage === page;
  } catch {
    return false;
  }
}
