import { UstvaClient } from "@web/workspace/ustva-client";

export default function UstvaPage() {
  return <UstvaClient view="ustva" />;
}
