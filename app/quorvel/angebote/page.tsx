import { AppShell } from "@web/frame/app-shell";
import { QuorvelClient } from "@web/frame/view-placeholder";

export default function QuotesPage() {
  return (
    <AppShell>
      <QuorvelClient view="quotes" />
    </AppShell>
  );
}
