import { useEffect, useState, type ReactNode } from "react";
import { callDesktopCommand, isDesktopShell } from "../documents/desktop-bridge";
import { SnapshotMirror } from "./snapshot-mirror";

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

  if (!ready) {
    return (
      <div className="flex min-h-screen items-center justify-center bg-white text-sm font-semibold text-slate-500">
        ZANTOR wird vorbereitet...
      </div>
    );
  }
  return <>{children}</>;
}
