import { ArrowLeft, ArrowRight, Check, X } from "lucide-react";
import { useRef, type ReactNode } from "react";
import { dialogPlacement, highlightFrame, type DialogMetrics, type TourBox, type Viewport } from "./tour-layout";
import { DialogLayer, useDialogBehaviour } from "../ui/modal";
import type { TourRun } from "./tour-hooks";
import type { TourStatus } from "./tour-state";

// The pieces both tour kinds draw: the highlight around the current target with the darkened
// page, the small step dialog next to it, and the invitation dialog.

const accent = "16 169 154";
const ink = "6 20 38";

function CloseButton({ label, onClick, iconClassName }: { label: string; onClick: () => void; iconClassName: string }) {
  return (
    <button
      type="button"
      aria-label={label}
      title={label}
      onClick={onClick}
      className="rounded-full p-1 text-slate-500 hover:bg-slate-100 hover:text-ink"
    >
      <X className={iconClassName} aria-hidden="true" />
    </button>
  );
}

/** The highlight frame with the darkened page around it, or the whole page darkened. */
export function TourHighlight({ box, layer }: { box: TourBox | null; layer: number }) {
  if (!box) {
    return (
      <div
        aria-hidden="true"
        data-tour-shade="full"
        className="no-print"
        style={{ position: "fixed", inset: 0, zIndex: layer, pointerEvents: "none", background: `rgb(${ink} / 0.55)` }}
      />
    );
  }
  const frame = highlightFrame(box);
  return (
    <div
      aria-hidden="true"
      data-tour-highlight
      className="no-print"
      style={{
        position: "fixed",
        top: frame.top,
        left: frame.left,
        width: frame.width,
        height: frame.height,
        zIndex: layer,
        pointerEvents: "none",
        borderRadius: 14,
        border: `2px solid rgb(${accent})`,
        boxShadow: `0 0 0 6px rgb(${accent} / 0.22), 0 0 0 200vmax rgb(${ink} / 0.58)`,
        transition: "top 200ms ease, left 200ms ease, width 200ms ease, height 200ms ease",
      }}
    />
  );
}

export interface TourStepDialogProps {
  label: string;
  step: number;
  count: number;
  title: string;
  description: string;
  closeLabel: string;
  box: TourBox | null;
  viewport: Viewport;
  metrics: DialogMetrics;
  layer: number;
  onBack: () => void;
  onNext: () => void;
  onFinish: () => void;
  onClose: () => void;
}

/** The step dialog next to the target, or in the lower left corner without one. */
export function TourStepDialog(props: TourStepDialogProps) {
  const placement = props.box
    ? (() => {
        const place = dialogPlacement(props.box, props.viewport, props.metrics);
        return { top: place.top, left: place.left, width: place.width };
      })()
    : { left: 16, bottom: 16, width: `min(${props.metrics.width}px, calc(100vw - 32px))` };
  const last = props.step >= props.count;
  const panel = useRef<HTMLDivElement>(null);
  useDialogBehaviour(panel, { onClose: props.onClose });
  return (
    <div
      ref={panel}
      role="dialog"
      aria-modal="true"
      aria-label={props.label}
      data-tour-dialog
      className="no-print modal-surface rounded-2xl border border-line bg-white p-5 text-ink shadow-soft"
      style={{ position: "fixed", zIndex: props.layer, ...placement }}
    >
      <div className="flex items-start justify-between gap-3">
        <span className="rounded-full bg-basil/10 px-2.5 py-1 text-xs font-bold text-basil">
          {`Schritt ${props.step} von ${props.count}`}
        </span>
        <CloseButton label={props.closeLabel} onClick={props.onClose} iconClassName="h-4 w-4" />
      </div>
      <h2 className="mt-3 text-base font-bold">{props.title}</h2>
      <p className="mt-1.5 text-sm leading-relaxed text-slate-600">{props.description}</p>
      <div className="mt-4 flex items-center justify-between gap-2">
        <button
          type="button"
          onClick={props.onBack}
          disabled={props.step <= 1}
          className="inline-flex items-center gap-1.5 rounded-full border border-line px-3 py-1.5 text-sm font-semibold text-slate-700 hover:bg-slate-50 disabled:cursor-not-allowed disabled:opacity-40"
        >
          <ArrowLeft className="h-4 w-4" aria-hidden="true" />
          Zurück
        </button>
        {/* One button for "Weiter" and "Fertig", focused when the dialog opens: Enter goes on, and
            the focus stays on it from step to step. */}
        <button
          type="button"
          data-autofocus
          onClick={last ? props.onFinish : props.onNext}
          className="inline-flex items-center gap-1.5 rounded-full bg-ink px-4 py-1.5 text-sm font-bold text-white hover:opacity-90"
        >
          {last ? <Check className="h-4 w-4" aria-hidden="true" /> : null}
          {last ? "Fertig" : "Weiter"}
          {last ? null : <ArrowRight className="h-4 w-4" aria-hidden="true" />}
        </button>
      </div>
    </div>
  );
}

