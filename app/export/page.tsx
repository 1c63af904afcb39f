import { WorkspaceRouter } from "@web/workspace/workspace-router";

export default function ExportPage() {
  return <WorkspaceRouter view="export" />;
}
