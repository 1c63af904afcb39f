import { QuorvelClient } from "@web/invoicing/ui/quorvel-client";

export default function CustomersPage() {
  return <QuorvelClient view="customers" />;
}
