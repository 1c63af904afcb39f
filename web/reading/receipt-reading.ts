// Reading a document file into a receipt reading: the provider first where allowed, else the
// local reading, and the plausibility rules every reading must pass.

import { roundToCents } from "../accounting/money";
import { isUnlikelySupplier } from "../accounting/supplier-names";
import { heldBackReason } from "../extraction/receipt-document-kind";
import { parseReceiptText } from "../extraction/receipt-text-parser";
import { finite } from "./provider-answer";
import { extractReceiptWithProvider } from "./provider-reading";
import {
  readingEnvironment,
  type ProviderFailure,
  type ReceiptReadingEnvironment,
  type ReceiptReadResult,
} from "./reading-environment";
import { isMarkupFile, isPdfOrImageFile, markupFileRefusedMessage } from "./receipt-files";
import { errorText } from "../base/error-text";

export const localReaderLabel = "lokaler OCR";
export const desktopUnreachableMessage =
  "KI-Belegauslesung ist in der Desktop-App nicht erreichbar. Originaldatei wurde gespeichert; Werte bitte prüfen.";
const savedOriginalNote = "Originaldatei wurde gespeichert; Werte bitte prüfen.";

function isFailure(value: ReceiptReadResult | ProviderFailure): value is ProviderFailure {
  return "failed" in value;
}

/** The message for a receipt the provider did not read. */
export function providerFailureText(failure: ProviderFailure, desktop = true): string {
  if (!failure.reached) {
    const base = desktop ? desktopUnreachableMessage : `KI-Belegauslesung war nicht erreichbar. ${savedOriginalNote}`;
    return failure.message ? `${base} (${failure.message})` : base;
  }
  return `KI-Belegauslesung fehlgeschlagen: ${failure.message.replace(/[.\s]+$/, "")}. ${savedOriginalNote}`;
}

export const sumMismatch = "Netto plus USt passt nicht zum Brutto";

/** The reasons a reading is not plausible, in rule order, each once. */
export function plausibilityProblems(result: ReceiptReadResult, file: { name?: string; type?: string }): string[] {
  const x = result.extracted;
  const supplier = typeof x.supplier === "string" ? x.supplier.trim() : undefined;
  // A credit note (gross below 0) is checked as its mirror: every amount at most 0.
  const sign = (finite(x.grossAmount) ?? 0) < 0 ? -1 : 1;
  const mirrored = (value: unknown) => {
    const amount = finite(value);
    return amount === undefined ? undefined : sign * amount;
  };
  const gross = mirrored(x.grossAmount);
  const net = mirrored(x.netAmount);
  const vat = mirrored(x.vatAmount);
  const rate = x.vatRate;
  const problems: string[] = [];
  const add = (problem: string) => {
    if (!problems.includes(problem)) problems.push(problem);
  };
  if (supplier && isUnlikelySupplier(supplier)) add("Lieferant ist OCR-Artefakt");
  // Amounts in another currency are no euro amounts: they are entered by hand.
  const currency = typeof x.currency === "string" ? x.currency.trim().toUpperCase() : "";
  if (currency && !["EUR", "EURO", "€"].includes(currency)) add(`Beleg in Fremdwährung ${currency}`);
  // Another country's VAT, a correction of unknown direction: the figures are entered by hand.
  for (const warning of result.warnings) {
    const reason = typeof warning === "string" ? heldBackReason(warning) : undefined;
    if (reason) add(reason);
  }
  if (gross === 0) add("Brutto ist nicht positiv");
  if (vat !== undefined && vat < -0.02) add("USt ist negativ");
  if (vat !== undefined && gross !== undefined && vat > 0.35 * Math.abs(gross))
    add("USt ist größer als der plausible Anteil vom Brutto");
  if (rate === 0 && vat !== undefined && Math.abs(vat) > 0.02) add("0%-Beleg enthält USt-Betrag");
  if (rate !== "mixed" && net !== undefined && gross !== undefined && net > gross + 0.02)
    add("Netto ist größer als Brutto");
  if (
    rate !== "mixed" &&
    net !== undefined &&
    vat !== undefined &&
    gross !== undefined &&
    Math.abs(roundToCents(net + vat) - gross) > Math.max(0.05, 0.03 * Math.abs(gross)) + 1e-9
  ) {
    add(sumMismatch);
  }
  if (
    result.provider === localReaderLabel &&
    isPdfOrImageFile(file) &&
    (!supplier || gross === undefined || result.warnings.length > 0 || problems.length > 0)
  ) {
    add("lokale OCR ist für automatische Belegdaten zu unsicher");
  }
  return problems;
}

export function assertPlausibleReceipt(
  result: ReceiptReadResult,
  file: { name?: string; type?: string },
): ReceiptReadResult {
  const problems = plausibilityProblems(result, file);
  if (problems.length > 0) throw new Error(`Belegauslesung unplausibel: ${problems.join(", ")}`);
  return result;
}

export async function readReceiptFile(
  file: File,
  useProvider = true,
  env?: Partial<ReceiptReadingEnvironment>,
): Promise<ReceiptReadResult> {
  const e = readingEnvironment(env);
  // Markup never reaches the provider nor the local reader.
  if (await isMarkupFile(file)) throw new Error(markupFileRefusedMessage(file.name));
  let providerFailure: ProviderFailure | undefined;
  if (useProvider) {
    const outcome = await extractReceiptWithProvider(file, e);
    if (!isFailure(outcome)) return assertPlausibleReceipt(outcome, file);
    providerFailure = outcome;
  }
  const desktop = e.isDesktop();
  if (desktop && isPdfOrImageFile(file))
    throw new Error(providerFailure ? providerFailureText(providerFailure) : desktopUnreachableMessage);
  const read = await e.readDocumentText(file);
  const parsed = parseReceiptText(String(read.text ?? ""), e.receiptRates);
  const failureNote = providerFailure ? [providerFailureText(providerFailure, desktop)] : [];
  const result: ReceiptReadResult = {
    extracted: parsed,
    warnings: [...failureNote, ...(read.warnings ?? []), ...(parsed.warnings ?? [])],
    provider: localReaderLabel,
  };
  try {
    return assertPlausibleReceipt(result, file);
  } catch (error) {
    // The provider's reason comes first: it says why the local reading had to be tried.
    if (providerFailure) throw new Error(`${failureNote[0]} ${errorText(error)}`);
    throw error;
  }
}
