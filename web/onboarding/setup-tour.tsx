import { Compass } from "lucide-react";
import { useEffect } from "react";
import { listenWindowEvent, startSetupTourEvent } from "../accounting/window-events";
import { pageStorage } from "../store/data-store";
import { setupDialogMetrics } from "./tour-layout";
import { TourScreen } from "./tour-overlay";
import { useTourRun, useTourTarget } from "./tour-hooks";
import {
  dispatchSetupTourStatus,
  setupTourShouldInvite,
  setupTourStorageKey,
  writeTourState,
  type TourStatus,
} from "./tour-state";
import { setupTourSteps, type TourProfile } from "./tour-steps";

// The first-run tour of the frame: invites once per account, then walks through the pickers and
// the main navigation entries. It only points at elements and changes no data.

const inviteDelayMs = 500;
const layers = { shade: 80, dialog: 90 };

export function SetupTour({ accountId, profile }: { accountId: string; profile: TourProfile }) {
  const tourRun = useTourRun();
  const { phase, setPhase, step, setStep, run, inviteTimer, cancelInvitation, start } = tourRun;

  useEffect(() => {
    setPhase("idle");
    setStep(1);
    cancelInvitation();
    if (setupTourShouldInvite(pageStorage(), accountId)) {
      inviteTimer.current = window.setTimeout(() => {
        inviteTimer.current = undefined;
        setPhase("invite");
      }, inviteDelayMs);
    }
    const stop = listenWindowEvent(startSetupTourEvent, start);
    return () => {
      cancelInvitation();
      stop();
    };
  }, [accountId, cancelInvitation, inviteTimer, setPhase, setStep, start]);

  const steps = setupTourSteps(profile);
  const current = steps[step - 1] ?? steps[0];
  const target = useTourTarget("data-setup-tour", phase === "tour" ? current.target : null, run);

  const finish = (status: TourStatus) => {
    cancelInvitation();
    writeTourState(pageStorage(), setupTourStorageKey(accountId), status);
    setPhase("idle");
    dispatchSetupTourStatus(status);
  };

  return (
    <TourScreen
      run={tourRun}
      target={target}
      layers={layers}
      invitation={{
        titleId: "setup-tour-title",
        icon: <Compass className="h-6 w-6" aria-hidden="true" />,
        closeLabel: "Einführung schließen",
        eyebrow: "Erste Schritte",
        title: "ZANTOR kurz kennenlernen",
        text: "Eine kurze Einführung markiert die wichtigsten Bereiche direkt in der App. Sie verändert keine Daten und kann jederzeit im Konto erneut gestartet werden.",
        startLabel: "Einführung starten",
      }}
      running={{
        label: "ZANTOR Einführung",
        count: steps.length,
        title: current.title,
        description: current.description,
        closeLabel: "Einführung beenden",
        metrics: setupDialogMetrics,
      }}
      onFinish={finish}
    />
  );
}

export default SetupTour;
