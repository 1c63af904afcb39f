import { WorkspaceRouter } from "@web/workspace/workspace-router";

export default function ClosingPage() {
  return <WorkspaceRouter view="closing" />;
}
