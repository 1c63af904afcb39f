import { WorkspaceRouter } from "@web/workspace/workspace-router";

export default function UstvaPage() {
  return <WorkspaceRouter view="ustva" />;
}
