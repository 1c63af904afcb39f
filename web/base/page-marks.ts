// The page's own measures of its long work (a job's write, the workspace taking over a job's
// document, a save to the desktop's storage), which the window benchmarks name beside the frames
// they fall in.

/** Records a measure of the name from `start` (performance.now()) to now; nothing where the engine has none. */
export function measureSince(name: string, start: number): void {
  try {
    performance.measure(name, { start, end: performance.now() });
  } catch {
    // No user timing here.
  }
}

/** Runs `work` and records its time as a measure of the name. */
export function measured<T>(name: string, work: () => T): T {
  const start = typeof performance !== "undefined" ? performance.now() : 0;
  try {
    return work();
  } finally {
    if (typeof performance !== "undefined") measureSince(name, start);
  }
}
