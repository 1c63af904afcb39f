import { useMatches } from "react-router-dom";
import type { WorkspaceView } from "@web/workspace/shared/views";
import { WorkspaceRouter } from "@web/workspace/workspace-router";

/**
 * The root of every bookkeeping route: it stays mounted, with the document it has read, while
 * moving between them, and shows the view the route's handle names.
 */
export default function WorkspacePage() {
  const handle = useMatches().at(-1)?.handle as { view?: WorkspaceView } | undefined;
  return <WorkspaceRouter view={handle?.view ?? "dashboard"} />;
}
