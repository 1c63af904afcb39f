import { UstvaClient } from "@web/workspace/ustva-client";

export default function MatchingPage() {
  return <UstvaClient view="matching" />;
}
