import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { formatAmountText, formatEuro } from "../accounting/money";
import { computeVatSummary } from "../accounting/vat-summary";
import { buildFacturXXml } from "../documents/facturx-xml";
import { renderInvoiceCancellationHtml, renderInvoiceHtml } from "../documents/print-views";
import type { SenderProfile } from "../documents/sender-profile";
import { germanCustomer, germanSender } from "../documents/xrechnung-fixtures";
import { unitPriceFromText } from "../invoicing/item-prices";
import {
  creditNoteInvoice,
  creditNoteListGross,
  invoiceOpenAmount,
  receivedPaymentsOf,
} from "../invoicing/open-amounts";
import { testCreditNote } from "../invoicing/test-fixtures";
import { cancelInvoice, finalizeInvoice, setInvoiceStatus, upsertInvoice } from "../invoicing/operations";
import { emptyInvoicingData, type Invoice, type InvoiceItem, type InvoicingData } from "../invoicing/records";
import { reminderText } from "../invoicing/reminders";
import { invoiceAmounts } from "../invoicing/totals";
import type { WorkspaceData } from "../store/types";
import { withPaymentStatuses } from "./bank/invoice-status";
import { linkInvoiceToPayment } from "./bank/payment-booking";
import { changeContext } from "./shared/record-changes";
import { booking, period, workspaceDocument } from "./shared/test-fixtures";

// One invoice over its whole life, as the views drive it: edited as a draft, issued, cancelled,
// issued again, paid in three parts and over-paid, reminded in between. Every figure shown or
// booked on the way is the totals module's.

const seed = Number(process.env.ZANTOR_SAMPLE_SEED);
const march = period(2026, 3);
const context = changeContext("business-default", new Date("2026-03-20T10:00:00.000Z"));
const cents = (amount: number) => Math.round(amount * 100);

const item = (rates: readonly number[]) =>
  fc
    .record({
      quantity: fc.oneof(
        fc.integer({ min: 1, max: 5_000_000 }).map((thousandths) => thousandths / 1000),
        fc.constantFrom(1, 0.5, 0.333, 3),
      ),
      price: fc.oneof(
        fc.integer({ min: 0, max: 200_000_000 }).map((tenThousandths) => tenThousandths / 10000),
        fc.integer({ min: 0, max: 400 }).map((tenThousandths) => 0.005 + (tenThousandths - 200) / 1e6),
        fc.integer({ min: 1, max: 3_000_000_000 }).map((value) => value / 100),
      ),
      gross: fc.boolean(),
      vatRate: fc.constantFrom(...rates),
    })
    .map(({ quantity, price, gross, vatRate }) => ({
      quantity,
      // A price typed in gross mode is stored as its net, unrounded.
      unitPrice: gross ? (unitPriceFromText(String(price).replace(".", ","), "gross", vatRate) ?? 0) : price,
      vatRate,
    }));

const items = fc
  .oneof(
    fc.array(item([19, 7, 0]), { minLength: 1, maxLength: 25 }),
    fc.array(item([20, 13, 10, 0]), { minLength: 1, maxLength: 25 }),
  )
  .map((entries): InvoiceItem[] =>
    entries.map((entry, index) => ({ id: `i${index + 1}`, description: `Leistung ${index + 1}`, ...entry })),
  );

function euros(text: string): number {
  return Number(
    text
      .replace(/\u00a0€$/, "")
      .replace(/\./g, "")
      .replace(",", "."),
  );
}

/** The line totals and the total rows of a rendered page, in document order. */
function pageFigures(html: string): number[] {
  const lines = [...html.matchAll(/<td class="num">([^<]*)<\/td><\/tr>/g)].map((match) => euros(match[1]));
  // A rate's row names its basis: "19 % auf 3.175,00 €:".
  const totals = [...html.matchAll(/<div class="total-row"><span>([^<]*)<\/span><span>([^<]*)<\/span>/g)].flatMap(
    (match) => [...(/ auf (.*€):$/.exec(match[1]) ?? []).slice(1), match[2]].map(euros),
  );
  return [...lines, ...totals];
}

/** The figures the totals module gives, in the order a page shows them. */
function expectedFigures(list: readonly InvoiceItem[]): number[] {
  const amounts = invoiceAmounts(list);
  const vat = amounts.groups.length > 1 ? amounts.groups.flatMap((group) => [group.basis, group.vat]) : [amounts.vat];
  return [...amounts.lines, amounts.net, ...vat, amounts.gross];
}

