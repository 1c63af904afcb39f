import { Info, type LucideIcon } from "lucide-react";
import { useId, useState, type KeyboardEvent } from "react";

/**
 * A help mark: its text shows while the pointer rests on it or it has focus, and Escape hides it
 * again (without closing a dialog around it).
 */
export function HelpTip({
  text,
  icon: Icon = Info,
  tipClassName = "left-0 top-6 w-56",
}: {
  text: string;
  icon?: LucideIcon;
  tipClassName?: string;
}) {
  const [open, setOpen] = useState(false);
  const tipId = useId();
  const dismiss = (event: KeyboardEvent) => {
    if (event.key !== "Escape" || !open) return;
    event.preventDefault();
    setOpen(false);
  };
  return (
    <span className="relative inline-flex" onMouseEnter={() => setOpen(true)} onMouseLeave={() => setOpen(false)}>
      <button
        type="button"
        aria-label={text}
        aria-describedby={open ? tipId : undefined}
        className="rounded-full p-1 text-slate-500 hover:text-ink"
        onFocus={() => setOpen(true)}
        onBlur={() => setOpen(false)}
        onKeyDown={dismiss}
      >
        <Icon className="h-4 w-4" aria-hidden="true" />
      </button>
      {open ? (
        <span
          id={tipId}
          role="tooltip"
          data-help-tip
          className={`pointer-events-none absolute z-20 rounded-xl bg-ink px-3 py-2 text-left text-xs font-normal leading-relaxed text-white shadow-lg ${tipClassName}`}
        >
          {text}
        </span>
      ) : null}
    </span>
  );
}
