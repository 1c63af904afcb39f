import { QuorvelClient } from "@web/office/quorvel-client";

export default function OfficeDashboardPage() {
  return <QuorvelClient view="dashboard" />;
}
