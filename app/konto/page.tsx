import { AccountPage } from "@web/onboarding/account-page";

export default function AccountRoute() {
  return <AccountPage />;
}
