import { Compass } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { startSetupTourEvent } from "../accounting/window-events";
import { pageStorage } from "../store/data-store";
import { setupDialogMetrics } from "./tour-layout";
import { TourHighlight, TourInvitation, TourStepDialog, type TourPhase } from "./tour-overlay";
import { useTourTarget } from "./use-tour-target";
import {
  dispatchSetupTourStatus,
  setupTourShouldInvite,
  setupTourStorageKey,
  writeTourState,
  type TourStatus,
} from "./tour-state";
import { setupTourSteps } from "./tour-steps";

// The first-run tour of the frame: invites once per account, then walks through the pickers and
// the main navigation entries. It only points at elements and changes no data.

const inviteDelayMs = 500;
const shadeLayer = 80;
const dialogLayer = 90;

export function SetupTour({ accountId }: { accountId: string }) {
  const [phase, setPhase] = useState<TourPhase>("idle");
  const [step, setStep] = useState(1);
  const [run, setRun] = useState(0);
  const inviteTimer = useRef<number | undefined>(undefined);

  const cancelInvitation = useCallback(() => {
    if (inviteTimer.current !== undefined) window.clearTimeout(inviteTimer.current);
    inviteTimer.current = undefined;
  }, []);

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
    const start = () => {
      cancelInvitation();
      setStep(1);
      setRun((value) => value + 1);
      setPhase("tour");
    };
    window.addEventListener(startSetupTourEvent, start);
    return () => {
      cancelInvitation();
      window.removeEventListener(startSetupTourEvent, start);
    };
  }, [accountId, cancelInvitation]);

  const current = setupTourSteps[step - 1] ?? setupTourSteps[0];
  const { box, viewport } = useTourTarget("data-setup-tour", phase === "tour" ? current.target : null, run);

  const finish = (status: TourStatus) => {
    cancelInvitation();
    writeTourState(pageStorage(), setupTourStorageKey(accountId), status);
    setPhase("idle");
    dispatchSetupTourStatus(status);
  };

  if (phase === "invite") {
    return (
      <TourInvitation
        titleId="setup-tour-title"
        icon={<Compass className="h-6 w-6" aria-hidden="true" />}
        closeLabel="Einführung schließen"
        eyebrow="Erste Schritte"
        title="ZANTOR kurz kennenlernen"
        text="Eine kurze Einführung markiert die wichtigsten Bereiche direkt in der App. Sie verändert keine Daten und kann jederzeit im Konto erneut gestartet werden."
        startLabel="Einführung starten"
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
        label="ZANTOR Einführung"
        step={step}
        count={setupTourSteps.length}
        title={current.title}
        description={current.description}
        closeLabel="Einführung beenden"
        box={box}
        viewport={viewport}
        metrics={setupDialogMetrics}
        layer={dialogLayer}
        onBack={() => setStep((value) => Math.max(1, value - 1))}
        onNext={() => setStep((value) => Math.min(setupTourSteps.length, value + 1))}
        onFinish={() => finish("completed")}
        onClose={() => finish("completed")}
      />
    </>
  );
}

export default SetupTour;
