import { CloudAccountClient } from "@web/onboarding/account-page";

export default function AccountPage() {
  return <CloudAccountClient />;
}
