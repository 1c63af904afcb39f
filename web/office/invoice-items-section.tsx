import { Plus, Trash2 } from "lucide-react";
import { useState } from "react";
import { createInvoiceItem, type Invoice, type InvoiceItem } from "../invoicing/records";
import { buttonClass } from "../ui/buttons";
import { ItemLineFields, ItemPriceField, updateDocumentItem } from "../ui/items-editor";
import { SectionCard } from "../ui/panels";
import {
  itemWithRate,
  priceTextProblem,
  shownPriceText,
  unitPriceFromText,
  type PriceMode,
} from "../invoicing/item-prices";

// The items of the invoice editor: each with its price typed net or gross, as the item's
// switch says; the text as typed stays shown until the mode changes.

export function PriceModeSwitch({ mode, onChange }: { mode: PriceMode; onChange: (mode: PriceMode) => void }) {
  return (
    <div className="flex flex-col gap-1">
      <span className="text-xs font-semibold text-slate-600">Preisart</span>
      <div role="group" aria-label="Preisart" className="inline-flex rounded-xl border border-line bg-white p-0.5">
        {(["net", "gross"] as const).map((value) => (
          <button
            key={value}
            type="button"
            aria-pressed={mode === value}
            className={`rounded-lg px-3 py-1.5 text-xs font-semibold ${mode === value ? "bg-ink text-white" : "text-ink hover:bg-paper"}`}
            onClick={() => onChange(value)}
          >
            {value === "net" ? "Netto" : "Brutto"}
          </button>
        ))}
      </div>
    </div>
  );
}

export interface ItemPrices {
  modes: Record<string, PriceMode>;
  texts: Record<string, string>;
  setModes: (next: (current: Record<string, PriceMode>) => Record<string, PriceMode>) => void;
  setTexts: (next: (current: Record<string, string>) => Record<string, string>) => void;
  /** Forgets every mode and typed text, e.g. once a reading has replaced the items. */
  reset: () => void;
}

/** The price mode and typed price text of each item, by item id. */
export function useItemPrices(): ItemPrices {
  const [modes, setModes] = useState<Record<string, PriceMode>>({});
  const [texts, setTexts] = useState<Record<string, string>>({});
  return {
    modes,
    texts,
    setModes,
    setTexts,
    reset: () => {
      setModes({});
      setTexts({});
    },
  };
}

export function InvoiceItemsSection({
  invoice,
  onChange,
  prices,
  standardRate = 19,
}: {
  invoice: Invoice;
  onChange: (invoice: Invoice) => void;
  prices: ItemPrices;
  /** The rate of a new line: the business's standard rate. */
  standardRate?: number;
}) {
  const updateItem = (itemId: string, partial: Partial<InvoiceItem>) =>
    updateDocumentItem(invoice, onChange, itemId, partial);
  const modeOf = (itemId: string): PriceMode => prices.modes[itemId] ?? "net";

  const typePrice = (item: InvoiceItem, text: string) => {
    prices.setTexts((current) => ({ ...current, [item.id]: text }));
    const unitPrice = unitPriceFromText(text, modeOf(item.id), item.vatRate);
    if (unitPrice !== undefined) updateItem(item.id, { unitPrice });
  };

  const switchMode = (item: InvoiceItem, next: PriceMode) => {
    prices.setModes((current) => ({ ...current, [item.id]: next }));
    prices.setTexts((current) => ({ ...current, [item.id]: shownPriceText(item, next, undefined) }));
  };

  const changeRate = (item: InvoiceItem, rate: number) => {
    updateItem(item.id, itemWithRate(item, modeOf(item.id), rate, prices.texts[item.id]));
  };

  return (
    <SectionCard
      title="Positionen"
      description="Leistungen, Preise und Umsatzsteuer."
      className="mt-4"
      actions={
        <button
          type="button"
          className={buttonClass.secondary}
          onClick={() =>
            onChange({ ...invoice, items: [...invoice.items, createInvoiceItem(Date.now(), standardRate)] })
          }
        >
          <Plus className="h-4 w-4" aria-hidden="true" />
          Position hinzufügen
        </button>
      }
    >
      <div className="space-y-3">
        {invoice.items.map((item) => {
          const priceMode = modeOf(item.id);
          return (
            <div
              key={item.id}
              className="apple-soft grid gap-3 rounded-2xl border p-3 md:grid-cols-[2fr_0.7fr_auto_1fr_0.7fr_auto]"
              data-item={item.id}
            >
              <ItemLineFields
                item={item}
                onItem={(partial) => updateItem(item.id, partial)}
                modeSwitch={<PriceModeSwitch mode={priceMode} onChange={(next) => switchMode(item, next)} />}
                price={
                  <ItemPriceField
                    mode={priceMode}
                    value={shownPriceText(item, priceMode, prices.texts[item.id])}
                    onChange={(text) => typePrice(item, text)}
                    error={priceTextProblem(prices.texts[item.id])}
                  />
                }
                onRate={(rate) => changeRate(item, rate)}
              />
              {invoice.items.length > 1 ? (
                <div className="flex items-end">
                  <button
                    type="button"
                    className={buttonClass.icon}
                    title="Position löschen"
                    aria-label="Position löschen"
                    onClick={() =>
                      onChange({ ...invoice, items: invoice.items.filter((entry) => entry.id !== item.id) })
                    }
                  >
                    <Trash2 className="h-4 w-4 text-tomato" aria-hidden="true" />
                  </button>
                </div>
              ) : null}
            </div>
          );
        })}
      </div>
    </SectionCard>
  );
}
