import { QuorvelClient } from "@web/office/quorvel-client";

export default function CustomersPage() {
  return <QuorvelClient view="customers" />;
}
