import { AppShell } from "@web/frame/app-shell";
import { QuorvelClient } from "@web/frame/view-placeholder";

export default function CustomersPage() {
  return (
    <AppShell>
      <QuorvelClient view="customers" />
    </AppShell>
  );
}
