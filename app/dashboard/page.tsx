import { UstvaClient } from "@web/workspace/ustva-client";

export default function DashboardPage() {
  return <UstvaClient view="dashboard" />;
}
