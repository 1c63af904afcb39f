import { WorkspaceRouter } from "@web/workspace/workspace-router";

export default function MatchingPage() {
  return <WorkspaceRouter view="matching" />;
}
