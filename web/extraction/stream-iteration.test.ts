import { describe, expect, it } from "vitest";
import { installStreamIteration } from "./stream-iteration";

// A stream class as WebKit has it: no async iteration.
function bareStreamClass() {
  class BareStream extends ReadableStream<number> {}
  Object.defineProperty(BareStream.prototype, Symbol.asyncIterator, { value: undefined, configurable: true });
  Object.defineProperty(BareStream.prototype, "values", { value: undefined, configurable: true });
  return BareStream;
}

function counting(Stream: ReturnType<typeof bareStreamClass>, count: number) {
  const seen = { cancelled: false as unknown };
  let next = 0;
  const stream = new Stream({
    pull(controller) {
      if (next < count) controller.enqueue(next++);
      else controller.close();
    },
    cancel(reason) {
      seen.cancelled = reason ?? true;
    },
  });
  return { stream, seen };
}

describe("installStreamIteration", () => {
  it("leaves an engine that iterates streams alone", () => {
    expect(installStreamIteration(ReadableStream.prototype)).toBe(false);
    expect(installStreamIteration(undefined)).toBe(false);
  });

  it("iterates every chunk and releases the stream at the end", async () => {
    const Stream = bareStreamClass();
    expect(installStreamIteration(Stream.prototype)).toBe(true);
    expect(installStreamIteration(Stream.prototype)).toBe(false);
    const { stream, seen } = counting(Stream, 3);
    const chunks: number[] = [];
    for await (const chunk of stream as AsyncIterable<number>) chunks.push(chunk);
    expect(chunks).toEqual([0, 1, 2]);
    expect(stream.locked).toBe(false);
    expect(seen.cancelled).toBe(false);
  });

  it("cancels the stream when the loop ends early, unless told not to", async () => {
    const Stream = bareStreamClass();
    installStreamIteration(Stream.prototype);
    const early = counting(Stream, 10);
    for await (const chunk of early.stream as AsyncIterable<number>) if (chunk === 1) break;
    expect(early.seen.cancelled).toBe(true);
    expect(early.stream.locked).toBe(false);

    const kept = counting(Stream, 10);
    const values = (kept.stream as unknown as { values(o: object): AsyncIterable<number> }).values({
      preventCancel: true,
    });
    for await (const chunk of values) if (chunk === 1) break;
    expect(kept.seen.cancelled).toBe(false);
    const rest = await kept.stream.getReader().read();
    expect(rest).toEqual({ done: false, value: 2 });
  });

  it("passes a read failure on", async () => {
    const Stream = bareStreamClass();
    installStreamIteration(Stream.prototype);
    const failing = new Stream({
      pull() {
        throw new Error("Lesefehler");
      },
    });
    await expect(
      (async () => {
        for await (const chunk of failing as AsyncIterable<number>) void chunk;
      })(),
    ).rejects.toThrow("Lesefehler");
  });
});
