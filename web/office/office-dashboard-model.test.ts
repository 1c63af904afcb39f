import { describe, expect, it } from "vitest";
import {
  emptyInvoicingData,
  type CreditNote,
  type Invoice,
  type InvoicingData,
  type Quote,
} from "../invoicing/records";
import { testCreditNote } from "../invoicing/test-fixtures";
import { officeFigures, officeNextSteps, sumOfficeFigures } from "./office-dashboard-model";

function invoice(id: string, overrides: Partial<Invoice> = {}): Invoice {
  return {
    id,
    customerId: "c1",
    invoiceNumber: `RE-2026-${id}`,
    invoiceDate: "2026-05-01",
    serviceDate: "2026-05-01",
    paymentTermsDays: 14,
    status: "sent",
    note: "",
    items: [{ id: `${id}-1`, description: "Arbeit", quantity: 1, unitPrice: 100, vatRate: 19 }],
    ...overrides,
  };
}

function quote(id: string, overrides: Partial<Quote> = {}): Quote {
  return {
    id,
    quoteNumber: `2026-${id}`,
    customerId: "c1",
    quoteDate: "2026-05-03",
    validUntil: "2026-05-20",
    note: "",
    items: [],
    ...overrides,
  };
}

function store(invoices: Invoice[], quotes: Quote[] = []): InvoicingData {
  return {
    ...emptyInvoicingData(),
    customers: [
      {
        id: "c1",
        companyName: "Nordlicht GmbH",
        contactName: "",
        email: "",
        street: "",
        postalCode: "",
        city: "",
        country: "Deutschland",
        buyerReference: "",
        paymentTermsDays: 14,
      },
    ],
    invoices,
    quotes,
  };
}

const may = { year: 2026, month: 5 };

describe("officeNextSteps", () => {
  it("turns a sent invoice overdue the second after its due date, and finalized ones never", () => {
    const data = store([invoice("001"), invoice("002", { status: "finalized" })]);
    const before = officeNextSteps(data, may, new Date(2026, 4, 15, 23, 59, 59));
    expect(before.map((step) => [step.id, step.priority])).toEqual([
      ["invoice-finalized-002", 3],
      ["invoice-sent-001", 5],
    ]);
    expect(before[1].description).toBe("Noch nicht fällig. Fällig am 15.05.2026.");
    const after = officeNextSteps(data, may, new Date(2026, 4, 16, 0, 0, 0));
    expect(after.map((step) => [step.id, step.priority])).toEqual([
      ["invoice-overdue-001", 1],
      ["invoice-finalized-002", 3],
    ]);
    expect(after[0].title).toBe("Zahlungserinnerung für Rechnung RE-2026-001 vorbereiten.");
    expect(after[0].description).toBe("Fällig seit 15.05.2026. Offener Betrag: 119,00\u00a0€.");
  });

  it("names a missing customer of a draft Kunde and skips paid and cancelled invoices", () => {
    const data = store([
      invoice("001", { status: "draft", invoiceNumber: "ENT-2026-001", customerId: "gone" }),
      invoice("002", { status: "paid" }),
      invoice("003", { status: "cancelled" }),
    ]);
    const steps = officeNextSteps(data, may, new Date(2026, 4, 2));
    expect(steps.map((step) => step.title)).toEqual(["Rechnung ENT-2026-001 für Kunde prüfen."]);
  });

  it("orders by priority, then dated before undated, then date, then title", () => {
    const data = store(
      [],
      [
        quote("b", { validUntil: "" }),
        quote("a", { validUntil: "2026-05-30" }),
        quote("c", { validUntil: "2026-05-10" }),
        quote("d", { validUntil: "" }),
      ],
    );
    const steps = officeNextSteps(data, may, new Date(2026, 4, 2));
    expect(steps.map((step) => step.id)).toEqual(["quote-c", "quote-a", "quote-b", "quote-d"]);
    expect(steps[0]).toMatchObject({ priority: 4, href: "/quorvel/angebote", title: "Angebot 2026-c nachfassen." });
  });

  it("keeps only the month's invoices and quotes, a converted quote included", () => {
    const data = store(
      [invoice("001"), invoice("002", { invoiceDate: "2026-04-30" })],
      [quote("q", { convertedInvoiceId: "x" }), quote("r", { quoteDate: "2026-06-01" })],
    );
    const ids = officeNextSteps(data, may, new Date(2026, 4, 2)).map((step) => step.id);
    expect(ids).toEqual(["quote-q", "invoice-sent-001"]);
    expect(officeNextSteps(data, null, new Date(2026, 4, 2))).toHaveLength(4);
  });
});

describe("officeFigures", () => {
  it("counts open, overdue and draft invoices and the open amount", () => {
    const invoices = [
      invoice("001"),
      invoice("002", { invoiceDate: "2026-01-01" }),
      invoice("003", { status: "draft" }),
      invoice("004", { status: "paid" }),
    ];
    const figures = officeFigures(invoices, [], 3, new Date(2026, 4, 10));
    expect(figures).toEqual({ unpaid: 2, drafts: 1, overdue: 1, openAmount: 238, customers: 3 });
    expect(sumOfficeFigures([figures, { ...figures, openAmount: 0.1 }])).toEqual({
      unpaid: 4,
      drafts: 2,
      overdue: 2,
      openAmount: 238.1,
      customers: 6,
    });
  });

  it("counts what is still owed after issued credit notes; an invoice credited in full is neither unpaid nor overdue", () => {
    const at = new Date(2026, 4, 20);
    const invoices = [invoice("001"), invoice("002"), invoice("003", { invoiceDate: "2026-05-15" })];
    const notes: CreditNote[] = [
      testCreditNote({
        id: "g1",
        invoiceId: "001",
        draft: { gross: "19,99", vatRate: "19", reason: "" },
        status: "sent",
      }),
      testCreditNote({
        id: "g2",
        invoiceId: "002",
        draft: { gross: "119,00", vatRate: "19", reason: "" },
        status: "finalized",
      }),
      testCreditNote({
        id: "g3",
        invoiceId: "003",
        draft: { gross: "50,00", vatRate: "19", reason: "" },
        status: "cancelled",
      }),
    ];
    expect(officeFigures(invoices, notes, 1, at)).toEqual({
      unpaid: 2,
      drafts: 0,
      overdue: 1,
      openAmount: 218.01,
      customers: 1,
    });
    const steps = officeNextSteps({ ...store(invoices), creditNotes: notes }, may, at);
    expect(steps.filter((step) => step.priority === 1).map((step) => [step.id, step.description])).toEqual([
      ["invoice-overdue-001", "Fällig seit 15.05.2026. Offener Betrag: 99,01\u00a0€."],
    ]);
  });

  it("watches for the payment of a sent invoice only while something of it is owed", () => {
    const at = new Date(2026, 4, 20);
    const invoices = ["004", "005", "006"].map((id) => invoice(id, { invoiceDate: "2026-05-15" }));
    const credited = testCreditNote({
      id: "g4",
      invoiceId: "004",
      draft: { gross: "119,00", vatRate: "19", reason: "" },
      status: "sent",
    });
    // Bank payments paid 006 in full and 005 in part.
    const received = new Map([
      ["006", 11900],
      ["005", 5000],
    ]);
    const steps = officeNextSteps({ ...store(invoices), creditNotes: [credited] }, may, at, received);
    expect(steps.map((step) => step.id)).toEqual(["invoice-sent-005"]);
  });
});
