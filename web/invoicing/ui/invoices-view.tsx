import type { InvoicesViewProps } from "./module-views";

export function InvoicesView(_props: InvoicesViewProps) {
  return null;
}
