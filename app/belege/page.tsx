import { AppShell } from "@web/frame/app-shell";
import { UstvaClient } from "@web/frame/view-placeholder";

export default function ReceiptsPage() {
  return (
    <AppShell>
      <UstvaClient view="receipts" />
    </AppShell>
  );
}
