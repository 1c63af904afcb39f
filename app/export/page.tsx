import { AppShell } from "@web/frame/app-shell";
import { UstvaClient } from "@web/workspace/ustva-client";

export default function ExportPage() {
  return (
    <AppShell>
      <UstvaClient view="export" />
    </AppShell>
  );
}
