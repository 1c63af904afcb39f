import { AppShell } from "@web/frame/app-shell";
import { QuorvelClient } from "@web/frame/view-placeholder";

export default function PaymentsPage() {
  return (
    <AppShell>
      <QuorvelClient view="reminders" />
    </AppShell>
  );
}
