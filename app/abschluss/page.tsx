import { AppShell } from "@web/frame/app-shell";
import { UstvaClient } from "@web/frame/view-placeholder";

export default function ClosingPage() {
  return (
    <AppShell>
      <UstvaClient view="closing" />
    </AppShell>
  );
}
