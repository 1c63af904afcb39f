import { StartAuthClient } from "@web/onboarding/start-page";

export default function StartPage() {
  return <StartAuthClient />;
}
