import { QuorvelClient } from "@web/invoicing/ui/quorvel-client";

export default function OfficeDashboardPage() {
  return <QuorvelClient view="dashboard" />;
}
