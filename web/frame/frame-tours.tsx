import type { TourArea } from "./route-path";

// The place of the guided tours in the frame: the setup tour for the signed-in account and the
// contextual tour of the route's area. Nothing is drawn until the tours are part of the build.

export function FrameTours(_props: { accountId: string; area: TourArea | null }) {
  return null;
}
