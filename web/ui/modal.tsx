import { X } from "lucide-react";
import type { MouseEvent, ReactNode } from "react";
import { createPortal } from "react-dom";

/**
 * A modal over a dimmed page. A mouse press on the backdrop calls `onClose` unless
 * `closeOnBackdrop` is false (a dialog while it works). It is drawn into the document body:
 * the blurred panels would otherwise be the frame of a fixed box inside them.
 */
export function ModalFrame({
  labelledBy,
  onClose,
  closeOnBackdrop = true,
  size = "md",
  children,
}: {
  labelledBy: string;
  onClose: () => void;
  closeOnBackdrop?: boolean;
  size?: "sm" | "md" | "lg" | "xl";
  children: ReactNode;
}) {
  const widths = { sm: "max-w-md", md: "max-w-xl", lg: "max-w-3xl", xl: "max-w-6xl" };
  const pressBackdrop = (event: MouseEvent) => {
    if (event.target === event.currentTarget && closeOnBackdrop) onClose();
  };
  return createPortal(
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-slate-900/40 p-4" onMouseDown={pressBackdrop} data-modal-backdrop>
      <section
        role="dialog"
        aria-modal="true"
        aria-labelledby={labelledBy}
        className={`modal-surface flex max-h-[92vh] w-full ${widths[size]} flex-col overflow-y-auto rounded-3xl p-5`}
      >
        {children}
      </section>
    </div>,
    document.body,
  );
}

/** The head of an editor dialog: eyebrow, the title that labels the dialog, a description and the close button. */
export function DialogHeader({
  titleId,
  eyebrow,
  title,
  description,
  onClose,
}: {
  titleId: string;
  eyebrow: string;
  title: string;
  description: ReactNode;
  onClose: () => void;
}) {
  return (
    <header className="flex items-start justify-between gap-4">
      <div>
        <p className="text-xs font-bold uppercase tracking-wide text-basil">{eyebrow}</p>
        <h2 id={titleId} className="mt-1 text-xl font-semibold text-ink">
          {title}
        </h2>
        <p className="mt-1 text-sm text-slate-600">{description}</p>
      </div>
      <button type="button" className="rounded-full border border-line bg-white p-2 text-ink hover:bg-paper" aria-label="Dialog schließen" onClick={onClose}>
        <X className="h-4 w-4" aria-hidden="true" />
      </button>
    </header>
  );
}
