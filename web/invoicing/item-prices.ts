// The unit price of an invoice or quote item as its editor shows and takes it: the item stores
// its net price unrounded; in gross mode the field shows and takes the gross at the item's rate.
// A typed price of more than 12 digits is taken as it is: the figure check before saving names it.

import { formatAmountText, readAmountFigure, roundToCents } from "../accounting/money";
import type { InvoiceItem } from "./records";

export type PriceMode = "net" | "gross";

type PricedItem = Pick<InvoiceItem, "unitPrice" | "vatRate">;

/** 1 plus the rate in percent; a rate that is not a number counts as 0. */
function grossFactor(rate: number): number {
  return 1 + (Number.isFinite(rate) ? rate : 0) / 100;
}

/** The unit price in a mode, rounded to cents: the net, or the net times the rate's factor. */
export function priceInMode(item: PricedItem, mode: PriceMode): number {
  return roundToCents(mode === "gross" ? item.unitPrice * grossFactor(item.vatRate) : item.unitPrice);
}

/**
 * The text a price field shows: the text last typed, else the price in the mode without
 * thousands dots ("1234,50"); empty for a stored price that is not a number.
 */
export function shownPriceText(item: PricedItem, mode: PriceMode, typed: string | undefined): string {
  return typed !== undefined ? typed : formatAmountText(priceInMode(item, mode), { grouped: false });
}

/** The net unit price a typed text gives, unrounded; undefined when the text reads as no amount. */
export function unitPriceFromText(text: string, mode: PriceMode, vatRate: number): number | undefined {
  const value = readAmountFigure(text);
  if (value === undefined) return undefined;
  return mode === "gross" ? value / grossFactor(vatRate) : value;
}

/** The item at a new rate: in gross mode the shown gross stays (the typed one, else the computed one). */
export function itemWithRate<Item extends PricedItem>(
  item: Item,
  mode: PriceMode,
  rate: number,
  typed: string | undefined,
): Item {
  if (mode !== "gross") return { ...item, vatRate: rate };
  const gross = readAmountFigure(typed) ?? priceInMode(item, "gross");
  return { ...item, vatRate: rate, unitPrice: gross / grossFactor(rate) };
}

/** The German hint for a typed price that does not read; null while nothing is typed or it reads. */
export function priceTextProblem(typed: string | undefined): string | null {
  if (typed === undefined) return null;
  if (!typed.trim()) return "Bitte einen Preis eingeben.";
  return readAmountFigure(typed) === undefined ? "Kein gültiger Betrag, zum Beispiel 119,00." : null;
}

/**
 * Why items cannot be saved as typed: each typed price that does not read, by position. Such a
 * text leaves the item's price as it was, so saving would store a price the field does not show.
 */
export function unreadablePriceMessage(
  items: readonly Pick<InvoiceItem, "id">[],
  typed: Readonly<Record<string, string | undefined>>,
): string | null {
  const problems = items.flatMap((item, index) => {
    const text = typed[item.id];
    return priceTextProblem(text)
      ? [`Position ${index + 1}: Der Einzelpreis „${text?.trim()}“ ist kein gültiger Betrag.`]
      : [];
  });
  return problems.length ? `Bitte Beträge prüfen: ${problems.join(" ")}` : null;
}
