import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { pageFileFetch } from "../documents/document-test-support";
import type { SenderProfile } from "../documents/sender-profile";
import { germanCustomer, germanSender } from "../documents/xrechnung-fixtures";
import { invalidCancellationDateMessage } from "../invoicing/document-dates";
import { checkedInvoiceCancellation, confirmInvoiceCancellation } from "./cancellations-model";
import { documentServices } from "./document-services";
import { saveCancellationInvoicePdf } from "./invoice-outputs";
import { setInvoiceStatus } from "../invoicing/operations";
import { cancelledInvoices, invoicesWithHistory, listedInvoices, shownInvoices } from "./invoices-model";
import { creditNote, customer, invoice, may2026, store } from "./ui-fixtures";

const june = { year: 2026, month: 6 };

describe("invoice lists", () => {
  const data = store({
    customers: [customer("c1", { city: "Hamburg", vatId: "DE987654321" })],
    invoices: [
      invoice("001"),
      invoice("002", { items: [{ id: "x", description: "Klein", quantity: 1, unitPrice: 10, vatRate: 19 }] }),
      invoice("003", { status: "cancelled", cancellationDate: "2026-06-02", cancellationNumber: "ST-2026-003" }),
      invoice("004", { invoiceDate: "2026-04-30" }),
    ],
  });

  it("lists the month's invoices that are not cancelled and finds them by amount or customer", () => {
    expect(listedInvoices(data, may2026).map((entry) => entry.id)).toEqual(["001", "002"]);
    for (const query of ["1190,00", "1.190,00", "1190", "1190.00"]) {
      expect(shownInvoices(data, may2026, query).map((entry) => entry.id)).toEqual(["001"]);
    }
    expect(shownInvoices(data, may2026, "hamburg").map((entry) => entry.id)).toEqual(["001", "002"]);
    expect(shownInvoices(data, may2026, "DE987654321")).toHaveLength(2);
    expect(shownInvoices(data, null, "").map((entry) => entry.id)).toEqual(["001", "002", "004"]);
  });

  it("lists cancelled invoices in the month of their cancellation date", () => {
    expect(cancelledInvoices(data, may2026)).toEqual([]);
    expect(cancelledInvoices(data, june).map((entry) => entry.id)).toEqual(["003"]);
    expect(cancelledInvoices(data, null).map((entry) => entry.id)).toEqual(["003"]);
  });

  it("follows a changed store: lists and history are kept per store, never from an older one", () => {
    const sent = store({ invoices: [invoice("001", { status: "sent" }), invoice("002", { status: "sent" })] });
    expect(listedInvoices(sent, may2026).map((entry) => entry.status)).toEqual(["sent", "sent"]);
    expect([...invoicesWithHistory(sent)]).toEqual([]);
    const paid = setInvoiceStatus(sent, "002", "paid", "2026-05-20T10:00:00.000Z");
    expect(listedInvoices(paid, may2026).map((entry) => entry.status)).toEqual(["sent", "paid"]);
    expect([...invoicesWithHistory(paid)]).toEqual(["002"]);
    // The older store keeps its own answers.
    expect([...invoicesWithHistory(sent)]).toEqual([]);
    const cancelled = store({
      invoices: [...sent.invoices, invoice("005", { status: "cancelled", cancellationDate: "2026-05-03" })],
    });
    expect(cancelledInvoices(sent, may2026)).toEqual([]);
    expect(cancelledInvoices(cancelled, may2026).map((entry) => entry.id)).toEqual(["005"]);
  });
});

