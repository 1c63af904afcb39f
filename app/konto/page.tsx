import { AppShell } from "@web/frame/app-shell";
import { CloudAccountClient } from "@web/frame/view-placeholder";

export default function AccountPage() {
  return (
    <AppShell>
      <CloudAccountClient />
    </AppShell>
  );
}
