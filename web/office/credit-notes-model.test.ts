import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { invoiceAmounts, invoiceTotals } from "../invoicing/totals";
import {
  cancelledCreditNotes,
  cancelStoredCreditNote,
  chooseCreditNoteInvoice,
  creditNoteRefusal,
  creditNoteInvoice,
  creditNoteListGross,
  defaultCreditNoteDraft,
  deleteCreditNoteDraft,
  newCreditNote,
  openCreditNotes,
  pickableInvoices,
  recordCreditNoteFinalized,
  recordCreditNoteSent,
  saveCreditNote,
} from "./credit-notes-model";
import { creditNote, customer, invoice, item, may2026, store } from "./ui-fixtures";

const april = { year: 2026, month: 4 };
const t = "2026-05-21T10:00:00.000Z";

describe("creditNoteInvoice", () => {
  it("derives one line from the typed gross and rate", () => {
    const base = invoice("001", { note: "intern" });
    const derived = creditNoteInvoice(base, { gross: "1.190,00", vatRate: "19", reason: " " });
    expect(derived.note).toBe("");
    expect(derived.items).toEqual([
      {
        id: "credit-note-item-001",
        description: "Gutschrift zur Rechnung RE-2026-001",
        quantity: 1,
        unitPrice: 1000,
        vatRate: 19,
      },
    ]);
  });

  it("falls back to the invoice's gross and first rate, 0 % included", () => {
    const zero = invoice("002", { items: [item("a", 50, 0), item("b", 50, 0)] });
    expect(creditNoteInvoice(zero, { gross: "abc", vatRate: "", reason: "x" }).items[0]).toMatchObject({
      unitPrice: 100,
      vatRate: 0,
    });
    expect(creditNoteInvoice(zero, { gross: "20", vatRate: "0", reason: "x" }).items[0]).toMatchObject({
      unitPrice: 20,
      vatRate: 0,
    });
    expect(creditNoteListGross(creditNote("n", "002", { draft: { gross: "abc", vatRate: "", reason: "" } }))).toBe(0);
    // An issued note whose stored gross does not read lists what its document credits.
    const issued = creditNote("n", "002", { status: "finalized", draft: { gross: "abc", vatRate: "", reason: "" } });
    expect(creditNoteListGross(issued, zero)).toBe(invoiceTotals(creditNoteInvoice(zero, issued.draft).items).gross);
    expect(
      creditNoteInvoice(invoice("003", { items: [] }), { gross: "119", vatRate: "", reason: "x" }).items[0].vatRate,
    ).toBe(19);
  });

  it("credits the whole gross of an invoice with several rates rate by rate exactly", () => {
    const cases = [
      invoice("mix", { items: [item("a", 746.32, 19), item("b", 476.47, 7), item("c", 20, 0)] }),
      // One rate: one item of the gross has the invoice's net and VAT and stays one item.
      invoice("one", { items: [item("a", 10.01, 19, 3), item("b", 0.05, 19)] }),
    ];
    for (const base of cases) {
      const derived = creditNoteInvoice(base, defaultCreditNoteDraft(base));
      expect(invoiceAmounts(derived.items).groups, base.id).toEqual(invoiceAmounts(base.items).groups);
    }
    expect(creditNoteInvoice(cases[0], defaultCreditNoteDraft(cases[0])).items).toHaveLength(3);
    expect(creditNoteInvoice(cases[1], defaultCreditNoteDraft(cases[1])).items).toHaveLength(1);
    // A part of the gross stays one item at the chosen rate.
    const part = creditNoteInvoice(cases[0], { gross: "100,00", vatRate: "19", reason: "Nachlass" });
    expect(part.items).toEqual([
      { id: "credit-note-item-mix", description: "Nachlass", quantity: 1, unitPrice: 84.03, vatRate: 19 },
    ]);
  });

  it("refuses a draft dated before its invoice, crediting nothing, a rate the invoice lacks, or more than is left", () => {
    const base = invoice("mix", { items: [item("a", 100, 19), item("b", 100, 7)] }); // gross 226,00
    const issued = creditNote("n1", "mix", {
      status: "sent",
      sent: true,
      draft: { gross: "150,00", vatRate: "19", reason: "x" },
    });
    const cancelled = creditNote("n2", "mix", {
      status: "cancelled",
      draft: { gross: "200,00", vatRate: "19", reason: "x" },
    });
    const draft = (gross: string, vatRate: string) =>
      creditNote("n3", "mix", { draft: { gross, vatRate, reason: "x" } });
    const data = store({ invoices: [base], creditNotes: [issued, cancelled] });
    expect.soft(creditNoteRefusal(data, draft("76,00", "7"), base)).toBeNull();
    expect
      .soft(creditNoteRefusal(data, draft("76,01", "7"), base))
      .toBe(
        "Die Gutschrift über 76,01\u00a0€ übersteigt den noch nicht gutgeschriebenen Betrag der Rechnung RE-2026-mix von 76,00\u00a0€.",
      );
    expect
      .soft(creditNoteRefusal(data, draft("10,00", "0"), base))
      .toBe("Der USt-Satz 0 % kommt in Rechnung RE-2026-mix nicht vor. Bitte einen Steuersatz der Rechnung wählen.");
    expect
      .soft(creditNoteRefusal(data, draft("0", "19"), base))
      .toBe("Der Betrag der Gutschrift muss größer als 0 sein.");
    expect
      .soft(creditNoteRefusal(data, { ...draft("10,00", "19"), issueDate: "2026-05-09" }, base))
      .toBe("Das Gutschriftdatum 09.05.2026 liegt vor dem Datum der Rechnung RE-2026-mix (10.05.2026).");
    // A gross that does not read is refused, never taken as the whole invoice.
    expect
      .soft(creditNoteRefusal(data, draft("12,3,4", "19"), base))
      .toBe("„12,3,4“ ist kein gültiger Betrag für die Gutschrift. Bitte zum Beispiel 119,00 eingeben.");
    expect.soft(creditNoteRefusal(data, draft(" ", "19"), base)).toBe("Bitte den Betrag der Gutschrift eingeben.");
    // A cancelled invoice is credited whole by its cancellation.
    expect
      .soft(creditNoteRefusal(data, draft("10,00", "19"), { ...base, status: "cancelled" }))
      .toBe(
        "Rechnung RE-2026-mix ist storniert; ihre Stornorechnung schreibt bereits den ganzen Betrag gut. Zu ihr kann keine E-Gutschrift mehr ausgestellt werden.",
      );
    // Without other issued notes the whole gross may be credited, rate by rate.
    expect.soft(creditNoteRefusal(store({ invoices: [base] }), draft("226,00", "19"), base)).toBeNull();
    // No rate is credited beyond its gross on the invoice (10,70 € at 7 %), counting issued notes.
    const small7 = invoice("mix", { items: [item("a", 100, 19), item("b", 10, 7)] });
    const at7 = creditNote("n4", "mix", { status: "finalized", draft: { gross: "5,35", vatRate: "7", reason: "x" } });
    const left7 = store({ invoices: [small7], creditNotes: [at7] });
    expect.soft(creditNoteRefusal(left7, draft("5,35", "7"), small7)).toBeNull();
    expect
      .soft([draft("5,36", "7"), draft("50,00", "7")].map((note) => creditNoteRefusal(left7, note, small7)))
      .toEqual(
        ["5,36", "50,00"].map(
          (gross) =>
            `Die Gutschrift zu 7 % über ${gross}\u00a0€ übersteigt den noch nicht gutgeschriebenen Betrag der Rechnung RE-2026-mix zu 7 % von 5,35\u00a0€.`,
        ),
      );
  });

  it.each<[string, ReturnType<typeof invoice>, ReturnType<typeof creditNote>[], string, string | null]>([
    ["an invoice of 0,01 €", invoice("c", { items: [item("a", 0.01, 0)] }), [], "0", null],
    [
      "an invoice with 0,01 € left after an issued note",
      invoice("c", { items: [item("a", 100, 19)] }),
      [creditNote("n1", "c", { status: "sent", sent: true, draft: { gross: "118,99", vatRate: "19", reason: "x" } })],
      "19",
      null,
    ],
    [
      "a rate whose line rounds to 0,00 €",
      invoice("c", { items: [item("a", 100, 10), item("b", 0.0007, 13, 0.019)] }),
      [],
      "13",
      "Die Gutschrift zu 13 % über 0,01\u00a0€ übersteigt den noch nicht gutgeschriebenen Betrag der Rechnung RE-2026-c zu 13 % von 0,00\u00a0€.",
    ],
  ])("judges a credit note of 0,01 € against %s by the cents left", (_, base, issued, vatRate, refusal) => {
    const note = creditNote("n3", "c", { draft: { gross: "0,01", vatRate, reason: "x" } });
    expect(creditNoteRefusal(store({ invoices: [base], creditNotes: issued }), note, base)).toBe(refusal);
  });

  it("states the typed gross whenever a net in cents reaches it, else the nearest, in the list as in the document", () => {
    const base = invoice("001");
    fc.assert(
      fc.property(fc.integer({ min: 1, max: 10_000_000 }), fc.constantFrom(7, 19), (cents, rate) => {
        const draft = { gross: (cents / 100).toFixed(2).replace(".", ","), vatRate: String(rate), reason: "x" };
        const stated = invoiceTotals(creditNoteInvoice(base, draft).items).gross;
        expect(creditNoteListGross(creditNote("n", "001", { draft }), base)).toBe(stated);
        expect(Math.abs(Math.round(stated * 100) - cents)).toBeLessThanOrEqual(1);
        const net = Math.round(cents / (1 + rate / 100));
        const reachable = [net - 2, net - 1, net, net + 1, net + 2].some(
          (candidate) => candidate + Math.round((candidate * rate) / 100) === cents,
        );
        if (reachable) expect(Math.round(stated * 100)).toBe(cents);
      }),
      { numRuns: 300 },
    );
    // 119,00 at 7 %: 111,21 gives 118,99 and 111,22 gives 119,01.
    expect(
      creditNoteListGross(creditNote("n", "001", { draft: { gross: "119,00", vatRate: "7", reason: "x" } }), base),
    ).toBe(118.99);
  });

  it("has a default draft of the invoice's gross without thousands dots", () => {
    expect(defaultCreditNoteDraft(invoice("001"))).toEqual({
      gross: "1190,00",
      vatRate: "19",
      reason: "Gutschrift zur Rechnung RE-2026-001",
    });
  });
});

