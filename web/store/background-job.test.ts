import { describe, expect, it, vi } from "vitest";
import { createJobId, createJobSlot, jobNotesSettled, type BackgroundJob } from "./background-job";
import {
  currentReceiptMatchJob,
  dismissReceiptMatchJob,
  startReceiptMatchJob,
  subscribeReceiptMatchJob,
  updateReceiptMatchJob,
} from "./job-slots";

const running: BackgroundJob = {
  id: "statement-import-1",
  status: "running",
  acceptedAt: "2026-01-01T00:00:00.000Z",
  message: "läuft",
};

describe("job slot", () => {
  it("gives a new listener the current value at once, then every change until unsubscribed", () => {
    const slot = createJobSlot();
    const early = vi.fn();
    slot.subscribe(early);
    expect(early).toHaveBeenLastCalledWith(null);
    slot.set(running);
    const late = vi.fn();
    const unsubscribe = slot.subscribe(late);
    expect(late).toHaveBeenCalledTimes(1);
    expect(late).toHaveBeenLastCalledWith(running);
    unsubscribe();
    slot.update(running.id, { status: "done" });
    expect(late).toHaveBeenCalledTimes(1);
    expect(early).toHaveBeenLastCalledWith({ ...running, status: "done" });
  });

  it("updates only the job it holds: other ids, dismissed and replaced jobs stay untouched", () => {
    const slot = createJobSlot();
    const listener = vi.fn();
    slot.subscribe(listener);
    slot.set(running);
    expect(slot.update("statement-import-2", { status: "failed" })).toBe(false);
    expect(slot.current()).toEqual(running);
    expect(slot.update(running.id, { step: "Seite 2", id: "other" })).toBe(true);
    expect(slot.current()).toEqual({ ...running, step: "Seite 2" });
    expect(slot.isBusy()).toBe(true);

    slot.dismiss();
    expect(listener).toHaveBeenLastCalledWith(null);
    const calls = listener.mock.calls.length;
    expect(slot.update(running.id, { status: "done" })).toBe(false);
    expect(slot.current()).toBeNull();
    expect(listener).toHaveBeenCalledTimes(calls);
    expect(slot.isBusy()).toBe(false);
  });

  it("refuses a guarded start while a job is accepted or running, and replaces a finished one", () => {
    const slot = createJobSlot();
    expect(slot.startUnlessBusy(running)).toBe(true);
    expect(slot.startUnlessBusy({ ...running, id: "statement-import-2", status: "accepted" })).toBe(false);
    expect(slot.current()?.id).toBe(running.id);
    slot.update(running.id, { status: "failed" });
    expect(slot.startUnlessBusy({ ...running, id: "statement-import-3" })).toBe(true);
    expect(slot.current()?.id).toBe("statement-import-3");
  });
});

describe("settled notes", () => {
  const job = (status: BackgroundJob["status"], flaggedIds?: string[]): BackgroundJob => ({
    id: "j",
    status,
    acceptedAt: "2026-03-01T00:00:00.000Z",
    message: "",
    flaggedIds,
  });
  it.each<[string, BackgroundJob | null, string[], boolean]>([
    ["every flagged record settled", job("done", ["a", "b"]), [], true],
    ["one still open", job("done", ["a", "b"]), ["b"], false],
    ["a running job", job("running", ["a"]), [], false],
    ["a job that flagged nothing", job("done", []), [], false],
    ["an older job without the list", job("failed"), [], false],
    ["no job", null, [], false],
  ])("%s: %s", (_, held, open, settled) => {
    expect(jobNotesSettled(held, (id) => open.includes(id))).toBe(settled);
  });
});

describe("job ids", () => {
  it("differ for two jobs started in the same millisecond and keep the prefix-and-number form", () => {
    const first = createJobId("receipt-match-", 1767225600000);
    const second = createJobId("receipt-match-", 1767225600000);
    expect(first).toBe("receipt-match-1767225600000");
    expect(second).toBe("receipt-match-1767225600001");
    expect(createJobId("payment-match-", 1767225600000)).toBe("payment-match-1767225600000");
    expect(createJobId("receipt-match-", 1767225700000)).toBe("receipt-match-1767225700000");
  });
});

describe("receipt-match slot", () => {
  it("starts accepted, replaces any job on a new start, and ignores updates of the replaced one", () => {
    vi.useFakeTimers({ now: new Date("2026-03-02T10:00:00.000Z") });
    try {
      const seen: (BackgroundJob | null)[] = [];
      const unsubscribe = subscribeReceiptMatchJob((job) => seen.push(job));
      const first = startReceiptMatchJob();
      expect(first).toMatchObject({
        status: "accepted",
        acceptedAt: "2026-03-02T10:00:00.000Z",
        message: "Belege werden mit Kontoauszügen abgeglichen.",
        step: "Abgleich wird vorbereitet.",
      });
      const second = startReceiptMatchJob("Neu");
      expect(second.id).not.toBe(first.id);
      updateReceiptMatchJob(first.id, { status: "done" });
      expect(currentReceiptMatchJob()).toEqual(second);
      updateReceiptMatchJob(second.id, { status: "done", matchCount: 3 });
      expect(currentReceiptMatchJob()).toMatchObject({ status: "done", matchCount: 3, message: "Neu" });
      dismissReceiptMatchJob();
      expect(seen.at(-1)).toBeNull();
      unsubscribe();
    } finally {
      vi.useRealTimers();
    }
  });
});
