import { AppShell } from "@web/frame/app-shell";
import { UstvaClient } from "@web/workspace/ustva-client";

export default function ClosingPage() {
  return (
    <AppShell>
      <UstvaClient view="closing" />
    </AppShell>
  );
}
