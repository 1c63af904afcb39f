import { QuorvelClient } from "@web/invoicing/ui/quorvel-client";

export default function InvoicesPage() {
  return <QuorvelClient view="invoices" />;
}
