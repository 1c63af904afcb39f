import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { germanTaxProfile } from "../accounting/country-profiles";
import { vatLineFromNet } from "../accounting/money";
import {
  creditNoteListGross,
  invoiceAmountDue,
  invoicePaymentSaleId,
  receivedPaymentsOf,
} from "../invoicing/open-amounts";
import { emptyInvoicingData, type CreditNote, type Invoice, type InvoicingData } from "../invoicing/records";
import { testCreditNote, testInvoice } from "../invoicing/test-fixtures";
import type { WorkspaceData } from "../store/types";
import { deleteBooking, toggleBookingPrivate, undoIncoming } from "./bank/bank-actions";
import { reopenUnlessSettled, withPaymentStatuses } from "./bank/invoice-status";
import {
  bookPaymentDirectly,
  initialPaymentChoice,
  linkInvoiceToPayment,
  releaseIncomeLink,
} from "./bank/payment-booking";
import { changeContext } from "./shared/record-changes";
import { booking, period, workspaceDocument } from "./shared/test-fixtures";

// Incoming payments of a month linked to the business's invoices, moved, booked directly,
// released, undone, deleted and made private in any order, with credit notes issued in between,
// each applied with the invoice statuses as the bank view writes them.

const march = period(2026, 3);
const context = changeContext("business-default", new Date("2026-03-20T10:00:00.000Z"));
const cents = (amount: number) => Math.round(amount * 100);

interface State {
  document: WorkspaceData;
  data: InvoicingData;
}

type Step =
  | { kind: "link" | "direct" | "release" | "undo" | "delete" | "private"; payment: number; invoice: number }
  | { kind: "credit"; invoice: number; gross: number };

const step: fc.Arbitrary<Step> = fc.oneof(
  {
    arbitrary: fc.record({
      kind: fc.constant("link" as const),
      payment: fc.nat(3),
      invoice: fc.nat(2),
    }),
    weight: 5,
  },
  fc.record({
    kind: fc.constantFrom(
      "direct" as const,
      "release" as const,
      "undo" as const,
      "delete" as const,
      "private" as const,
    ),
    payment: fc.nat(3),
    invoice: fc.nat(2),
  }),
  fc.record({ kind: fc.constant("credit" as const), invoice: fc.nat(2), gross: fc.integer({ min: 1, max: 150_000 }) }),
);

function received(document: WorkspaceData) {
  return receivedPaymentsOf(document, "business-default");
}

function reopened(state: State, document: WorkspaceData, ids: readonly (string | undefined)[]): State {
  const paid = received(document);
  const data = ids.reduce((current, id) => (id ? reopenUnlessSettled(current, id, paid) : current), state.data);
  return { document, data };
}

function apply(state: State, action: Step, at: number): State {
  const payment = state.document.bankTransactions[action.kind === "credit" ? 0 : action.payment];
  const invoice = state.data.invoices[action.invoice];
  switch (action.kind) {
    case "credit": {
      // The invoicing module credits no rate beyond what the invoice still charges at it.
      const credited = state.data.creditNotes
        .filter((note) => note.invoiceId === invoice.id)
        .reduce((sum, note) => sum + cents(creditNoteListGross(note, invoice)), 0);
      if (action.gross > cents(vatLineFromNet(invoice.items[0].unitPrice, 19).gross) - credited) return state;
      const note: CreditNote = testCreditNote({
        id: `credit-${at}`,
        invoiceId: invoice.id,
        draft: { gross: String(action.gross / 100).replace(".", ","), vatRate: "19", reason: "Nachlass" },
        status: "finalized",
      });
      return { ...state, data: { ...state.data, creditNotes: [...state.data.creditNotes, note] } };
    }
    case "link": {
      if (!payment) return state;
      const result = linkInvoiceToPayment(
        state.document,
        payment.id,
        invoice,
        undefined,
        context,
        state.data.creditNotes,
      );
      if (!result) return state;
      return { document: result.document, data: withPaymentStatuses(state.data, result, received(result.document)) };
    }
    case "direct": {
      const result =
        payment && bookPaymentDirectly(state.document, payment.id, initialPaymentChoice(germanTaxProfile), context);
      if (!result || "error" in result) return state;
      return reopened(state, result.document, [result.reopenInvoiceId]);
    }
    case "release": {
      const document = payment && releaseIncomeLink(state.document, payment.id, context);
      return document ? { ...state, document } : state;
    }
    case "undo": {
      const result = payment && undoIncoming(state.document, payment.id, context);
      return result ? reopened(state, result.document, result.reopenInvoiceIds) : state;
    }
    case "delete": {
      const document = payment && deleteBooking(state.document, payment.id, context);
      return document ? { ...state, document } : state;
    }
    case "private": {
      const document = payment && toggleBookingPrivate(state.document, payment.id, context);
      return document ? { ...state, document } : state;
    }
  }
}

