import { AppShell } from "@web/frame/app-shell";
import { UstvaClient } from "@web/frame/view-placeholder";

export default function ImportTestPage() {
  return (
    <AppShell>
      <UstvaClient view="importTest" />
    </AppShell>
  );
}
