import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { germanTaxProfile } from "../accounting/country-profiles";
import { computeVatSummary, ustvaFieldValues } from "../accounting/vat-summary";
import { selectPeriod } from "../store/businesses";
import type { WorkspaceData } from "../store/types";
import { changeRefusal } from "./shared/guards";
import { withPeriodLock } from "./shared/period-lock";
import { changeContext } from "./shared/record-changes";
import { booking, period, receipt, sale, workspaceDocument } from "./shared/test-fixtures";
import {
  bookingChangeMonths,
  bookingEditorForm,
  deleteAllBookings,
  deleteBooking,
  ignoreAllIncoming,
  incomingToIgnore,
  monthChangeMonths,
  saveBookingEditor,
  toggleBookingPrivate,
  undoIncoming,
} from "./bank/bank-actions";
import { deleteReceipt, toggleReceiptPrivate } from "./receipts/receipt-actions";
import { bookPaymentDirectly, initialPaymentChoice, releaseIncomeLink } from "./bank/payment-booking";

// A locked February and an open March. The March payment "b-moved" was edited to a February date
// before February was locked, so its sale lies in February: every change of that payment writes
// into the locked month and must be refused, wherever the user starts it.

const february = withPeriodLock(period(2026, 2), new Date("2026-03-10T09:00:00.000Z"));
const march = period(2026, 3);
const context = changeContext("business-default", new Date("2026-03-20T10:00:00.000Z"));

function twoMonths(): WorkspaceData {
  const movedSale = sale(february.id, 1190, 19, {
    id: "sale-bank-b-moved-19",
    entryType: "day",
    date: "2026-02-27",
    description: "Umsatz aus Bankeingang: Honorar Februar",
  });
  return workspaceDocument({
    activePeriodId: march.id,
    periods: [february, march],
    salesEntries: [
      movedSale,
      sale(february.id, 595, 7, { date: "2026-02-28" }),
      sale(march.id, 2380, 19, { id: "sale-bank-b-own-19", entryType: "day", date: "2026-03-05" }),
    ],
    bankTransactions: [
      booking("b-moved", march.id, 1190, { date: "2026-02-27", status: "cleared", category: "Umsatz" }),
      booking("b-own", march.id, 2380, { date: "2026-03-05", status: "cleared", category: "Umsatz" }),
      booking("b-open", march.id, 476, { date: "2026-03-08" }),
      booking("b-out", march.id, -119, { date: "2026-03-09", receiptId: "r-mar", status: "cleared" }),
      booking("b-feb", february.id, -238, {
        date: "2026-02-11",
        receiptId: "r-feb",
        status: "cleared",
        reviewNote: "1 Beleg(e) zugeordnet. Summe 238,00 € passt zur Bankbuchung.",
      }),
      // Filed with its input VAT booked by hand and its receipt linked later, as an older version let it.
      booking("b-feb-fuel", february.id, -59.5, {
        date: "2026-02-14",
        receiptId: "r-feb-fuel",
        status: "cleared",
        manualInputVat: { grossAmount: 59.5, netAmount: 50, vatAmount: 9.5, vatRate: 19, bookedAt: "2026-02-14" },
      }),
    ],
    receipts: [
      receipt("r-mar", march.id, 119, { status: "checked", bankTransactionId: "b-out" }),
      receipt("r-feb", february.id, 238, { status: "checked", bankTransactionId: "b-feb", invoiceDate: "2026-02-10" }),
      receipt("r-feb-fuel", february.id, 59.5, {
        status: "checked",
        bankTransactionId: "b-feb-fuel",
        invoiceDate: "2026-02-14",
      }),
    ],
  });
}

