import { AppShell } from "@web/frame/app-shell";
import { QuorvelClient } from "@web/invoicing/ui/quorvel-client";

export default function CustomersPage() {
  return (
    <AppShell>
      <QuorvelClient view="customers" />
    </AppShell>
  );
}
