import { AppShell } from "@web/frame/app-shell";
import { UstvaClient } from "@web/workspace/ustva-client";

export default function ImportTestPage() {
  return (
    <AppShell>
      <UstvaClient view="importTest" />
    </AppShell>
  );
}
