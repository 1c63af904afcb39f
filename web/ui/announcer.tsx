import { useEffect, useState } from "react";

// The polite status line: the result of an action (saved, deleted, locked) told to assistive
// technology without moving focus. A live region without the "status" role, so the views' own
// status lines stay the only ones. The frame shows it once; any view calls `announce`.

const listeners = new Set<(text: string) => void>();

/** Tells the result of an action on the polite status line; the same text twice is told twice. */
export function announce(text: string): void {
  for (const listener of listeners) listener(text);
}

/** The line `announce` writes to, present from the start so that each change is read out. */
export function PoliteStatusLine() {
  const [text, setText] = useState("");
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const show = (next: string) => {
      // Emptied first, then filled: a repeated text is a change as well.
      setText("");
      clearTimeout(timer);
      timer = setTimeout(() => setText(next), 50);
    };
    listeners.add(show);
    return () => {
      listeners.delete(show);
      clearTimeout(timer);
    };
  }, []);
  return (
    <p aria-live="polite" aria-atomic="true" data-polite-status className="sr-only">
      {text}
    </p>
  );
}
