// Edit distance with insert, delete and substitute each costing 1, keeping two rows of the table.

/**
 * The distance between a and b; with a limit, any distance above it may be answered as limit + 1
 * as soon as no cell of a row stays within the limit.
 */
export function levenshteinDistance(a: string, b: string, limit = Number.POSITIVE_INFINITY): number {
  if (a === b) return 0;
  if (Math.abs(a.length - b.length) > limit) return limit + 1;
  if (a.length === 0) return b.length;
  if (b.length === 0) return a.length;
  let previous = new Array<number>(b.length + 1);
  let current = new Array<number>(b.length + 1);
  for (let j = 0; j <= b.length; j += 1) previous[j] = j;
  for (let i = 1; i <= a.length; i += 1) {
    current[0] = i;
    let rowMinimum = i;
    const code = a.charCodeAt(i - 1);
    for (let j = 1; j <= b.length; j += 1) {
      const substitute = previous[j - 1] + (code === b.charCodeAt(j - 1) ? 0 : 1);
      const remove = previous[j] + 1;
      const insert = current[j - 1] + 1;
      const cell =
        substitute < remove ? (substitute < insert ? substitute : insert) : remove < insert ? remove : insert;
      current[j] = cell;
      if (cell < rowMinimum) rowMinimum = cell;
    }
    if (rowMinimum > limit) return limit + 1;
    [previous, current] = [current, previous];
  }
  return previous[b.length];
}

/** The longest pattern the bit-parallel form takes (one 32-bit word). */
export const bitParallelPatternLimit = 32;

/**
 * A pattern of at most 32 characters prepared for bit-parallel edit distances (Myers/Hyyrö):
 * one pass over a text gives the distance of the pattern to every prefix of that text.
 */
export class BitParallelPattern {
  /** Bit masks of the pattern positions per character: a table for ASCII, a map beyond. */
  private readonly asciiPositions = new Uint32Array(128);
  private readonly otherPositions = new Map<number, number>();
  private readonly lastBit: number;
  readonly length: number;

  constructor(pattern: string) {
    if (pattern.length === 0 || pattern.length > bitParallelPatternLimit) {
      throw new RangeError("Muster muss 1 bis 32 Zeichen lang sein.");
    }
    this.length = pattern.length;
    for (let i = 0; i < pattern.length; i += 1) {
      const code = pattern.charCodeAt(i);
      if (code < 128) this.asciiPositions[code] |= 1 << i;
      else this.otherPositions.set(code, ((this.otherPositions.get(code) ?? 0) | (1 << i)) >>> 0);
    }
    this.lastBit = (1 << (pattern.length - 1)) >>> 0;
  }

  /**
   * Writes into `out[k]` the distance between the pattern and text.slice(start, start + k), for
   * k from 0 to count.
   */
  distancesToPrefixes(text: string, start: number, count: number, out: Int32Array): void {
    let positive = 0xffffffff >>> 0;
    let negative = 0;
    let score = this.length;
    out[0] = score;
    for (let k = 1; k <= count; k += 1) {
      const code = text.charCodeAt(start + k - 1);
      const equal = code < 128 ? this.asciiPositions[code] : (this.otherPositions.get(code) ?? 0);
      const vertical = (equal | negative) >>> 0;
      const horizontal = (((((equal & positive) >>> 0) + positive) ^ positive) | equal) >>> 0;
      let up = (negative | ~(horizontal | positive)) >>> 0;
      let down = (positive & horizontal) >>> 0;
      if (up & this.lastBit) score += 1;
      else if (down & this.lastBit) score -= 1;
      up = ((up << 1) | 1) >>> 0;
      down = (down << 1) >>> 0;
      positive = (down | ~(vertical | up)) >>> 0;
      negative = (up & vertical) >>> 0;
      out[k] = score;
    }
  }

  /** The smallest distance between the pattern and any substring of the text (free start and end). */
  bestSubstringDistance(text: string): number {
    let positive = 0xffffffff >>> 0;
    let negative = 0;
    let score = this.length;
    let best = score;
    for (let k = 0; k < text.length; k += 1) {
      const code = text.charCodeAt(k);
      const equal = code < 128 ? this.asciiPositions[code] : (this.otherPositions.get(code) ?? 0);
      const vertical = (equal | negative) >>> 0;
      const horizontal = (((((equal & positive) >>> 0) + positive) ^ positive) | equal) >>> 0;
      let up = (negative | ~(horizontal | positive)) >>> 0;
      let down = (positive & horizontal) >>> 0;
      if (up & this.lastBit) score += 1;
      else if (down & this.lastBit) score -= 1;
      if (score < best) best = score;
      up = (up << 1) >>> 0;
      down = (down << 1) >>> 0;
      positive = (down | ~(vertical | up)) >>> 0;
      negative = (up & vertical) >>> 0;
    }
    return best;
  }
}