// An Austrian business issues at its own rates.
const austrianSender: SenderProfile = {
  ...germanSender,
  city: "Graz",
  postalCode: "8010",
  country: "AT",
  vatId: "ATU99999999",
  iban: "AT61 1904 3002 3457 3201",
};

/** The figures of a CII file in the order of `expectedFigures`: lines, net, basis and VAT per rate, gross. */
function ciiFigures(xml: string): number[] {
  const values = (element: string) =>
    [...xml.matchAll(new RegExp(`<ram:${element}(?: [^>]*)?>([^<]+)<`, "g"))].map((match) => Number(match[1]));
  const taxes = [
    ...xml.matchAll(
      /<ram:ApplicableTradeTax><ram:CalculatedAmount>([^<]+)<\/ram:CalculatedAmount><ram:TypeCode>VAT<\/ram:TypeCode><ram:BasisAmount>([^<]+)</g,
    ),
  ];
  const rates = values("RateApplicablePercent").slice(-taxes.length);
  const groups = taxes
    .map((match, index) => ({ rate: rates[index], basis: Number(match[2]), vat: Number(match[1]) }))
    .sort((a, b) => b.rate - a.rate);
  const lines = values("LineTotalAmount");
  const vat = groups.length > 1 ? groups.flatMap((group) => [group.basis, group.vat]) : [values("TaxTotalAmount")[0]];
  return [...lines.slice(0, -1), lines.at(-1)!, ...vat, values("GrandTotalAmount")[0]];
}

