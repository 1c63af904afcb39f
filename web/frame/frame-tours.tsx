import { ContextualTour } from "../onboarding/contextual-tour";
import { SetupTour } from "../onboarding/setup-tour";
import type { TourProfile } from "../onboarding/tour-steps";
import type { TourArea } from "./route-path";

// The place of the guided tours in the frame: the setup tour for the signed-in account and the
// contextual tour of the route's area.

export function FrameTours({
  accountId,
  area,
  profile,
}: {
  accountId: string;
  area: TourArea | null;
  profile: TourProfile;
}) {
  return (
    <>
      <SetupTour accountId={accountId} profile={profile} />
      {area ? <ContextualTour key={area} accountId={accountId} area={area} /> : null}
    </>
  );
}
