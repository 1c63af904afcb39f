import { listenWindowEvent, longJobEndedEvent } from "../accounting/window-events";
import { whenIdle } from "../base/tasks";
import { receiptUploadJobSlot, statementImportJobSlot } from "./job-slots";

// After a long job the engine keeps the capacity of its object heap until a full collection,
// which it does not start while the page is idle. In the desktop shell the page's process
// extension gives the page a function that asks for one; it blocks the window while it runs, so
// it is asked for once after a job has ended, when no job runs and the window has been idle
// for a while. Elsewhere (browser, tests) the function is missing and nothing happens.

const releaseFunctionKey = "__ZANTOR_RELEASE_ENGINE_MEMORY__";

/** How long the window must go without input before the collection is asked for. */
export const engineMemoryQuietMs = 2000;
/** How long the collection then waits at most for an idle moment. */
const idleTimeoutMs = 2000;
const inputEvents = ["keydown", "pointerdown", "wheel", "touchstart", "input"] as const;

function releaseEngineMemory(): void {
  const release = (window as unknown as Record<string, unknown>)[releaseFunctionKey];
  if (typeof release !== "function") return;
  try {
    (release as () => void)();
  } catch (error) {
    console.warn("Speicher der Seite konnte nicht freigegeben werden:", error);
  }
}

const longJobRunning = () => receiptUploadJobSlot.isBusy() || statementImportJobSlot.isBusy();

/** Watches for ended long jobs and asks for one collection after each quiet spell; answers the stop. */
export function releaseEngineMemoryAfterLongJobs(): () => void {
  let armed = false;
  let quietTimer: ReturnType<typeof setTimeout> | undefined;
  let cancelIdle: (() => void) | undefined;

  const disarm = () => {
    armed = false;
    if (quietTimer !== undefined) clearTimeout(quietTimer);
    quietTimer = undefined;
    cancelIdle?.();
    cancelIdle = undefined;
    for (const name of inputEvents) window.removeEventListener(name, waitForQuiet, true);
  };

  const release = () => {
    cancelIdle = undefined;
    // A job still running announces its own end; the collection waits for that one.
    const running = longJobRunning();
    disarm();
    if (!running) releaseEngineMemory();
  };

  function waitForQuiet() {
    if (!armed) return;
    if (quietTimer !== undefined) clearTimeout(quietTimer);
    cancelIdle?.();
    cancelIdle = undefined;
    quietTimer = setTimeout(() => {
      quietTimer = undefined;
      cancelIdle = whenIdle(release, idleTimeoutMs, 0);
    }, engineMemoryQuietMs);
  }

  const stopListening = listenWindowEvent(longJobEndedEvent, () => {
    if (!armed) {
      armed = true;
      for (const name of inputEvents) window.addEventListener(name, waitForQuiet, { capture: true, passive: true });
    }
    waitForQuiet();
  });

  return () => {
    stopListening();
    disarm();
  };
}
