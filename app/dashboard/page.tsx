import { AppShell } from "@web/frame/app-shell";
import { UstvaClient } from "@web/workspace/ustva-client";

export default function DashboardPage() {
  return (
    <AppShell>
      <UstvaClient view="dashboard" />
    </AppShell>
  );
}
