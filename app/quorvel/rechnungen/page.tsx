import { AppShell } from "@web/frame/app-shell";
import { QuorvelClient } from "@web/frame/view-placeholder";

export default function InvoicesPage() {
  return (
    <AppShell>
      <QuorvelClient view="invoices" />
    </AppShell>
  );
}
