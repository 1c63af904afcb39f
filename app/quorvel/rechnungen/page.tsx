import { QuorvelClient } from "@web/office/quorvel-client";

export default function InvoicesPage() {
  return <QuorvelClient view="invoices" />;
}