describe("confirmInvoiceCancellation", () => {
  const data = store({
    invoices: [invoice("004", { status: "paid", invoiceNumber: "RE-2026-004" }), invoice("005", { status: "draft" })],
  });

  it("cancels a paid invoice with its number", () => {
    const outcome = confirmInvoiceCancellation(data, {
      invoiceId: "004",
      cancellationDate: "2026-06-02",
      reason: " Auftrag aufgehoben ",
    });
    expect(outcome.ok && outcome.message).toBe("Rechnung RE-2026-004 wurde mit ST-2026-004 storniert.");
    expect(outcome.ok && outcome.data.invoices[0]).toMatchObject({
      status: "cancelled",
      cancellationReason: "Auftrag aufgehoben",
    });
  });

  it.each([
    [{ invoiceId: "004", cancellationDate: "2026-06-02", reason: "   " }, "Bitte einen Stornogrund angeben."],
    [{ invoiceId: "004", cancellationDate: "02.06.2026", reason: "x" }, invalidCancellationDateMessage],
    [{ invoiceId: "004", cancellationDate: "2026-13-45", reason: "x" }, invalidCancellationDateMessage],
    [{ invoiceId: "004", cancellationDate: "2028-02-29", reason: "x" }, true],
    [
      { invoiceId: "004", cancellationDate: "2026-05-09", reason: "x" },
      "Das Stornodatum darf nicht vor dem Datum der Rechnung (10.05.2026) liegen.",
    ],
    [{ invoiceId: "004", cancellationDate: "2026-05-10", reason: "x" }, true],
    [{ invoiceId: "005", cancellationDate: "2026-06-02", reason: "x" }, "Rechnung konnte nicht storniert werden."],
  ])("answers %j with %j", (form, message) => {
    const outcome = confirmInvoiceCancellation(data, form);
    if (message === true) expect(outcome.ok).toBe(true);
    else expect(outcome).toEqual({ ok: false, message });
  });

  it.each([
    ["finalized", false],
    ["sent", false],
    ["draft", true],
    ["cancelled", true],
  ] as const)("with a %s credit note to the invoice cancels: %s", (status, cancels) => {
    const note = creditNote("n1", "004", { status, creditNoteNumber: "GS-2026-004-1" });
    const outcome = confirmInvoiceCancellation(
      { ...data, creditNotes: [note] },
      { invoiceId: "004", cancellationDate: "2026-06-02", reason: "Auftrag aufgehoben" },
    );
    if (cancels) expect(outcome.ok).toBe(true);
    else
      expect(outcome).toEqual({
        ok: false,
        message:
          "Zu Rechnung RE-2026-004 ist die E-Gutschrift GS-2026-004-1 ausgestellt. Bitte zuerst die E-Gutschrift stornieren; die Stornorechnung schreibt den ganzen Rechnungsbetrag gut.",
      });
  });
});

describe("checkedInvoiceCancellation", () => {
  beforeAll(() => vi.stubGlobal("fetch", pageFileFetch()));
  afterAll(() => vi.unstubAllGlobals());
  const withBuyer = store({
    customers: [{ ...germanCustomer, id: "c1" }],
    invoices: [invoice("004", { status: "paid", invoiceNumber: "RE-2026-004" })],
  });
  const form = (reason: string) => ({ invoiceId: "004", cancellationDate: "2026-06-02", reason });
  function outputContext(sender: SenderProfile) {
    const notices: string[] = [];
    const services = {
      ...documentServices,
      saveBinaryDownload: async (name: string) => name,
      logError: () => undefined,
    };
    return { context: { services, sender, notify: (text: string) => notices.push(text) }, notices };
  }

  it.each(["Aufmaß ≤ Angebot, Menge neu berechnen", "CO₂-Zuschlag entfällt", "Gäste\u2011WC", "✓"])(
    "cancels with the reason %j, and its Stornorechnung is produced every time after",
    async (reason) => {
      const { context, notices } = outputContext(germanSender);
      const outcome = await checkedInvoiceCancellation(context, withBuyer, form(reason));
      expect(outcome.message).toBe("Rechnung RE-2026-004 wurde mit ST-2026-004 storniert.");
      if (!outcome.ok) return;
      const cancelled = outcome.data.invoices[0];
      for (let time = 0; time < 2; time += 1)
        expect(await saveCancellationInvoicePdf(context, cancelled, germanCustomer)).toBe(true);
      expect(notices).toEqual(Array(2).fill("E-Stornorechnung e-stornorechnung-ST-2026-004.pdf wurde gespeichert."));
    },
  );

  it.each([
    [
      "Gäste 🏨 storniert",
      germanSender,
      "Rechnung RE-2026-004 wurde nicht storniert: Das Zeichen „🏨“ (U+1F3E8) im Feld „Stornogrund“ ist in der Schrift des PDF-Dokuments nicht enthalten. Bitte das Zeichen dort ersetzen oder entfernen.",
    ],
    [
      "Auftrag aufgehoben",
      { ...germanSender, city: "北京" },
      "Rechnung RE-2026-004 wurde nicht storniert: Das Zeichen „北“ (U+5317) im Feld „Ort des Absenders“ ist in der Schrift des PDF-Dokuments nicht enthalten. Bitte das Zeichen dort ersetzen oder entfernen.",
    ],
    [
      "Auftrag aufgehoben",
      { ...germanSender, iban: "" },
      /^E-Rechnung noch nicht bereit: IBAN fehlt\..* Bitte unter Konto > Hauptbetrieb bearbeiten/,
    ],
  ])(
    "stores no cancellation with the reason %j whose document could not be produced",
    async (reason, sender, message) => {
      const outcome = await checkedInvoiceCancellation(outputContext(sender).context, withBuyer, form(reason));
      expect(outcome.ok).toBe(false);
      expect(outcome.message).toMatch(message);
    },
  );
});
