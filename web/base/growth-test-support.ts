// How the time of a reader grows with its input, for tests: the ratio of two sizes measured in one
// run, never a fixed time, so a slow or loaded machine changes both sides alike.

/** Milliseconds of processor time the process spent (waiting for a busy core does not count). */
function processorMs(): number {
  const usage = typeof process === "object" && typeof process.cpuUsage === "function" ? process.cpuUsage() : null;
  return usage ? (usage.user + usage.system) / 1000 : performance.now();
}

function timed(run: () => void, clock: () => number): number {
  const start = clock();
  run();
  return clock() - start;
}

export interface Growth {
  /** The input size of the smaller measurement (the larger is `factor` times it). */
  size: number;
  /** Time of the larger input divided by time of the smaller one, each the fastest of its rounds. */
  ratio: number;
}

/** The size factor between the two measurements. */
const defaultFactor = 16;

/**
 * The bound a linear reader stays under: 3 times the size factor leaves room for noise, the
 * collector's work and the caches a large input no longer fits in on a loaded machine (a linear
 * reader building 200,000 invoice lines measured 2.5 times the factor there), while a quadratic
 * term worth a fifth of the smaller reading already gives 4 times the factor.
 */
export function linearBound(factor = defaultFactor): number {
  return factor * 3;
}

/**
 * Measures `read` on `input(size)` with `size` doubled (up to 1024 times) while one read takes
 * under 3 ms, and on `factor` times that size, in alternating rounds. Linear work gives a ratio
 * near `factor`, quadratic work near its square. The inputs are made before they are timed. A
 * ratio above the linear bound is measured again, twice at most, so that a moment of load on the
 * machine is not taken for the reader's growth; the lowest ratio is answered.
 */
export function measureGrowth<T>(
  input: (size: number) => T,
  read: (input: T) => void,
  size: number,
  factor = defaultFactor,
  clock: () => number = processorMs,
): Growth {
  let small = size;
  let smallInput = input(small);
  read(smallInput);
  while (timed(() => read(smallInput), clock) < 3 && small < size * 1024) {
    small *= 2;
    smallInput = input(small);
  }
  const largeInput = input(small * factor);
  let ratio = Infinity;
  for (let attempt = 0; attempt < 3 && ratio >= linearBound(factor); attempt += 1) {
    let smallTime = Infinity;
    let largeTime = Infinity;
    for (let round = 0; round < 4; round += 1) {
      smallTime = Math.min(
        smallTime,
        timed(() => read(smallInput), clock),
      );
      largeTime = Math.min(
        largeTime,
        timed(() => read(largeInput), clock),
      );
    }
    // A reader that never reached 3 ms (it reads only the start) is measured against that floor.
    ratio = Math.min(ratio, largeTime / Math.max(smallTime, 3));
  }
  return { size: small, ratio };
}
