// How deep a JSON text nests. A stored text nested deeper than the program ever writes (its
// documents stay within a few dozen levels) parses, but can never be written back: writing
// it runs out of stack. Such a text is read as damaged.

/** Deepest nesting a stored JSON text may have and still be written back. */
export const maxStoredJsonDepth = 500;

/** True when the text's arrays and objects nest deeper than `limit`; strings are skipped. */
export function jsonNestsDeeperThan(text: string, limit: number = maxStoredJsonDepth): boolean {
  let depth = 0;
  const length = text.length;
  for (let at = 0; at < length; at += 1) {
    const code = text.charCodeAt(at);
    if (code === 0x22) {
      // A string: on to the next quote after an even run of backslashes.
      for (;;) {
        const end = text.indexOf('"', at + 1);
        if (end < 0) return false;
        let slashes = 0;
        while (text.charCodeAt(end - 1 - slashes) === 0x5c) slashes += 1;
        at = end;
        if (slashes % 2 === 0) break;
      }
    } else if (code === 0x5b || code === 0x7b) {
      depth += 1;
      if (depth > limit) return true;
    } else if (code === 0x5d || code === 0x7d) {
      depth -= 1;
    }
  }
  return false;
}
