import { QuorvelClient } from "@web/invoicing/ui/quorvel-client";

export default function QuotesPage() {
  return <QuorvelClient view="quotes" />;
}
