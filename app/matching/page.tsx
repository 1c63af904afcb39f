import { AppShell } from "@web/frame/app-shell";
import { UstvaClient } from "@web/workspace/ustva-client";

export default function MatchingPage() {
  return (
    <AppShell>
      <UstvaClient view="matching" />
    </AppShell>
  );
}
