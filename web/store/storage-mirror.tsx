import { useEffect, useState, type ReactNode } from "react";
import { callDesktopCommand, isDesktopShell } from "../documents/desktop-bridge";
import { SnapshotMirror } from "./snapshot-mirror";
import { dismissStorageNotice, subscribeStorageNotices } from "./storage-notices";

export { applySnapshotValues, isMirroredKey, readMirroredEntries } from "./snapshot-mirror";

/**
 * The global the desktop host calls before it closes the window (waiting at most 2 s): a last
 * save of the mirrored entries. Absent while nothing is mirrored.
 */
export const beforeCloseHookName = "__ZANTOR_BEFORE_CLOSE__";

type HookWindow = Window & { [beforeCloseHookName]?: () => Promise<boolean> };

/** Shows the page once the desktop snapshot is applied; renders at once in a browser. */
export function DesktopStorageBootstrap({ children }: { children?: ReactNode }) {
  const [ready, setReady] = useState(() => !isDesktopShell());

  useEffect(() => {
    if (!isDesktopShell()) {
      setReady(true);
      return;
    }
    const mirror = new SnapshotMirror({
      storage: window.localStorage,
      operations: Storage.prototype,
      invoke: (command, args) => callDesktopCommand(command, args),
      install: installPageStorage,
      visibility: document,
    });
    const hookWindow = window as HookWindow;
    const hook = async () => {
      try {
        return await mirror.flush();
      } catch {
        return false;
      }
    };
    let active = true;
    void mirror.start().then(() => {
      if (!active) return;
      if (mirror.mirroring) hookWindow[beforeCloseHookName] = hook;
      setReady(true);
    });
    return () => {
      active = false;
      mirror.stop();
      if (hookWindow[beforeCloseHookName] === hook) delete hookWindow[beforeCloseHookName];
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
            <div key={text} className="mx-auto flex max-w-3xl items-start gap-3 rounded-md border border-amber-300 bg-amber-50 px-4 py-2 text-sm text-amber-900 shadow">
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

/** Makes window.localStorage answer with the memory storage; true when it does. */
function installPageStorage(memory: Storage): boolean {
  try {
    Object.defineProperty(window, "localStorage", { configurable: true, enumerable: true, get: () => memory });
    return window.localStorage === memory;
  } catch {
    return false;
  }
}
