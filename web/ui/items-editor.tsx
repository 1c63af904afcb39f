import type { InvoiceItem } from "../invoicing/records";

/**
 * Replaces one item's fields in a document's item list and hands the new document to the
 * setter; the other items stay as they are.
 */
export function updateDocumentItem<D extends { items: InvoiceItem[] }>(
  document: D,
  setter: (next: D) => void,
  itemId: string,
  partial: Partial<InvoiceItem>,
): void {
  setter({
    ...document,
    items: document.items.map((item) => (item.id === itemId ? { ...item, ...partial } : item)),
  });
}
