import { AppShell } from "@web/frame/app-shell";
import { UstvaClient } from "@web/workspace/ustva-client";

export default function MonthsPage() {
  return (
    <AppShell>
      <UstvaClient view="months" />
    </AppShell>
  );
}
