import { AppShell } from "@web/frame/app-shell";
import { QuorvelClient } from "@web/invoicing/ui/quorvel-client";

export default function InvoicesPage() {
  return (
    <AppShell>
      <QuorvelClient view="invoices" />
    </AppShell>
  );
}