export interface RunningTourProps extends Omit<
  TourStepDialogProps,
  "layer" | "onBack" | "onNext" | "onFinish" | "onClose"
> {
  shadeLayer: number;
  dialogLayer: number;
  onStep: (change: (step: number) => number) => void;
  /** The last step's "Fertig": the tour was seen to its end. */
  onComplete: () => void;
  /** The close button or Escape before the end: the tour was left, not completed. */
  onLeave: () => void;
}

/** A running tour: the highlight and the step dialog, stepping within the tour's steps. */
export function RunningTour({ shadeLayer, dialogLayer, onStep, onComplete, onLeave, ...dialog }: RunningTourProps) {
  return (
    <>
      <TourHighlight box={dialog.box} layer={shadeLayer} />
      <TourStepDialog
        {...dialog}
        layer={dialogLayer}
        onBack={() => onStep((value) => Math.max(1, value - 1))}
        onNext={() => onStep((value) => Math.min(dialog.count, value + 1))}
        onFinish={onComplete}
        onClose={onLeave}
      />
    </>
  );
}

export interface TourInvitationProps {
  titleId: string;
  icon: ReactNode;
  closeLabel: string;
  eyebrow: string;
  title: string;
  text: string;
  startLabel: string;
  layer: number;
  onLater: () => void;
  onStart: () => void;
}

/** The modal invitation over the darkened and blurred page. */
export function TourInvitation(props: TourInvitationProps) {
  return (
    <DialogLayer
      className="no-print fixed inset-0 flex items-center justify-center p-4 backdrop-blur-sm"
      style={{ zIndex: props.layer, background: `rgb(${ink} / 0.55)` }}
      onClose={props.onLater}
      closeOnBackdrop={false}
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby={props.titleId}
        className="modal-surface w-full max-w-md rounded-3xl border border-line bg-white p-6 text-ink shadow-soft"
      >
        <div className="flex items-start justify-between gap-3">
          <span className="flex h-11 w-11 items-center justify-center rounded-2xl bg-basil/10 text-basil">
            {props.icon}
          </span>
          <CloseButton label={props.closeLabel} onClick={props.onLater} iconClassName="h-5 w-5" />
        </div>
        <p className="mt-4 text-xs font-bold uppercase tracking-wide text-basil">{props.eyebrow}</p>
        <h2 id={props.titleId} className="mt-1 text-xl font-bold">
          {props.title}
        </h2>
        <p className="mt-2 text-sm leading-relaxed text-slate-600">{props.text}</p>
        <div className="mt-6 flex flex-wrap justify-end gap-2">
          <button
            type="button"
            onClick={props.onLater}
            className="rounded-full border border-line px-4 py-2 text-sm font-semibold text-slate-700 hover:bg-slate-50"
          >
            Später
          </button>
          <button
            type="button"
            onClick={props.onStart}
            className="inline-flex items-center gap-1.5 rounded-full bg-ink px-4 py-2 text-sm font-bold text-white hover:opacity-90"
          >
            {props.startLabel}
            <ArrowRight className="h-4 w-4" aria-hidden="true" />
          </button>
        </div>
      </div>
    </DialogLayer>
  );
}

export interface TourScreenProps {
  run: Pick<TourRun, "phase" | "step" | "setStep" | "start">;
  target: { box: TourBox | null; viewport: Viewport };
  layers: { shade: number; dialog: number };
  invitation: Omit<TourInvitationProps, "layer" | "onLater" | "onStart">;
  running: Pick<RunningTourProps, "label" | "count" | "title" | "description" | "closeLabel" | "metrics">;
  /** Ends the tour: "Später" and the close button dismiss it, only the last step's "Fertig" completes it. */
  onFinish: (status: TourStatus) => void;
}

/** What a tour shows in its phase: the invitation, the running tour or nothing. */
export function TourScreen({ run, target, layers, invitation, running, onFinish }: TourScreenProps) {
  if (run.phase === "invite") {
    return (
      <TourInvitation {...invitation} layer={layers.dialog} onLater={() => onFinish("dismissed")} onStart={run.start} />
    );
  }
  if (run.phase !== "tour") return null;
  return (
    <RunningTour
      {...running}
      {...target}
      step={run.step}
      shadeLayer={layers.shade}
      dialogLayer={layers.dialog}
      onStep={run.setStep}
      onComplete={() => onFinish("completed")}
      onLeave={() => onFinish("dismissed")}
    />
  );
}
