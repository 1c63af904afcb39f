import { UstvaClient } from "@web/workspace/ustva-client";

export default function MonthsPage() {
  return <UstvaClient view="months" />;
}
