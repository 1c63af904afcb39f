import { UstvaClient } from "@web/workspace/ustva-client";

export default function ExportPage() {
  return <UstvaClient view="export" />;
}
