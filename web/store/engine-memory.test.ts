// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { dispatchWindowEvent, longJobEndedEvent } from "../accounting/window-events";
import { createJobId } from "./background-job";
import { receiptUploadJobSlot, statementImportJobSlot } from "./job-slots";
import { engineMemoryQuietMs, releaseEngineMemoryAfterLongJobs } from "./engine-memory";

const key = "__ZANTOR_RELEASE_ENGINE_MEMORY__";

// The window's idle callbacks, run by the test when it declares the window idle.
let idle: Map<number, () => void>;
let release: ReturnType<typeof vi.fn>;
let stop: () => void;

const ended = (job: "receipt-upload" | "statement-import" = "receipt-upload") =>
  dispatchWindowEvent(longJobEndedEvent, { job });
const runIdle = () => {
  const waiting = [...idle.values()];
  idle.clear();
  for (const task of waiting) task();
};
const press = (target: EventTarget = window) => target.dispatchEvent(new Event("keydown", { bubbles: true }));

beforeEach(() => {
  vi.useFakeTimers();
  idle = new Map();
  let next = 0;
  vi.stubGlobal("requestIdleCallback", (task: () => void) => {
    next += 1;
    idle.set(next, task);
    return next;
  });
  vi.stubGlobal("cancelIdleCallback", (id: number) => idle.delete(id));
  release = vi.fn();
  Object.defineProperty(window, key, { value: release, configurable: true });
  stop = releaseEngineMemoryAfterLongJobs();
});

afterEach(() => {
  stop();
  delete (window as unknown as Record<string, unknown>)[key];
  receiptUploadJobSlot.dismiss();
  statementImportJobSlot.dismiss();
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe("the engine's memory after a long job", () => {
  it("is released once after the job ended, and only once the window is quiet and idle", () => {
    ended();
    vi.advanceTimersByTime(engineMemoryQuietMs - 1);
    expect(idle.size).toBe(0);
    vi.advanceTimersByTime(1);
    // Quiet long enough: the call waits for an idle moment, never runs in the job's own task.
    expect(idle.size).toBe(1);
    expect(release).not.toHaveBeenCalled();
    runIdle();
    expect(release).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(10 * engineMemoryQuietMs);
    runIdle();
    expect(release).toHaveBeenCalledTimes(1);
    // The next job's end asks again.
    ended("statement-import");
    vi.advanceTimersByTime(engineMemoryQuietMs);
    runIdle();
    expect(release).toHaveBeenCalledTimes(2);
  });

  it("waits for input to pause, also when the idle moment was already asked for", () => {
    ended();
    vi.advanceTimersByTime(engineMemoryQuietMs - 500);
    press(document.body);
    vi.advanceTimersByTime(500);
    expect(idle.size).toBe(0);
    vi.advanceTimersByTime(engineMemoryQuietMs - 500);
    expect(idle.size).toBe(1);
    press();
    expect(idle.size).toBe(0);
    vi.advanceTimersByTime(engineMemoryQuietMs);
    runIdle();
    expect(release).toHaveBeenCalledTimes(1);
  });

  it("asks once for jobs that end together, and not while another job still runs", () => {
    receiptUploadJobSlot.set({ id: createJobId("receipt-"), status: "running", acceptedAt: "", message: "" });
    ended("statement-import");
    ended("statement-import");
    vi.advanceTimersByTime(engineMemoryQuietMs);
    runIdle();
    expect(release).not.toHaveBeenCalled();
    receiptUploadJobSlot.update(receiptUploadJobSlot.current()!.id, { status: "done" });
    ended("receipt-upload");
    ended("receipt-upload");
    vi.advanceTimersByTime(engineMemoryQuietMs);
    runIdle();
    runIdle();
    expect(release).toHaveBeenCalledTimes(1);
  });

  it("does nothing where the window has no such function or the function fails", () => {
    delete (window as unknown as Record<string, unknown>)[key];
    ended();
    vi.advanceTimersByTime(engineMemoryQuietMs);
    expect(runIdle).not.toThrow();

    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    Object.defineProperty(window, key, {
      value: () => {
        throw new Error("kaputt");
      },
      configurable: true,
    });
    ended();
    vi.advanceTimersByTime(engineMemoryQuietMs);
    expect(runIdle).not.toThrow();
    expect(warn).toHaveBeenCalledTimes(1);
    warn.mockRestore();
  });

  it("stops watching when stopped, a pending request included", () => {
    ended();
    vi.advanceTimersByTime(engineMemoryQuietMs);
    stop();
    runIdle();
    ended();
    vi.advanceTimersByTime(engineMemoryQuietMs);
    runIdle();
    expect(release).not.toHaveBeenCalled();
  });
});
