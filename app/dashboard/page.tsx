import { WorkspaceRouter } from "@web/workspace/workspace-router";

export default function DashboardPage() {
  return <WorkspaceRouter view="dashboard" />;
}