/** What February holds and reports, in a form two documents can be compared by. */
function februaryState(document: WorkspaceData) {
  const of = <T extends { periodId: string; id: string }>(list: readonly T[] | undefined) =>
    (list ?? []).filter((entry) => entry.periodId === february.id).sort((a, b) => a.id.localeCompare(b.id));
  const sales = of(document.salesEntries);
  const receipts = of(document.receipts);
  const bookings = of(document.bankTransactions);
  const figures = ustvaFieldValues(computeVatSummary(february.id, sales, receipts, bookings));
  return {
    period: document.periods.find((entry) => entry.id === february.id),
    sales,
    receipts,
    bookings,
    kz: [figures.kz81, figures.kz86, figures.kz66],
  };
}

const bookingIds = ["b-moved", "b-own", "b-open", "b-out"] as const;
const dates = ["2026-02-20", "2026-03-12", "2026-04-03", ""] as const;

type Step =
  | { kind: "edit"; id: string; date: string; amount: string }
  | { kind: "delete" | "undo" | "release" | "private" | "book"; id: string }
  | { kind: "deleteAll" | "ignoreAll" }
  | { kind: "receiptPrivate" | "receiptDelete"; id: string }
  | { kind: "month"; month: 2 | 3 };

const stepArb: fc.Arbitrary<Step> = fc.oneof(
  fc.record({
    kind: fc.constant("edit" as const),
    id: fc.constantFrom(...bookingIds),
    date: fc.constantFrom(...dates),
    amount: fc.constantFrom("1.190,00", "595,00", "-50,00", "0,00"),
  }),
  fc.record({
    kind: fc.constantFrom("delete" as const, "undo" as const, "release" as const, "private" as const, "book" as const),
    id: fc.constantFrom(...bookingIds),
  }),
  fc.record({ kind: fc.constantFrom("deleteAll" as const, "ignoreAll" as const) }),
  fc.record({
    kind: fc.constantFrom("receiptPrivate" as const, "receiptDelete" as const),
    id: fc.constantFrom("r-mar", "r-feb"),
  }),
  fc.record({ kind: fc.constant("month" as const), month: fc.constantFrom(2 as const, 3 as const) }),
);

const refusedFebruary = (action: string) =>
  `${action} ist nicht möglich, solange Februar 2026 abgeschlossen ist. Bitte im Monatsabschluss zuerst die Sperre lösen.`;

/**
 * One step as the bank view runs it: the guard with the months the change writes into, then the
 * change. Answers the next document and the refusal, if any.
 */
function runStep(document: WorkspaceData, step: Step): { next: WorkspaceData; refusal: string | null } {
  if (step.kind === "month") return { next: selectPeriod(document, 2026, step.month).data, refusal: null };
  const active = document.activePeriodId;
  const guarded = (action: string, months: ReturnType<typeof bookingChangeMonths>, run: () => WorkspaceData | null) => {
    const refusal = changeRefusal(document, action, months);
    return refusal ? { next: document, refusal } : { next: run() ?? document, refusal: null };
  };
  const own = (id: string) => bookingChangeMonths(document, [id]);
  const business = { id: "business-default", name: "Mein Betrieb" };
  switch (step.kind) {
    case "edit": {
      const target = document.bankTransactions.find((entry) => entry.id === step.id);
      if (!target) return { next: document, refusal: null };
      const form = { ...bookingEditorForm(target, document.salesEntries), date: step.date, amount: step.amount };
      return guarded("Bankbuchung bearbeiten", bookingChangeMonths(document, [step.id], step.date), () =>
        saveBookingEditor(document, step.id, form, business, context),
      );
    }
    case "delete":
      return guarded("Bankbuchung löschen", own(step.id), () => deleteBooking(document, step.id, context));
    case "undo":
      return guarded(
        "Bankeingang zurückbuchen",
        own(step.id),
        () => undoIncoming(document, step.id, context)?.document ?? null,
      );
    case "release":
      return guarded("Rechnungszuordnung lösen", own(step.id), () => releaseIncomeLink(document, step.id, context));
    case "private":
      return guarded("Bankbewegung als privat ausblenden", own(step.id), () =>
        toggleBookingPrivate(document, step.id, context),
      );
    case "book":
      return guarded("Bankeingang als Umsatz übernehmen", own(step.id), () => {
        const result = bookPaymentDirectly(document, step.id, initialPaymentChoice(germanTaxProfile), context);
        return result && "document" in result ? result.document : null;
      });
    // The receipts view lists the active month's receipts and guards the active month alone.
    case "receiptPrivate":
    case "receiptDelete": {
      const shown = document.receipts.find((entry) => entry.id === step.id && entry.periodId === active);
      if (!shown) return { next: document, refusal: null };
      return step.kind === "receiptDelete"
        ? guarded("Beleg löschen", [], () => deleteReceipt(document, step.id, context))
        : guarded("Beleg als privat markieren", [], () => toggleReceiptPrivate(document, step.id, context));
    }
    case "deleteAll": {
      const ids = document.bankTransactions.filter((entry) => entry.periodId === active).map((entry) => entry.id);
      return guarded("Alle Buchungen löschen", monthChangeMonths(document, active, ids), () =>
        deleteAllBookings(document, active, context),
      );
    }
    case "ignoreAll": {
      const ids = incomingToIgnore(document, active).map((entry) => entry.id);
      return guarded(
        "Alle Eingänge ignorieren",
        monthChangeMonths(document, active, ids),
        () => ignoreAllIncoming(document, active, context)?.document ?? null,
      );
    }
  }
}

