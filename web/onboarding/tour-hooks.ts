import { useCallback, useEffect, useRef, useState } from "react";
import { boxOf, findTourTarget, type TourBox, type TourTargetAttribute, type Viewport } from "./tour-layout";

// The state both tour kinds run on: the phase with its step and the invitation timer, and where
// the current step's target is on screen, followed while the step is shown.

export type TourPhase = "idle" | "invite" | "tour";

export function useTourRun() {
  const [phase, setPhase] = useState<TourPhase>("idle");
  const [step, setStep] = useState(1);
  const [run, setRun] = useState(0);
  const inviteTimer = useRef<number | undefined>(undefined);

  const cancelInvitation = useCallback(() => {
    if (inviteTimer.current !== undefined) window.clearTimeout(inviteTimer.current);
    inviteTimer.current = undefined;
  }, []);

  /** Starts the tour at its first step, also over a tour already running. */
  const start = useCallback(() => {
    cancelInvitation();
    setStep(1);
    setRun((value) => value + 1);
    setPhase("tour");
  }, [cancelInvitation]);

  return { phase, setPhase, step, setStep, run, inviteTimer, cancelInvitation, start };
}

export type TourRun = ReturnType<typeof useTourRun>;

function readViewport(): Viewport {
  if (typeof window === "undefined") return { width: 1280, height: 800 };
  return { width: window.innerWidth, height: window.innerHeight };
}

/**
 * Follows the element a step points at: scrolls it into view, measures it 220 ms later and
 * again on every resize and every scroll anywhere in the page. Without a target (the tour is
 * not running) the box is cleared. `run` restarts the following for the same target.
 */
export function useTourTarget(
  attribute: TourTargetAttribute,
  target: string | null,
  run: number,
): { box: TourBox | null; viewport: Viewport } {
  const [box, setBox] = useState<TourBox | null>(null);
  const [viewport, setViewport] = useState<Viewport>(readViewport);

  useEffect(() => {
    if (!target) {
      setBox(null);
      return;
    }
    const found = findTourTarget(attribute, target);
    try {
      found?.scrollIntoView({ block: "center", inline: "nearest", behavior: "smooth" });
    } catch {
      // Scrolling is a courtesy; the dialog still shows.
    }
    const measure = () => {
      const element = findTourTarget(attribute, target);
      setBox(element ? boxOf(element.getBoundingClientRect()) : null);
      setViewport(readViewport());
    };
    const timer = window.setTimeout(measure, 220);
    window.addEventListener("resize", measure);
    window.addEventListener("scroll", measure, true);
    return () => {
      window.clearTimeout(timer);
      window.removeEventListener("resize", measure);
      window.removeEventListener("scroll", measure, true);
    };
  }, [attribute, target, run]);

  return { box, viewport };
}
