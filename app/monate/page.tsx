import { WorkspaceRouter } from "@web/workspace/workspace-router";

export default function MonthsPage() {
  return <WorkspaceRouter view="months" />;
}
