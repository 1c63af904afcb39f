import { QuorvelClient } from "@web/office/quorvel-client";
import { useRouteView } from "../route-view";

/** The root of every invoicing route: it stays mounted, with its store, while moving between them. */
export default function InvoicingPage() {
  return <QuorvelClient view={useRouteView()} />;
}
