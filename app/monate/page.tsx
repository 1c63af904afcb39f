import { AppShell } from "@web/frame/app-shell";
import { UstvaClient } from "@web/frame/view-placeholder";

export default function MonthsPage() {
  return (
    <AppShell>
      <UstvaClient view="months" />
    </AppShell>
  );
}
