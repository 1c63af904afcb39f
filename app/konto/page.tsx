import { AppShell } from "@web/frame/app-shell";
import { CloudAccountClient } from "@web/onboarding/account-page";

export default function AccountPage() {
  return (
    <AppShell>
      <CloudAccountClient />
    </AppShell>
  );
}
