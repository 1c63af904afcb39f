import { StartPage } from "@web/onboarding/start-page";

export default function StartRoute() {
  return <StartPage />;
}
