import { AppShell } from "@web/frame/app-shell";
import { UstvaClient } from "@web/frame/view-placeholder";

export default function SalesPage() {
  return (
    <AppShell>
      <UstvaClient view="sales" />
    </AppShell>
  );
}
