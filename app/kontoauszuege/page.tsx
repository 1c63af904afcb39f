import { AppShell } from "@web/frame/app-shell";
import { UstvaClient } from "@web/frame/view-placeholder";

export default function BankPage() {
  return (
    <AppShell>
      <UstvaClient view="bank" />
    </AppShell>
  );
}
