import { AppShell } from "@web/frame/app-shell";
import { QuorvelClient } from "@web/invoicing/ui/quorvel-client";

export default function OfficeDashboardPage() {
  return (
    <AppShell>
      <QuorvelClient view="dashboard" />
    </AppShell>
  );
}
