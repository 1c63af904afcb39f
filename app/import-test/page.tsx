import { UstvaClient } from "@web/workspace/ustva-client";

export default function ImportTestPage() {
  return <UstvaClient view="importTest" />;
}
