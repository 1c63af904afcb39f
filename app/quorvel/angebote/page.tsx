import { QuorvelClient } from "@web/office/quorvel-client";

export default function QuotesPage() {
  return <QuorvelClient view="quotes" />;
}
