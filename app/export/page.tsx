import { AppShell } from "@web/frame/app-shell";
import { UstvaClient } from "@web/frame/view-placeholder";

export default function ExportPage() {
  return (
    <AppShell>
      <UstvaClient view="export" />
    </AppShell>
  );
}
