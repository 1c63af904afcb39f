import { UstvaClient } from "@web/workspace/ustva-client";

export default function ClosingPage() {
  return <UstvaClient view="closing" />;
}
