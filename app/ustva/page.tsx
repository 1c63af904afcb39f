import { AppShell } from "@web/frame/app-shell";
import { UstvaClient } from "@web/frame/view-placeholder";

export default function UstvaPage() {
  return (
    <AppShell>
      <UstvaClient view="ustva" />
    </AppShell>
  );
}
