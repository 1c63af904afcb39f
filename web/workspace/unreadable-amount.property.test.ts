import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { amountUnreadableHint, formatAmountText } from "../accounting/money";
import type { WorkspaceData } from "../store/types";
import {
  bookingEditorForm,
  bookingEditorProblem,
  emptyManualBookingForm,
  manualBookingProblem,
} from "./bank/bank-actions";
import { bookPaymentDirectly, initialPaymentChoice } from "./bank/payment-booking";
import { assignmentFormFor, bookWithoutReceipt, saveReceiptForTransaction } from "./bank/receipt-assignment-model";
import { defaultSalesForm, saveSalesForm } from "./sales/sales-form-model";
import { emptyReceiptForm, saveReceiptForm } from "./shared/receipt-editor-model";
import { changeContext } from "./shared/record-changes";
import { booking, period, workspaceDocument } from "./shared/test-fixtures";
import { germanTaxProfile } from "../accounting/country-profiles";

// An amount the user typed that does not read is named with its field and never saved as 0:
// every save of an amount form refuses it and leaves the document as it was.

const march = period(2026, 3);
const context = changeContext("business-default", new Date("2026-03-20T10:00:00.000Z"));
const incoming = booking("b-in", march.id, 1190, { date: "2026-03-05", bookingText: "Honorar" });
const outgoing = booking("b-out", march.id, -119, { date: "2026-03-09", partner: "Baumarkt Nord" });

function month(): WorkspaceData {
  return workspaceDocument({ activePeriodId: march.id, periods: [march], bankTransactions: [incoming, outgoing] });
}

/** A readable amount with a letter, a word or a second comma in it, as typing slips give. */
const unreadableAmount = fc
  .tuple(
    fc.integer({ min: 1, max: 9_999_999 }).map((cents) => formatAmountText(cents / 100)),
    fc.constantFrom("O", "l", "x", "EUR", " Euro", ",5", "€€", "1e3"),
    fc.nat(),
  )
  .map(([text, slip, at]) => {
    const position = at % (text.length + 1);
    return `${text.slice(0, position)}${slip}${text.slice(position)}`;
  })
  .filter((text) => !/^€?\d[\d.]*,\d+€?$/.test(text));

type Save = (document: WorkspaceData, text: string) => string | null | undefined;

const saves: [name: string, label: string, save: Save][] = [
  ["sales entry", "Bruttobetrag", (d, gross) => saveSalesForm(d, { ...defaultSalesForm(march), gross }, null).error],
  [
    "receipt editor",
    "Betrag brutto",
    (d, gross) => {
      const result = saveReceiptForm(
        d,
        { ...emptyReceiptForm(), supplier: "Baumarkt Nord", date: "2026-03-09", vatRate: "19", gross },
        "",
        march.id,
        context,
      );
      return "error" in result ? result.error : null;
    },
  ],
  [
    "receipt editor, mix",
    "Brutto 7 %",
    (d, gross7) => {
      const form = { ...emptyReceiptForm(), supplier: "Markt", date: "2026-03-09", vatRate: "mixed" };
      const result = saveReceiptForm(d, { ...form, gross: "226,00", gross19: "119,00", gross7 }, "", march.id, context);
      return "error" in result ? result.error : null;
    },
  ],
  [
    "receipt for a booking",
    "Gesamtbetrag",
    (d, gross) => {
      const result = saveReceiptForTransaction(
        d,
        "b-out",
        { ...assignmentFormFor(outgoing), gross },
        [],
        march.id,
        context,
      );
      return result && "error" in result ? result.error : null;
    },
  ],
  [
    "booking without receipt",
    "Gesamtbetrag",
    (d, gross) => {
      const result = bookWithoutReceipt(d, "b-out", { ...assignmentFormFor(outgoing), gross }, context);
      return result && "error" in result ? result.error : null;
    },
  ],
  [
    "payment booked as a mix",
    "Brutto 19 %",
    (d, gross19) => {
      const choice = initialPaymentChoice(germanTaxProfile);
      const mix = { ...choice, vatRate: "mixed", gross: { ...choice.gross, "19": gross19 } };
      const result = bookPaymentDirectly(d, "b-in", mix, context);
      return result && "error" in result ? result.error : null;
    },
  ],
  [
    "manual booking",
    "Betrag",
    (_, amount) => manualBookingProblem({ ...emptyManualBookingForm, date: "2026-03-15", amount }),
  ],
  [
    "booking editor",
    "Betrag",
    (d, amount) => bookingEditorProblem({ ...bookingEditorForm(outgoing, d.salesEntries, [19, 7, 0]), amount }),
  ],
  [
    "booking editor, mix",
    "Brutto 0 %",
    (d, gross0) => {
      const form = bookingEditorForm(incoming, d.salesEntries, [19, 7, 0]);
      return bookingEditorProblem({
        ...form,
        incomeVatRate: "mixed",
        incomeGross: { ...form.incomeGross, "0": gross0 },
      });
    },
  ],
];

describe("unreadable amounts", () => {
  it.each(saves)("%s: refused with the field's name, nothing changed", (_, label, save) => {
    fc.assert(
      fc.property(unreadableAmount, (text) => {
        const document = month();
        const before = structuredClone(document);
        expect(save(document, text)).toBe(`${label}: ${amountUnreadableHint}`);
        expect(document).toEqual(before);
      }),
      { numRuns: 60 },
    );
  });

  it.each(saves)("%s: a readable amount passes the check", (_, label, save) => {
    expect(save(month(), "1.190,00") ?? "").not.toContain(label);
  });
});
