import { Trash2 } from "lucide-react";
import { useId, type ReactNode } from "react";
import { buttonClass } from "./buttons";
import { ModalFrame } from "./modal";

/**
 * A question to confirm before a step is taken: an eyebrow, the title that names the dialog, the
 * text, then cancel and confirm. Focus starts on cancel; Escape and a click beside it cancel.
 * The danger look (a deletion, a step that cannot be undone) draws the icon and the confirm
 * button in red.
 */
export function ConfirmDialog({
  eyebrow,
  title,
  text,
  confirmLabel,
  cancelLabel = "Abbrechen",
  danger = false,
  icon,
  busy = false,
  onCancel,
  onConfirm,
}: {
  eyebrow?: string;
  title: string;
  /** Inline content: it is drawn in a paragraph. */
  text: ReactNode;
  confirmLabel: string;
  cancelLabel?: string;
  danger?: boolean;
  /** The icon beside the title; a danger dialog shows a bin unless told otherwise. */
  icon?: ReactNode;
  busy?: boolean;
  onCancel: () => void;
  onConfirm: () => void;
}) {
  const titleId = useId();
  const shownIcon = icon ?? (danger ? <Trash2 className="h-5 w-5" aria-hidden="true" /> : null);
  return (
    <ModalFrame labelledBy={titleId} onClose={onCancel} busy={busy} size="sm">
      <div className="flex items-start gap-3">
        {shownIcon ? (
          <span
            className={`flex h-10 w-10 shrink-0 items-center justify-center rounded-xl ${
              danger ? "bg-tomato/15 text-tomato" : "bg-basil/15 text-basil-strong"
            }`}
          >
            {shownIcon}
          </span>
        ) : null}
        <div>
          {eyebrow ? (
            <p className={`text-xs font-bold uppercase tracking-wide ${danger ? "text-tomato" : "text-basil-strong"}`}>
              {eyebrow}
            </p>
          ) : null}
          <h2 id={titleId} className="mt-1 text-lg font-semibold text-ink">
            {title}
          </h2>
          <p className="mt-2 text-sm text-slate-600">{text}</p>
        </div>
      </div>
      <div className="mt-5 flex justify-end gap-2">
        <button type="button" className={buttonClass.secondary} disabled={busy} data-autofocus onClick={onCancel}>
          {cancelLabel}
        </button>
        <button
          type="button"
          className={danger ? buttonClass.danger : buttonClass.primary}
          disabled={busy}
          onClick={onConfirm}
        >
          {confirmLabel}
        </button>
      </div>
    </ModalFrame>
  );
}
