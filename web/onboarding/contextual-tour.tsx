import { CircleHelp } from "lucide-react";
import { useEffect } from "react";
import { listenWindowEvent, setupTourStatusEvent, startContextualTourEvent } from "../accounting/window-events";
import { pageStorage } from "../store/data-store";
import { contextualDialogMetrics } from "./tour-layout";
import { TourScreen } from "./tour-overlay";
import { useTourRun, useTourTarget } from "./tour-hooks";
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
const layers = { shade: 82, dialog: 92 };

export function ContextualTour({ accountId, area }: { accountId: string; area: TourArea }) {
  const tourRun = useTourRun();
  const { phase, setPhase, step, setStep, run, inviteTimer, cancelInvitation, start } = tourRun;
  const tour = contextualTourAreas[area];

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
    test();
    const stopStatus = listenWindowEvent(setupTourStatusEvent, test);
    // The detail is unchecked: any other value starts nothing.
    const stopStart = listenWindowEvent(startContextualTourEvent, (detail: { area?: unknown } | null) => {
      if (detail && detail.area === area) start();
    });
    return () => {
      cancelInvitation();
      stopStatus();
      stopStart();
    };
  }, [accountId, area, cancelInvitation, inviteTimer, setPhase, setStep, start]);

  const steps = tour?.steps ?? [];
  const current = steps[step - 1] ?? steps[0];
  const target = useTourTarget("data-contextual-tour", phase === "tour" && current ? current.target : null, run);

  if (!tour || !current) return null;

  const finish = (status: TourStatus) => {
    cancelInvitation();
    writeTourState(pageStorage(), contextualTourStorageKey(accountId, area), status);
    setPhase("idle");
  };

  return (
    <TourScreen
      run={tourRun}
      target={target}
      layers={layers}
      invitation={{
        titleId: "contextual-tour-title",
        icon: <CircleHelp className="h-6 w-6" aria-hidden="true" />,
        closeLabel: "Bereichsführung schließen",
        eyebrow: tour.eyebrow,
        title: tour.title,
        text: tour.invitation,
        startLabel: "Tour starten",
      }}
      running={{
        label: `${tour.eyebrow} Tour`,
        count: steps.length,
        title: current.title,
        description: current.description,
        closeLabel: "Tour beenden",
        metrics: contextualDialogMetrics,
      }}
      onFinish={finish}
    />
  );
}

export default ContextualTour;
