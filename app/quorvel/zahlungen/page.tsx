import { QuorvelClient } from "@web/office/quorvel-client";

export default function PaymentsPage() {
  return <QuorvelClient view="reminders" />;
}
