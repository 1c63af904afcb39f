// The page's own marks, read by the window benchmarks: the steps after a click (state, figures,
// render, write), each a `performance.measure` named "zantor:<step>" and a moment a mark of that
// name (the timeline keeps the latest few hundred); and the measures of long work (a job's write,
// the workspace taking over a job's document, a save to the desktop's storage) that the
// benchmarks name beside the frames they fall in.

const limit = 400;
let noted = 0;
const names = new Set<string>();

function note(name: string): void {
  names.add(name);
  noted += 1;
  if (noted < limit) return;
  noted = 0;
  for (const known of names) {
    performance.clearMarks(known);
    performance.clearMeasures(known);
  }
}

/** Runs a step and notes its duration. */
export function timedStep<T>(step: string, run: () => T): T {
  if (typeof performance === "undefined" || typeof performance.measure !== "function") return run();
  const start = performance.now();
  try {
    return run();
  } finally {
    note(`zantor:${step}`);
    performance.measure(`zantor:${step}`, { start, end: performance.now() });
  }
}

/** Notes a moment (a state committed, a render drawn). */
export function markStep(step: string): void {
  if (typeof performance === "undefined" || typeof performance.mark !== "function") return;
  note(`zantor:${step}`);
  performance.mark(`zantor:${step}`);
}

/** Records a measure of the name from `start` (performance.now()) to now; nothing where the engine has none. */
export function measureSince(name: string, start: number): void {
  try {
    note(name);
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
