import { useMatches } from "react-router-dom";
import { QuorvelClient } from "@web/office/quorvel-client";

/**
 * The root of every invoicing route: it stays mounted, with its store, while moving between
 * them, and shows the view the route's handle names.
 */
export default function InvoicingPage() {
  const handle = useMatches().at(-1)?.handle as { view?: unknown } | undefined;
  return <QuorvelClient view={typeof handle?.view === "string" ? handle.view : ""} />;
}
