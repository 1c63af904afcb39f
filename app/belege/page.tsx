import { UstvaClient } from "@web/workspace/ustva-client";

export default function ReceiptsPage() {
  return <UstvaClient view="receipts" />;
}
