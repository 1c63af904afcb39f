// The month's VAT figures as the summary shows them (export view, return view, the print
// folder's cover): rows of labelled cells, the note on the form's whole euros, the lines per business.

import { getCountryTaxProfile } from "../../accounting/country-profiles";
import { amountInCents, formatEuro, formatVatRate, formatWholeEuro, roundToCents } from "../../accounting/money";
import type { CountryTaxProfile, UstvaFieldValues, VatSummary } from "../../accounting/records";
import { elsterFormFigures, summaryVatLines } from "../../accounting/vat-summary";
import type { CompanyProfile } from "../../store/types";

export interface FigureCell {
  label: string;
  value: number;
  /** The shown text when it is not the euro amount with cents (Kennzahlen in whole euros). */
  text?: string;
}

export function figureCellText(cell: FigureCell): string {
  return cell.text ?? formatEuro(roundToCents(cell.value));
}

/** The summary's figure rows, each with a left and an optional right cell (the cover's layout). */
export function summaryFigureRows(
  profile: CountryTaxProfile,
  summary: VatSummary,
  kennzahlen: UstvaFieldValues,
): [FigureCell, FigureCell?][] {
  const lines = summaryVatLines(summary);
  const rows: [FigureCell, FigureCell?][] = lines.map((line) => {
    const net: FigureCell = { label: `Umsatz ${formatVatRate(line.vatRate)} netto`, value: line.net };
    return line.vatRate > 0 ? [net, { label: `Umsatzsteuer ${formatVatRate(line.vatRate)}`, value: line.vat }] : [net];
  });
  rows.push([
    { label: "Umsatzsteuer gesamt", value: summary.totalOutputVat },
    { label: "Vorsteuer gesamt", value: summary.inputVat },
  ]);
  rows.push([
    { label: "Zahllast", value: summary.payable },
    { label: "Erstattung", value: summary.refund },
  ]);
  if (profile.supportsElster) {
    const form = elsterFormFigures({
      ...summary,
      netSales7: kennzahlen.kz86,
      netSales19: kennzahlen.kz81,
      inputVat: kennzahlen.kz66,
    });
    rows.push([
      { label: "Kz 86", value: form.kz86, text: formatWholeEuro(form.kz86) },
      { label: "Kz 81", value: form.kz81, text: formatWholeEuro(form.kz81) },
    ]);
    rows.push([
      { label: "Kz 66", value: form.kz66 },
      amountInCents(form.kz83) < 0
        ? { label: "Erstattung laut Formular", value: roundToCents(-form.kz83) }
        : { label: "Zahllast laut Formular", value: form.kz83 },
    ]);
  } else {
    const net = lines.reduce((sum, line) => roundToCents(sum + line.net), 0);
    rows.push([
      { label: `${profile.filingPortal} Netto-Umsätze`, value: net },
      { label: `${profile.filingPortal} Vorsteuer`, value: summary.inputVat },
    ]);
  }
  return rows;
}

/**
 * Why the form's amount (from Kz 81 and Kz 86 in whole euros) differs from the exact payable;
 * null for a profile without Kennzahlen. Sales at a rate other than 19 % and 7 % (kept from
 * the business's former country) are in none of the three Kennzahlen: the note names them and
 * compares the form's amount with the payable without them.
 */
export function formFigureNote(profile: CountryTaxProfile, summary: VatSummary): string | null {
  if (!profile.supportsElster) return null;
  const form = elsterFormFigures(summary);
  const others = summaryVatLines(summary).filter((line) => line.vat !== 0 && line.vatRate !== 19 && line.vatRate !== 7);
  const otherVat = others.reduce((sum, line) => roundToCents(sum + line.vat), 0);
  const without = others.length > 0 ? " ohne diese Umsätze" : "";
  const difference = roundToCents(Math.abs(form.kz83 - roundToCents(form.exact - otherVat)));
  const whole =
    difference === 0
      ? `Das Formular rechnet Kz 81/86 in vollen Euro (Cent entfallen): gleicher Betrag wie die genaue Zahllast${without}.`
      : `Das Formular rechnet Kz 81/86 in vollen Euro (Cent entfallen): ${formatEuro(difference)} Abweichung zur genauen Zahllast${without}.`;
  if (others.length === 0) return whole;
  const rates = others.map((line) => formatVatRate(line.vatRate)).join(", ");
  return `Umsätze zu ${rates} (Umsatzsteuer ${formatEuro(otherVat)}) stehen in keiner dieser Kennzahlen; der Betrag laut Formular enthält ihre Umsatzsteuer nicht. ${whole}`;
}

/** The title above `businessFigureLines`. */
export const businessFiguresTitle = "Davon je Betrieb:";

/**
 * One line per business of a country block with its own figures (Kennzahlen in Germany), so a
 * business that files its own return finds them; empty for a block of one business.
 */
export function businessFigureLines(
  profile: CountryTaxProfile,
  businesses: readonly { name: string; summary: VatSummary }[] | undefined,
): string[] {
  return (businesses ?? []).map(({ name, summary }) => {
    const balance =
      summary.refund > 0 ? `Erstattung ${formatEuro(summary.refund)}` : `Zahllast ${formatEuro(summary.payable)}`;
    const figures = profile.supportsElster
      ? [
          `Kz 81 ${formatWholeEuro(summary.netSales19)}`,
          `Kz 86 ${formatWholeEuro(summary.netSales7)}`,
          `Kz 66 ${formatEuro(summary.inputVat)}`,
        ]
      : [
          `Netto-Umsätze ${formatEuro(summaryVatLines(summary).reduce((sum, line) => roundToCents(sum + line.net), 0))}`,
          `Umsatzsteuer ${formatEuro(summary.totalOutputVat)}`,
          `Vorsteuer ${formatEuro(summary.inputVat)}`,
        ];
    return `${name || "Betrieb"}: ${[...figures, balance].join(" · ")}`;
  });
}

/** The heading of the summary: the company's report name and "-Zusammenfassung". */
export function summaryHeading(company: Partial<CompanyProfile> | null | undefined): string {
  return `${getCountryTaxProfile(company).reportName}-Zusammenfassung`;
}