describe("numbering and lists", () => {
  it("numbers a second note of an invoice -2, also when chosen in the picker; re-choosing keeps the own number", () => {
    const first = creditNote("n1", "inv", { creditNoteNumber: "GS-RE-2026-001" });
    const base = invoice("inv", { invoiceNumber: "RE-2026-001" });
    const data = store({ invoices: [base, invoice("other")], creditNotes: [first] });
    expect(newCreditNote(data, base, may2026, 7).creditNoteNumber).toBe("GS-RE-2026-001-2");
    const fresh = newCreditNote(data, invoice("other"), may2026, 7);
    expect(chooseCreditNoteInvoice(data, fresh, base).creditNoteNumber).toBe("GS-RE-2026-001-2");
    expect(chooseCreditNoteInvoice(data, first, base).creditNoteNumber).toBe("GS-RE-2026-001");
    expect(fresh).toMatchObject({ id: "qv-credit-7", issueDate: "2026-05-31", status: "draft", sent: false });
  });

  it("lists a note by its own date and a cancelled one there too, whatever its cancellation date", () => {
    const base = invoice("inv", { invoiceDate: "2026-03-10" });
    const open = creditNote("n1", "inv", { issueDate: "2026-04-02" });
    const cancelled = creditNote("n2", "inv", {
      issueDate: "2026-04-03",
      status: "cancelled",
      cancellationDate: "2026-06-01",
    });
    const undated = creditNote("n3", "inv", { issueDate: undefined });
    const data = store({ invoices: [base], creditNotes: [open, cancelled, undated] });
    expect(openCreditNotes(data, april).map((note) => note.id)).toEqual(["n1"]);
    expect(cancelledCreditNotes(data, april).map((note) => note.id)).toEqual(["n2"]);
    expect(openCreditNotes(data, { year: 2026, month: 3 }).map((note) => note.id)).toEqual(["n3"]);
  });
});

