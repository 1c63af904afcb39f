import { AppShell } from "@web/frame/app-shell";
import { QuorvelClient } from "@web/invoicing/ui/quorvel-client";

export default function QuotesPage() {
  return (
    <AppShell>
      <QuorvelClient view="quotes" />
    </AppShell>
  );
}
