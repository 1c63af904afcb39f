import { WorkspaceRouter } from "@web/workspace/workspace-router";

export default function ReceiptsPage() {
  return <WorkspaceRouter view="receipts" />;
}