describe("recorded steps", () => {
  const base = invoice("inv");

  it("records a new note, a changed draft, and nothing for an unchanged one", () => {
    const note = creditNote("n1", "inv");
    const created = saveCreditNote(store({ invoices: [base] }), note, may2026, t);
    if (created.kind !== "saved") throw new Error("not saved");
    expect(created.message).toBe("E-Gutschrift GS-inv gespeichert.");
    expect(created.data.auditLog.map((entry) => entry.action)).toEqual(["credit_note_created"]);
    const same = saveCreditNote(created.data, note, may2026, "2026-05-22T00:00:00.000Z");
    if (same.kind !== "saved") throw new Error("not saved");
    expect(same.data.auditLog).toHaveLength(1);
    const changed = saveCreditNote(
      created.data,
      { ...note, draft: { ...note.draft, vatRate: "7" } },
      may2026,
      "2026-05-22T00:00:00.000Z",
    );
    if (changed.kind !== "saved") throw new Error("not saved");
    expect(changed.data.auditLog[0]).toMatchObject({
      action: "credit_note_updated",
      changes: [{ label: "Steuersatz", before: "19 %", after: "7 %" }],
    });
  });

  it("refuses to save over an issued note or without its invoice", () => {
    const issued = creditNote("n1", "inv", { status: "finalized" });
    expect(
      saveCreditNote(store({ invoices: [base], creditNotes: [issued] }), { ...issued, status: "draft" }, may2026, t)
        .kind,
    ).toBe("locked");
    expect(saveCreditNote(store(), creditNote("n2", "gone"), may2026, t)).toEqual({
      kind: "missing-invoice",
      message: "Bitte eine vorhandene Rechnung für die Gutschrift auswählen.",
    });
  });

  it("sends a draft directly with one entry, then finalising records nothing", () => {
    const data = store({ invoices: [base], creditNotes: [creditNote("n1", "inv")] });
    const sent = recordCreditNoteSent(data, "n1", t);
    expect(sent.creditNotes[0]).toMatchObject({ status: "sent", sent: true, finalizedAt: t });
    expect(sent.auditLog.map((entry) => entry.action)).toEqual(["credit_note_sent"]);
    expect(recordCreditNoteFinalized(sent, "n1", t)).toBe(sent);
  });

  it("deletes drafts only, and cancels issued notes with their number", () => {
    const data = store({
      invoices: [base],
      creditNotes: [creditNote("n1", "inv"), creditNote("n2", "inv", { status: "sent", creditNoteNumber: "GS-X" })],
    });
    const deleted = deleteCreditNoteDraft(data, "n1", t);
    expect(deleted.data.creditNotes.map((note) => note.id)).toEqual(["n2"]);
    expect(deleted.data.auditLog[0]).toMatchObject({
      action: "credit_note_deleted",
      changes: [{ label: "Dokument", before: "Vorhanden", after: "Gelöscht" }],
    });
    expect(deleteCreditNoteDraft(data, "n2", t)).toEqual({
      data,
      message: "E-Gutschrift GS-X ist bereits ausgestellt und kann nur storniert werden.",
    });
    expect(cancelStoredCreditNote(data, "n1", "2026-05-30", "Fehler", t)).toBeNull();
    expect(cancelStoredCreditNote(data, "n2", "2026-05-30", "  ", t)).toBeNull();
    const cancelled = cancelStoredCreditNote(data, "n2", "2026-05-30", " Irrtum ", t);
    expect(cancelled?.cancellationNumber).toBe("ST-GS-X");
    expect(cancelled?.data.auditLog[0]).toMatchObject({
      action: "credit_note_cancelled",
      reason: "Irrtum",
      changes: [
        { label: "Status", before: "Versendet", after: "Storniert" },
        { label: "Stornonummer", before: "-", after: "ST-GS-X" },
      ],
    });
  });

  it("keeps the invoice totals as the derived gross source", () => {
    expect(invoiceTotals(creditNoteInvoice(base, defaultCreditNoteDraft(base)).items).gross).toBe(1190);
  });
});

