import { WorkspaceRouter } from "@web/workspace/workspace-router";

export default function ImportTestPage() {
  return <WorkspaceRouter view="importTest" />;
}
