import { WorkspaceRouter } from "@web/workspace/workspace-router";

export default function SalesPage() {
  return <WorkspaceRouter view="sales" />;
}
