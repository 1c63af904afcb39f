import { AppShell } from "@web/frame/app-shell";
import { UstvaClient } from "@web/frame/view-placeholder";

export default function MatchingPage() {
  return (
    <AppShell>
      <UstvaClient view="matching" />
    </AppShell>
  );
}
