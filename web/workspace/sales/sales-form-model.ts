// The sales form: its defaults per month, the preview entry, editing and saving of entries.

import { readEnteredDate } from "../../base/entered-date";
import { withoutRecords } from "../../base/keyed-index";
import { salesWithId } from "../../accounting/record-index";
import { amountFieldsProblem, formatAmountText, readAmountText, vatLinesFromGross } from "../../accounting/money";
import type { SalesEntry, VatLine } from "../../accounting/records";
import { buildSalesEntry } from "../../accounting/vat-summary";
import { getActiveBusiness, lastDayOfMonth, periodFromDate } from "../../store/businesses";
import type { VatPeriod, WorkspaceData } from "../../store/types";
import { changeRefusal } from "../shared/guards";
import { rateListText } from "../shared/reconciliation";
import { salesEntryLines } from "../shared/labels";
import { activePeriodOf, workspaceScope } from "../shared/scope";

export interface SalesForm {
  entryType: "month" | "day";
  date: string;
  description: string;
  paymentMethod: string;
  vatRate: string;
  gross: string;
  note: string;
}

export const defaultPaymentMethod = "Überweisung/Rechnung";
export const dayEntryDescription = "Tagesumsatz / Einzelerlös";

/** The empty form of a month, at the business's standard rate (19 % unless given). */
export function defaultSalesForm(
  period: Pick<VatPeriod, "year" | "month" | "label"> | null | undefined,
  standardRate = 19,
): SalesForm {
  return {
    entryType: "month",
    date: period ? lastDayOfMonth(period.year, period.month) : "2026-01-31",
    description: `Monatsumsatz ${period ? period.label : "Januar 2026"}`,
    paymentMethod: defaultPaymentMethod,
    vatRate: String(standardRate),
    gross: "",
    note: "",
  };
}

/** The state of an edit: the entry's id and the lines of its other rates, which a save keeps. */
export interface SalesEdit {
  id: string;
  keptLines: VatLine[];
}

export function editSalesEntry(entry: SalesEntry): { form: SalesForm; edit: SalesEdit } {
  const lines = salesEntryLines(entry);
  const index = lines.findIndex((line) => line.net !== 0 || line.vat !== 0 || line.gross !== 0);
  const line = index >= 0 ? lines[index] : undefined;
  return {
    form: {
      entryType: entry.entryType === "month" ? "month" : "day",
      date: entry.date ?? "",
      description: entry.description ?? "",
      paymentMethod: entry.paymentMethod ?? defaultPaymentMethod,
      vatRate: String(line ? line.vatRate : 19),
      gross: formatAmountText(line ? line.gross : 0),
      note: entry.note ?? "",
    },
    // Lines at other rates stay in the entry: the form edits one rate at a time.
    edit: { id: entry.id, keptLines: lines.filter((_, position) => position !== index) },
  };
}

function formLines(form: SalesForm, edit: SalesEdit | null): VatLine[] {
  return [...vatLinesFromGross(readAmountText(form.gross) ?? 0, Number(form.vatRate)), ...(edit?.keptLines ?? [])];
}

function entryFromForm(id: string, periodId: string, form: SalesForm, edit: SalesEdit | null): SalesEntry {
  const input: Partial<SalesEntry> = {
    id,
    periodId,
    entryType: form.entryType,
    date: form.date,
    description: form.description,
    paymentMethod: form.paymentMethod,
    vatBreakdown: formLines(form, edit),
  };
  if (form.note) input.note = form.note;
  return buildSalesEntry(input);
}

export function previewSalesEntry(document: WorkspaceData, form: SalesForm, edit: SalesEdit | null): SalesEntry {
  return entryFromForm(edit?.id ?? "sale-preview", activePeriodOf(document).id, form, edit);
}

/** The month a save writes into: that of the form's date for the active business, else the active month. */
export function salesTargetPeriod(document: WorkspaceData, form: SalesForm): VatPeriod {
  const business = getActiveBusiness(document);
  const fromDate = periodFromDate(form.date, business.name, business.id);
  if (!fromDate) return activePeriodOf(document);
  return document.periods.find((period) => period.id === fromDate.id) ?? fromDate;
}

export type SalesSaveResult =
  | { document: WorkspaceData; target: VatPeriod; error?: undefined }
  | { document?: undefined; target?: undefined; error: string };

/** Saves the form as a new entry or over the edited one; refused in the combined view and in a locked month. */
export function saveSalesForm(
  document: WorkspaceData,
  form: SalesForm,
  edit: SalesEdit | null,
  now: Date = new Date(),
): SalesSaveResult {
  const action = edit ? "Umsatz bearbeiten" : "Umsatz speichern";
  // A date that is no real one of 2000–2999 would make a month of its own ("26-11").
  const entered = readEnteredDate(form.date);
  if (entered.error !== undefined) return { error: entered.error };
  const dated: SalesForm = { ...form, date: entered.date };
  const target = salesTargetPeriod(document, dated);
  const refusal = changeRefusal(document, action, [target]);
  if (refusal) return { error: refusal };
  // A gross that does not read is never saved as 0.
  const unreadable = amountFieldsProblem([["Bruttobetrag", dated.gross]]);
  if (unreadable) return { error: unreadable };
  // Only the business's own rates are booked: no German rate in an Austrian month.
  const rates = workspaceScope(document).profile.salesVatRates;
  if (!rates.includes(Number(dated.vatRate))) {
    return { error: `Bitte einen Steuersatz wählen: ${rateListText(rates)}.` };
  }
  const edited = edit ? salesWithId(document.salesEntries, edit.id)[0] : undefined;
  const editedIndex = edited ? document.salesEntries.indexOf(edited) : -1;
  const built = entryFromForm(edit?.id ?? `sale-${now.getTime()}`, target.id, dated, edit);
  // A sale from a payment keeps the user's decision that it is no repeat of the recorded sales named.
  const decided = editedIndex >= 0 ? document.salesEntries[editedIndex].confirmedDistinctFrom : undefined;
  const entry = decided?.length ? { ...built, confirmedDistinctFrom: [...decided] } : built;
  const periods = document.periods.some((period) => period.id === target.id)
    ? document.periods
    : [...document.periods, target];
  const salesEntries = editedIndex >= 0 ? document.salesEntries.slice() : [entry].concat(document.salesEntries);
  if (editedIndex >= 0) salesEntries[editedIndex] = entry;
  return { document: { ...document, activePeriodId: target.id, periods, salesEntries }, target };
}

export type SalesDeleteResult =
  { document: WorkspaceData; error?: undefined } | { document?: undefined; error: string };

export function deleteSalesEntry(document: WorkspaceData, entryId: string): SalesDeleteResult {
  const refusal = changeRefusal(document, "Umsatz löschen");
  if (refusal) return { error: refusal };
  const salesEntries = withoutRecords(document.salesEntries, salesWithId(document.salesEntries, entryId));
  return { document: { ...document, salesEntries } };
}
