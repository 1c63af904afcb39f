import { AppShell } from "@web/frame/app-shell";
import { UstvaClient } from "@web/frame/view-placeholder";

export default function DashboardPage() {
  return (
    <AppShell>
      <UstvaClient view="dashboard" />
    </AppShell>
  );
}
