import { WorkspaceRouter } from "@web/workspace/workspace-router";

export default function BankPage() {
  return <WorkspaceRouter view="bank" />;
}
