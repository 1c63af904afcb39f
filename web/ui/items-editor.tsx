import type { ReactNode } from "react";
import type { InvoiceItem } from "../invoicing/records";
import { DecimalField, NumberField, TextField } from "./fields";

// The item lines of the document editors: the fields of one item and the update of one item.

/**
 * The fields of one item in the editors' order: description, quantity, the price mode switch,
 * the unit price and the VAT rate. The caller draws the line's frame and its remove button.
 */
export function ItemLineFields({
  item,
  onItem,
  modeSwitch,
  price,
  onRate,
}: {
  item: InvoiceItem;
  onItem: (partial: Partial<InvoiceItem>) => void;
  modeSwitch: ReactNode;
  price: ReactNode;
  onRate: (rate: number) => void;
}) {
  return (
    <>
      <TextField label="Beschreibung" value={item.description} onChange={(description) => onItem({ description })} />
      <NumberField label="Menge" value={item.quantity} onChange={(quantity) => onItem({ quantity })} />
      {modeSwitch}
      {price}
      <NumberField label="USt" unit="%" value={item.vatRate} onChange={onRate} />
    </>
  );
}

/** The unit price of an item as typed, net or gross. */
export function ItemPriceField({
  mode,
  value,
  onChange,
  error,
}: {
  mode: "net" | "gross";
  value: string;
  onChange: (text: string) => void;
  /** A hint under the field while its text does not read. */
  error?: string | null;
}) {
  return (
    <DecimalField
      label={`Einzelpreis ${mode === "gross" ? "brutto" : "netto"}`}
      unit="EUR"
      value={value}
      onChange={onChange}
      error={error ?? undefined}
    />
  );
}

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
