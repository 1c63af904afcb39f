import { UstvaClient } from "@web/workspace/ustva-client";

export default function BankPage() {
  return <UstvaClient view="bank" />;
}
