import { UstvaClient } from "@web/workspace/ustva-client";

export default function SalesPage() {
  return <UstvaClient view="sales" />;
}
