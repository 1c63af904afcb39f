import { formatEuro } from "../accounting/money";
import { normalizeSearchText } from "../accounting/search";
import type { Customer } from "./records";

// List searches of the invoicing views.

/** True when every word of the normalised query occurs in the normalised fields. */
export function matchesSearch(fields: ReadonlyArray<unknown>, query: string): boolean {
  const words = String(query ?? "")
    .split(" ")
    .filter((word) => word !== "");
  if (words.length === 0) return true;
  const haystack = fields
    .filter((field) => field !== undefined && field !== null)
    .map((field) => normalizeSearchText(String(field)))
    .join(" ");
  return words.every((word) => haystack.includes(word));
}

export function customerSearchFields(customer: Customer | null | undefined): Array<string | undefined> {
  if (!customer) return [];
  return [
    customer.id,
    customer.companyName,
    customer.contactName,
    customer.email,
    customer.street,
    customer.postalCode,
    customer.city,
    customer.vatId,
    customer.buyerReference,
  ];
}

/** An amount as the user may type it: "1.234,50 €", "1234.50", "1234,50", "1234.5". */
export function amountSearchForms(amount: number): string[] {
  const fixed = amount.toFixed(2);
  return [formatEuro(amount), fixed, fixed.replace(".", ","), String(amount)];
}
