import { afterEach, describe, expect, it, vi } from "vitest";

import { busyRetryDelayMs, callDesktopCommand, desktopBusyText, desktopStillBusyMessage } from "./desktop-bridge";

function installBridge(answers: (() => Promise<unknown>)[]): string[] {
  const calls: string[] = [];
  (globalThis as Record<string, unknown>).window = {
    __ZANTOR_INTERNALS__: {
      invoke: (command: string) => {
        calls.push(command);
        const next = answers.shift();
        return next ? next() : Promise.reject(new Error("keine Antwort"));
      },
      convertFileSrc: (path: string) => path,
    },
  };
  return calls;
}

afterEach(() => {
  vi.useRealTimers();
  delete (globalThis as Record<string, unknown>).window;
});

describe("callDesktopCommand", () => {
  it("retries a busy answer once, then answers or says it stays busy", async () => {
    vi.useFakeTimers();
    const busy = () => Promise.reject(desktopBusyText);
    const cases: { answers: (() => Promise<unknown>)[]; result?: unknown; error?: string; calls: number }[] = [
      { answers: [busy, () => Promise.resolve({ text: "Seite 1" })], result: { text: "Seite 1" }, calls: 2 },
      { answers: [busy, busy], error: desktopStillBusyMessage, calls: 2 },
      // Other failures are not retried and keep their own text.
      { answers: [() => Promise.reject("PDF ist beschädigt."), busy], error: "PDF ist beschädigt.", calls: 1 },
    ];
    for (const c of cases) {
      const calls = installBridge([...c.answers]);
      const outcome = callDesktopCommand("extract_pdf_text", { bytes: [1] }).then(
        (value) => ({ value }),
        (error: Error) => ({ error: error.message }),
      );
      await vi.advanceTimersByTimeAsync(busyRetryDelayMs);
      const settled = await outcome;
      expect(settled).toEqual(c.error === undefined ? { value: c.result } : { error: c.error });
      expect(calls).toHaveLength(c.calls);
    }
  });
});
