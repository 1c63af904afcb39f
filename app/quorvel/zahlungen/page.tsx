import { AppShell } from "@web/frame/app-shell";
import { QuorvelClient } from "@web/invoicing/ui/quorvel-client";

export default function PaymentsPage() {
  return (
    <AppShell>
      <QuorvelClient view="reminders" />
    </AppShell>
  );
}
