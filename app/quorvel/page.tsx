import { AppShell } from "@web/frame/app-shell";
import { QuorvelClient } from "@web/frame/view-placeholder";

export default function OfficeDashboardPage() {
  return (
    <AppShell>
      <QuorvelClient view="dashboard" />
    </AppShell>
  );
}