describe("incoming payments over a month of actions", () => {
  it("book each payment once, never negative nor beyond what an invoice still asks", () => {
    fc.assert(
      fc.property(
        fc.array(
          fc.oneof(
            fc.constantFrom(0.01, 1000, 84033.61),
            fc.integer({ min: 1, max: 5_000_000 }).map((c) => c / 100),
          ),
          {
            minLength: 3,
            maxLength: 3,
          },
        ),
        fc.array(fc.oneof(fc.constant(null), fc.integer({ min: 1, max: 12_000_000 })), { minLength: 4, maxLength: 4 }),
        fc.array(step, { minLength: 1, maxLength: 12 }),
        (nets, amounts, steps) => {
          const invoices: Invoice[] = nets.map((net, position) =>
            testInvoice({
              id: `inv${position}`,
              customerId: "c1",
              invoiceNumber: `RE-2026-${position + 1}`,
              invoiceDate: "2026-03-01",
              serviceDate: "2026-03-01",
              status: "sent",
              items: [
                { id: "i1", description: "Leistung", quantity: 1, unitPrice: net, vatRate: 19 },
                { id: "i2", description: "Buch", quantity: 2, unitPrice: net / 4, vatRate: 7 },
              ],
            }),
          );
          // A payment of an invoice's full amount, or of any amount.
          const payments = amounts.map((value, position) =>
            booking(
              `p${position}`,
              march.id,
              value === null ? invoiceAmountDue(invoices[position % 3], []) : value / 100,
            ),
          );
          let state: State = {
            document: workspaceDocument({ periods: [march], activePeriodId: march.id, bankTransactions: payments }),
            data: { ...emptyInvoicingData(), invoices },
          };
          steps.forEach((action, position) => {
            const before = state.document;
            state = apply(state, action, position);
            for (const entry of state.document.salesEntries) expect(entry.totalGross).toBeGreaterThan(0);
            for (const bank of state.document.bankTransactions)
              expect(
                state.document.salesEntries.filter((entry) => entry.id.startsWith(`sale-bank-${bank.id}-`)).length,
              ).toBeLessThanOrEqual(1);
            // A link books at most what the invoice still asks besides the other payments of it.
            // The step names a booking by its place, which a deleted booking before it shifts;
            // with no booking at that place nothing is linked.
            const linked = before.bankTransactions[action.kind === "link" ? action.payment : -1];
            if (action.kind === "link" && linked) {
              const invoice = state.data.invoices[action.invoice];
              const saleId = invoicePaymentSaleId(linked.id, invoice.id);
              const own = before.salesEntries.find((entry) => entry.id === saleId)?.totalGross ?? 0;
              const others = (received(before).get(invoice.id) ?? 0) - cents(own);
              const due = cents(invoiceAmountDue(invoice, state.data.creditNotes));
              expect(received(state.document).get(invoice.id) ?? 0).toBeLessThanOrEqual(Math.max(due, others));
            }
          });
        },
      ),
      {
        numRuns: 250,
        // A link named by the place of a booking after an earlier one was deleted.
        examples: [
          [
            [84033.61, 0.01, 0.01],
            [null, 4890313, null, 9468696],
            [
              { kind: "link", payment: 1, invoice: 0 },
              { kind: "link", payment: 3, invoice: 0 },
              { kind: "delete", payment: 0, invoice: 0 },
              { kind: "credit", invoice: 0, gross: 136790 },
              { kind: "link", payment: 3, invoice: 0 },
            ],
          ],
        ],
      },
    );
  });
});
