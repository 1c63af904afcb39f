import { AppShell } from "@web/frame/app-shell";
import { UstvaClient } from "@web/workspace/ustva-client";

export default function UstvaPage() {
  return (
    <AppShell>
      <UstvaClient view="ustva" />
    </AppShell>
  );
}
