// Async iteration of ReadableStream ("for await (const chunk of stream)"), added where the
// engine lacks it. WebKitGTK, the desktop window's engine, has none; the PDF renderer reads a
// page's text content that way.

interface StreamIterator {
  next(): Promise<ReadableStreamReadResult<unknown>>;
  return(value?: unknown): Promise<ReadableStreamReadResult<unknown>>;
  [Symbol.asyncIterator](): StreamIterator;
}

function values(this: ReadableStream, options?: { preventCancel?: boolean }): StreamIterator {
  const reader = this.getReader();
  const preventCancel = Boolean(options?.preventCancel);
  const iterator: StreamIterator = {
    async next() {
      try {
        const result = await reader.read();
        if (result.done) reader.releaseLock();
        return result;
      } catch (error) {
        reader.releaseLock();
        throw error;
      }
    },
    // Leaving the loop early (break, throw) cancels the stream unless told otherwise.
    async return(value) {
      if (preventCancel) {
        reader.releaseLock();
      } else {
        const cancelled = reader.cancel(value);
        reader.releaseLock();
        await cancelled;
      }
      return { done: true, value: undefined };
    },
    [Symbol.asyncIterator]() {
      return iterator;
    },
  };
  return iterator;
}

/** Adds `values()` and `[Symbol.asyncIterator]` to the prototype where missing; answers whether it did. */
export function installStreamIteration(prototype: object | undefined = globalThis.ReadableStream?.prototype): boolean {
  if (!prototype) return false;
  const target = prototype as Record<PropertyKey, unknown>;
  if (typeof target[Symbol.asyncIterator] === "function") return false;
  if (typeof target.values !== "function") {
    Object.defineProperty(prototype, "values", { value: values, writable: true, configurable: true });
  }
  Object.defineProperty(prototype, Symbol.asyncIterator, { value: target.values, writable: true, configurable: true });
  return true;
}
