import { CircleHelp } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { setupTourStatusEvent, startContextualTourEvent } from "../accounting/window-events";
import { pageStorage } from "../store/data-store";
import { contextualDialogMetrics } from "./tour-layout";
import { TourHighlight, TourInvitation, TourStepDialog, type TourPhase } from "./tour-overlay";
import { useTourTarget } from "./use-tour-target";
import {
  contextualTourShouldInvite,
  contextualTourStorageKey,
  writeTourState,
  type TourArea,
  type TourStatus,
} from "./tour-state";
import { contextualTourAreas } from "./tour-steps";

// The short tour of one work area (sales, receipts, bank statements). It invites only after the
// account has answered the setup tour, once per area; the view's "Hilfe" button starts it.

const inviteDelayMs = 550;
const shadeLayer = 82;
const dialogLayer = 92;

export function ContextualTour({ accountId, area }: { accountId: string; area: TourArea }) {
  const [phase, setPhase] = useState<TourPhase>("idle");
  const [step, setStep] = useState(1);
  const [run, setRun] = useState(0);
  const inviteTimer = useRef<number | undefined>(undefined);
  const tour = contextualTourAreas[area];

  const cancelInvitation = useCallback(() => {
    if (inviteTimer.current !== undefined) window.clearTimeout(inviteTimer.current);
    inviteTimer.current = undefined;
  }, []);

  useEffect(() => {
    setPhase("idle");
    setStep(1);
    cancelInvitation();
    if (!contextualTourAreas[area]) return undefined;
    const test = () => {
      if (!contextualTourShouldInvite(pageStorage(), accountId, area)) return;
      cancelInvitation();
      inviteTimer.current = window.setTimeout(() => {
        inviteTimer.current = undefined;
        // A tour the user started meanwhile is not interrupted by the invitation.
        setPhase((value) => (value === "idle" ? "invite" : value));
      }, inviteDelayMs);
    };
    const start = (event: Event) => {
      const detail = (event as CustomEvent<{ area?: unknown } | null>).detail;
      if (!detail || detail.area !== area) return;
      cancelInvitation();
      setStep(1);
      setRun((value) => value + 1);
      setPhase("tour");
    };
    test();
    window.addEventListener(setupTourStatusEvent, test);
    window.addEventListener(startContextualTourEvent, start);
    return () => {
      cancelInvitation();
      window.removeEventListener(setupTourStatusEvent, test);
      window.removeEventListener(startContextualTourEvent, start);
    };
  }, [accountId, area, cancelInvitation]);

  const steps = tour?.steps ?? [];
  const current = steps[step - 1] ?? steps[0];
  const { box, viewport } = useTourTarget(
    "data-contextual-tour",
    phase === "tour" && current ? current.target : null,
    run,
  );

  if (!tour || !current) return null;

  const finish = (status: TourStatus) => {
    cancelInvitation();
    writeTourState(pageStorage(), contextualTourStorageKey(accountId, area), status);
    setPhase("idle");
  };

  if (phase === "invite") {
    return (
      <TourInvitation
        titleId="contextual-tour-title"
        icon={<CircleHelp className="h-6 w-6" aria-hidden="true" />}
        closeLabel="Bereichsführung schließen"
        eyebrow={tour.eyebrow}
        title={tour.title}
        text={tour.invitation}
        startLabel="Tour starten"
        layer={dialogLayer}
        onLater={() => finish("dismissed")}
        onStart={() => {
          setStep(1);
          setRun((value) => value + 1);
          setPhase("tour");
        }}
      />
    );
  }
  if (phase !== "tour") return null;
  return (
    <>
      <TourHighlight box={box} layer={shadeLayer} />
      <TourStepDialog
        label={`${tour.eyebrow} Tour`}
        step={step}
        count={steps.length}
        title={current.title}
        description={current.description}
        closeLabel="Tour beenden"
        box={box}
        viewport={viewport}
        metrics={contextualDialogMetrics}
        layer={dialogLayer}
        onBack={() => setStep((value) => Math.max(1, value - 1))}
        onNext={() => setStep((value) => Math.min(steps.length, value + 1))}
        onFinish={() => finish("completed")}
        onClose={() => finish("completed")}
      />
    </>
  );
}

export default ContextualTour;
