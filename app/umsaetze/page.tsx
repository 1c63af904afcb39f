import { AppShell } from "@web/frame/app-shell";
import { UstvaClient } from "@web/workspace/ustva-client";

export default function SalesPage() {
  return (
    <AppShell>
      <UstvaClient view="sales" />
    </AppShell>
  );
}
