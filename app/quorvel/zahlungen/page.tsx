import { QuorvelClient } from "@web/invoicing/ui/quorvel-client";

export default function PaymentsPage() {
  return <QuorvelClient view="reminders" />;
}