describe("pickableInvoices", () => {
  const data = store({
    customers: [customer("c1", { companyName: "Müller GmbH", contactName: "Eva Kranz" }), customer("c2")],
    invoices: [
      invoice("001"),
      invoice("002", { customerId: "c2", invoiceDate: "2026-05-03", items: [item("002-1", 250)] }),
      invoice("003", { status: "cancelled" }),
      invoice("004", { invoiceDate: "2026-04-30" }),
      ...Array.from({ length: 9 }, (_, index) => invoice(`1${index}0`, { customerId: "c2" })),
    ],
  });
  const numbers = (search: string) => pickableInvoices(data, may2026, search).map((entry) => entry.invoiceNumber);

  it.each([
    ["mueller", ["RE-2026-001"]],
    ["kranz 1.190", ["RE-2026-001"]],
    ["297,50", ["RE-2026-002"]],
    ["03.05.2026", ["RE-2026-002"]],
    ["RE-2026-003", []],
    ["RE-2026-004", []],
  ])("finds %s among the month's invoices that are not cancelled", (search, expected) => {
    expect(numbers(search)).toEqual(expected);
  });

  it("offers at most 8, in list order, while the search is empty", () => {
    expect(numbers(" ")).toEqual(["RE-2026-001", "RE-2026-002", ...[0, 1, 2, 3, 4, 5].map((n) => `RE-2026-1${n}0`)]);
  });
});
