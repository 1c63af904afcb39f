import { AppShell } from "@web/frame/app-shell";
import { UstvaClient } from "@web/workspace/ustva-client";

export default function BankPage() {
  return (
    <AppShell>
      <UstvaClient view="bank" />
    </AppShell>
  );
}
