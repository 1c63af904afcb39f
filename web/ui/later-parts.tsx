import { useDeferredValue, type ReactNode } from "react";

/**
 * Parts of a view below its first rows: built in a render of their own after the one that shows
 * the first rows, so opening the view draws its first rows without waiting for them.
 */
export function LaterParts({ children }: { children: ReactNode }) {
  const shown = useDeferredValue(true, false);
  return shown ? children : null;
}
