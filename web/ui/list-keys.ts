import type { KeyboardEvent } from "react";

// Arrow keys, Home and End over a list or grid of buttons: focus moves between them, Enter and
// Space stay with the button (they choose it).

/**
 * Moves focus among the enabled buttons inside the element the handler sits on. In a grid of
 * `columns` columns the up and down arrows move by a row, left and right by one; in a list every
 * arrow moves by one. Focus stops at the first and last button.
 */
export function listKeys(columns = 1) {
  return (event: KeyboardEvent<HTMLElement>) => {
    const buttons = [...event.currentTarget.querySelectorAll<HTMLButtonElement>("button:not([disabled])")];
    const at = buttons.indexOf(event.target as HTMLButtonElement);
    if (at < 0) return;
    const row = columns > 1 ? columns : 1;
    const steps: Record<string, number> = {
      ArrowDown: row,
      ArrowUp: -row,
      ArrowRight: 1,
      ArrowLeft: -1,
      Home: -at,
      End: buttons.length - 1 - at,
    };
    const step = steps[event.key];
    if (step === undefined || event.altKey || event.ctrlKey || event.metaKey) return;
    event.preventDefault();
    const next = Math.min(buttons.length - 1, Math.max(0, at + step));
    buttons[next].focus();
  };
}
