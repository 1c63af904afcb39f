// The page's own marks of the steps after a click (state, figures, render, write), read by the
// window benchmarks: a step is a `performance.measure` named "zantor:<step>", a moment a mark of
// that name. The timeline keeps the latest few hundred.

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