describe("a locked month under the bank and receipts views' changes", () => {
  it("keeps its records and Kz 81/86/66 through any sequence; a refused step changes nothing", () => {
    const start = twoMonths();
    const locked = februaryState(start);
    expect(locked.kz).toEqual([1000, 556.07, 57]);
    fc.assert(
      fc.property(fc.array(stepArb, { minLength: 1, maxLength: 12 }), (steps) => {
        let document = start;
        for (const step of steps) {
          const { next, refusal } = runStep(document, step);
          if (refusal) {
            expect(next).toBe(document);
            expect(refusal).toMatch(/ ist nicht möglich, solange Februar 2026 abgeschlossen ist\. /);
          }
          document = next;
          expect(februaryState(document)).toEqual(locked);
        }
      }),
      { numRuns: 300 },
    );
  });

  it("refuses each change of the payment whose sale lies in the locked month, and lets the others run", () => {
    const document = twoMonths();
    const refusals = (["delete", "undo", "release", "private", "book"] as const).map(
      (kind) => runStep(document, { kind, id: "b-moved" }).refusal,
    );
    expect(refusals).toEqual([
      refusedFebruary("Bankbuchung löschen"),
      refusedFebruary("Bankeingang zurückbuchen"),
      refusedFebruary("Rechnungszuordnung lösen"),
      refusedFebruary("Bankbewegung als privat ausblenden"),
      refusedFebruary("Bankeingang als Umsatz übernehmen"),
    ]);
    // A sale moved by the editor into the locked month, and the open month's bulk changes that would drop that sale.
    expect(runStep(document, { kind: "edit", id: "b-own", date: "2026-02-20", amount: "2.380,00" }).refusal).toBe(
      refusedFebruary("Bankbuchung bearbeiten"),
    );
    expect(runStep(document, { kind: "deleteAll" }).refusal).toBe(refusedFebruary("Alle Buchungen löschen"));
    // The open month's own payments change as before.
    const edited = runStep(document, { kind: "edit", id: "b-own", date: "2026-03-14", amount: "2.380,00" });
    expect(edited.refusal).toBeNull();
    expect(edited.next.salesEntries.find((entry) => entry.id === "sale-bank-b-own-19")?.date).toBe("2026-03-14");
    const removed = runStep(document, { kind: "delete", id: "b-own" });
    expect(removed.refusal).toBeNull();
    expect(removed.next.salesEntries.some((entry) => entry.id === "sale-bank-b-own-19")).toBe(false);
  });
});