describe("an invoice over its whole life", () => {
  it("shows, cancels, books and reminds with the totals module's figures to the cent", () => {
    fc.assert(
      fc.property(
        items,
        items,
        fc.integer({ min: 1, max: 98 }),
        fc.integer({ min: 1, max: 98 }),
        fc.integer({ min: 0, max: 50_000 }),
        fc.integer({ min: 0, max: 100 }),
        (first, edited, share1, share2, overpaid, creditShare) => {
          let data: InvoicingData = emptyInvoicingData();
          const draft: Invoice = {
            id: "inv-a",
            customerId: germanCustomer.id,
            invoiceNumber: "ENT-2026-000001",
            invoiceDate: "2026-03-02",
            serviceDate: "2026-03-02",
            paymentTermsDays: 14,
            status: "draft",
            note: "",
            items: first,
          };
          data = upsertInvoice(data, draft);
          data = upsertInvoice(data, { ...draft, items: edited });
          const issued = finalizeInvoice(data.invoices[0], data.invoices, "2026-03-02T09:00:00.000Z");
          data = upsertInvoice(data, issued);
          const amounts = invoiceAmounts(edited);

          // The print view and its cancellation: the same figures, the cancellation negated.
          const shown = pageFigures(renderInvoiceHtml(data.invoices[0], germanCustomer, germanSender));
          expect(shown).toEqual(expectedFigures(edited));
          data = cancelInvoice(data, issued.id, "2026-03-05", "Falsche Menge", "2026-03-05T09:00:00.000Z");
          const cancelled = data.invoices.find((entry) => entry.id === issued.id)!;
          expect(cancelled.status).toBe("cancelled");
          const cancellation = pageFigures(renderInvoiceCancellationHtml(cancelled, germanCustomer, germanSender));
          expect(cancellation).toEqual(shown.map((figure) => (figure === 0 ? 0 : -figure)));
          // The e-invoice of the invoice and of its cancellation (a credit note) carry the same figures.
          const sender = edited.some((item) => [20, 13, 10].includes(item.vatRate)) ? austrianSender : germanSender;
          const invoiceXml = buildFacturXXml(issued, germanCustomer, sender).xml ?? "";
          const cancellationXml =
            buildFacturXXml(cancelled, germanCustomer, sender, {
              documentNumber: cancelled.cancellationNumber,
              typeCode: "381",
              issueDate: cancelled.cancellationDate,
              originalInvoiceNumber: cancelled.invoiceNumber,
              originalInvoiceDate: cancelled.invoiceDate,
            }).xml ?? "";
          expect(ciiFigures(invoiceXml)).toEqual(shown);
          expect(ciiFigures(cancellationXml)).toEqual(shown);

          // Issued again under the next number, then sent and paid in three parts.
          const again: Invoice = { ...draft, id: "inv-b", invoiceNumber: "ENT-2026-000002", items: edited };
          data = upsertInvoice(data, again);
          const reissued = finalizeInvoice(again, data.invoices, "2026-03-06T09:00:00.000Z");
          expect([issued.invoiceNumber, reissued.invoiceNumber]).toEqual(["RE-2026-001", "RE-2026-002"]);
          data = upsertInvoice(data, reissued);
          data = setInvoiceStatus(data, reissued.id, "sent", "2026-03-06T10:00:00.000Z");

          // A credit note of part of one rate's gross is issued after the first payment.
          const gross = cents(amounts.gross);
          const part1 = Math.max(1, Math.floor((gross * share1) / 100));
          const group = amounts.groups[0];
          const creditable = Math.min(cents(group.basis + group.vat), gross - part1 - 200);
          const typed = Math.floor((creditable * creditShare) / 100);
          const creditNote = testCreditNote({
            invoiceId: reissued.id,
            issueDate: "2026-03-12",
            draft: { gross: formatAmountText(typed / 100), vatRate: String(group.rate), reason: "Nachlass" },
            status: "finalized",
          });
          const credited = creditNoteInvoice(reissued, creditNote.draft);
          const credit = cents(creditNoteListGross(creditNote, reissued));
          const due = gross - credit;
          const part2 = Math.max(1, Math.floor(((due - part1) * share2) / 100));
          const part3 = due - part1 - part2 + overpaid;
          if (typed <= 0 || due - part1 - part2 <= 100) return;

          let document: WorkspaceData = workspaceDocument({
            periods: [march],
            activePeriodId: march.id,
            bankTransactions: [part1, part2, part3].map((amount, index) =>
              booking(`p${index + 1}`, march.id, amount / 100),
            ),
          });
          const invoiceOf = () => data.invoices.find((entry) => entry.id === reissued.id)!;
          const received = () => receivedPaymentsOf(document, "business-default");
          let paidSoFar = 0;
          for (const [index, amount] of [part1, part2, part3].entries()) {
            if (index === 1) data = { ...data, creditNotes: [creditNote] };
            const owed = invoiceOpenAmount(invoiceOf(), data.creditNotes, received());
            expect(cents(owed)).toBe((index === 0 ? gross : due) - paidSoFar);
            // Each reminder asks what is still owed.
            const reminder = reminderText("{{betrag}}", invoiceOf(), germanCustomer, "", data.creditNotes, received());
            expect(reminder).toBe(formatEuro(owed));
            const result = linkInvoiceToPayment(
              document,
              `p${index + 1}`,
              invoiceOf(),
              germanCustomer,
              context,
              data.creditNotes,
            )!;
            document = result.document;
            data = withPaymentStatuses(data, result, received());
            paidSoFar = Math.min(due, paidSoFar + amount);
          }
          // Over-paid by more than 1 euro, the payment is left for review and the invoice as it was.
          expect(invoiceOf().status).toBe(overpaid <= 100 ? "paid" : "sent");
          expect(invoiceOpenAmount(invoiceOf(), data.creditNotes, received())).toBe(0);
          expect(received().get(reissued.id)).toBe(due);

          // The three sales add up per rate to the invoice's basis and VAT less the credit note's.
          const summary = computeVatSummary(march.id, document.salesEntries, [], document.bankTransactions);
          const booked = new Map(
            summary.vatBreakdown.map((line) => [line.vatRate, [cents(line.net), cents(line.vat)]]),
          );
          const expected = new Map<number, number[]>();
          for (const [sign, list] of [
            [1, edited],
            [-1, credited.items],
          ] as const)
            for (const entry of invoiceAmounts(list).groups) {
              const [net, vat] = expected.get(entry.rate) ?? [0, 0];
              expected.set(entry.rate, [net + sign * cents(entry.basis), vat + sign * cents(entry.vat)]);
            }
          for (const [rate, figures] of expected)
            if (figures.some((figure) => figure !== 0)) expect(booked.get(rate), `${rate} %`).toEqual(figures);
        },
      ),
      { seed, numRuns: 300 },
    );
  });
});
