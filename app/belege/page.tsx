import { AppShell } from "@web/frame/app-shell";
import { UstvaClient } from "@web/workspace/ustva-client";

export default function ReceiptsPage() {
  return (
    <AppShell>
      <UstvaClient view="receipts" />
    </AppShell>
  );
}
