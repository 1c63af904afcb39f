// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { VatPeriod } from "../store/types";
import { matchPaymentsFromText, paymentMatchesKey, savePaymentMatches } from "../invoicing/payment-matching";
import { createCustomer, type Invoice, type InvoicingData } from "../invoicing/records";
import { reminderTemplatesStorageKey } from "../invoicing/reminders";
import { testData, testInvoice } from "../invoicing/test-fixtures";
import { PaymentsView } from "./payments-view";
import { QuorvelClient } from "./quorvel-client";
import { mountView, unmountView } from "./view-harness";
import { storedWholeText } from "../store/stored-parts";

const mocks = vi.hoisted(() => ({
  mail: vi.fn(),
  download: vi.fn(async () => ""),
  start: vi.fn(async () => undefined),
}));

vi.mock("../documents/file-handoff", async (original) => ({
  ...(await original<typeof import("../documents/file-handoff")>()),
  openMailDraft: mocks.mail,
  saveTextDownload: mocks.download,
}));
vi.mock("./payment-matching-job", () => ({ startPaymentMatchJob: mocks.start }));

const may: VatPeriod = { id: "2026-05", label: "Mai 2026", year: 2026, month: 5, status: "open" } as VatPeriod;
const customer = {
  ...createCustomer(1),
  id: "qv-cust-1",
  companyName: "Muster GmbH",
  contactName: "Anna Beispiel",
  email: "anna@muster.test",
};
const nameless = { ...createCustomer(2), id: "qv-cust-2", companyName: "Beispiel AG" };

function sent(id: string, number: string, overrides: Partial<Invoice> = {}): Invoice {
  return testInvoice({
    id,
    invoiceNumber: number,
    status: "sent",
    invoiceDate: "2026-05-10",
    paymentTermsDays: 3650,
    ...overrides,
  });
}

beforeEach(() => window.localStorage.clear());
afterEach(() => {
  unmountView();
  vi.clearAllMocks();
});

function mount(initial: InvoicingData) {
  return mountView(initial, (data, setData, notify) => (
    <PaymentsView
      data={data}
      setData={setData}
      notify={notify}
      activePeriod={may}
      sender={{ name: "Fliesen Yılmaz GmbH" }}
    />
  ));
}

async function click(text: string, scope: ParentNode = document) {
  const button = [...scope.querySelectorAll("button")].find((entry) => entry.textContent?.trim() === text);
  if (!button) throw new Error(`Knopf ${text} fehlt`);
  await act(async () => button.click());
}

function storeMatches(invoices: Invoice[], text: string) {
  const matches = matchPaymentsFromText(text, invoices, [customer, nameless], new Date("2026-05-20T10:00:00Z"));
  window.localStorage.setItem(paymentMatchesKey(window.localStorage), JSON.stringify(matches));
  return matches;
}

function preview(): HTMLTextAreaElement {
  return document.querySelector("textarea")!;
}

describe("PaymentsView", () => {
  it("shows stored suggestions and marks them paid, naming an invoice that cannot become paid", async () => {
    const invoices = [sent("a", "RE-2026-001"), sent("b", "RE-2026-002", { customerId: "qv-cust-2" })];
    storeMatches(invoices, "2026-05-18 RE-2026-001 +119,00 EUR\n2026-05-19 Beispiel AG Projekt +119,00 EUR");
    const state = mount(
      testData({ customers: [customer, nameless], invoices: [invoices[0], { ...invoices[1], status: "cancelled" }] }),
    );
    expect(document.querySelector("[role=tab][aria-selected=true]")?.textContent).toContain("Gefundene Treffer");
    expect(document.querySelectorAll("[data-match-row]")).toHaveLength(2);
    expect(document.querySelector("[data-confidence=high]")?.textContent).toBe("Rechnungsnummer + Betrag");
    const tabTexts = () => [...document.querySelectorAll("[role=tab]")].map((tab) => tab.textContent);
    expect(tabTexts()).toEqual(["Offene Rechnungen 1", "Gefundene Treffer 2", "Bezahlt 0"]);
    expect(
      [...document.querySelectorAll("[data-reminder-row]")].map((row) => row.getAttribute("data-reminder-row")),
    ).toEqual(["a"]);

    await click("als bezahlt markieren", document.querySelector("[data-match-row='payment-match-b-1']")!);
    expect(state.notices.at(-1)).toBe(
      "Rechnung RE-2026-002 wurde nicht als bezahlt markiert, weil sie den Status „Storniert“ hat.",
    );
    await click("sichere Treffer als bezahlt markieren");
    expect(state.notices.at(-1)).toBe("1 sichere Zahlungseingänge wurden als bezahlt markiert.");
    expect(state.data.invoices.map((invoice) => invoice.status)).toEqual(["paid", "cancelled"]);
    // The month's lists follow the change: the paid invoice leaves the open ones and the reminders.
    expect(tabTexts()).toEqual(["Offene Rechnungen 0", "Gefundene Treffer 0", "Bezahlt 1"]);
    expect(document.querySelectorAll("[data-reminder-row]")).toHaveLength(0);
    expect(state.data.auditLog[0]).toMatchObject({ entityId: "a", action: "paid" });
    expect(window.localStorage.getItem(paymentMatchesKey(window.localStorage))).toBe("[]");
    expect(document.body.textContent).toContain("Noch kein Kontoauszug abgeglichen oder keine Treffer gefunden.");
  });

  it("lists the suggestions of the business it shows, also those a job stores later", async () => {
    const invoices = [sent("a", "RE-2026-001"), sent("b", "RE-2026-002")];
    const [first, second] = matchPaymentsFromText(
      "2026-05-18 RE-2026-001 +119,00 EUR\n2026-05-19 RE-2026-002 +119,00 EUR",
      invoices,
      [customer],
      new Date("2026-05-20T10:00:00Z"),
    );
    const storage = window.localStorage;
    storage.setItem(paymentMatchesKey(storage, "business-other"), JSON.stringify([first, second]));
    storage.setItem(paymentMatchesKey(storage, "business-shop"), JSON.stringify([first]));
    mountView(testData({ customers: [customer], invoices }), (data, setData, notify) => (
      <PaymentsView
        data={data}
        setData={setData}
        notify={notify}
        activePeriod={may}
        sender={{ name: "Fliesen Yılmaz GmbH" }}
        businessId="business-shop"
      />
    ));
    const shown = () =>
      [...document.querySelectorAll("[data-match-row]")].map((row) => row.getAttribute("data-match-row"));
    expect(shown()).toEqual([first.id]);
    await act(async () => savePaymentMatches(storage, [first, second], "business-shop"));
    expect(shown()).toEqual([first.id, second.id]);
  });

  it("counts an issued invoice as open, shows the booking as read and marks it paid through sent", async () => {
    const issued = sent("a", "RE-2026-001", { status: "finalized" });
    storeMatches([issued], "2026-05-18 Gutschrift Muster GmbH RE-2026-001 +119,00 EUR");
    const state = mount(testData({ customers: [customer], invoices: [issued] }));
    expect([...document.querySelectorAll("[role=tab]")].map((tab) => tab.textContent)).toEqual([
      "Offene Rechnungen 1",
      "Gefundene Treffer 1",
      "Bezahlt 0",
    ]);
    expect(document.querySelector("[data-match-booking]")?.textContent).toBe(
      "18.05.2026 · Gutschrift Muster GmbH RE-2026-001",
    );
    await click("sichere Treffer als bezahlt markieren");
    expect(state.data.invoices[0].status).toBe("paid");
    expect(state.data.auditLog.map((entry) => entry.action).sort()).toEqual(["paid", "sent"]);
  });

  it("writes the test statement only with open invoices", async () => {
    const state = mount(testData({ customers: [customer], invoices: [sent("a", "RE-2026-001", { status: "paid" })] }));
    await click("Testdatei erzeugen");
    expect(state.notices).toEqual([
      "Keine offenen Rechnungen vorhanden. Testdatei kann erst mit offenen Rechnungen erzeugt werden.",
    ]);
    expect(mocks.download).not.toHaveBeenCalled();
    unmountView();
    const withOpen = mount(testData({ customers: [customer], invoices: [sent("a", "RE-2026-001")] }));
    await click("Testdatei erzeugen");
    expect(mocks.download).toHaveBeenCalledWith(
      "zantor-zahlungseingaenge-test.txt",
      expect.stringContaining("2026-05-17 GUTSCHRIFT Muster GmbH Rechnung RE-2026-001 +119,00 EUR"),
      "text/plain;charset=utf-8",
    );
    expect(withOpen.notices).toEqual([
      "Test-Kontoauszug wurde erzeugt. Diese Datei kannst du direkt wieder bei Kontoauszug abgleichen hochladen.",
    ]);
  });

  it("clears the shown suggestions and starts the job with the invoices of every month", async () => {
    const invoices = [sent("a", "RE-2026-001"), sent("old", "RE-2026-000", { invoiceDate: "2026-04-01" })];
    storeMatches(invoices, "2026-05-18 RE-2026-001 +119,00 EUR");
    mount(testData({ customers: [customer], invoices }));
    const input = document.querySelector<HTMLInputElement>("[data-statement-input]")!;
    Object.defineProperty(input, "files", { value: [new File(["x"], "mai.csv")], configurable: true });
    await act(async () => input.dispatchEvent(new Event("change", { bubbles: true })));
    expect(document.querySelectorAll("[data-match-row]")).toHaveLength(0);
    expect(document.querySelector("[data-payments-notice]")?.textContent).toBe(
      'Zahlungsabgleich für "mai.csv" wurde gestartet. Du kannst in der App weiterarbeiten.',
    );
    const [file, options] = mocks.start.mock.calls[0] as unknown as [File, { invoices: Invoice[] }];
    expect(file.name).toBe("mai.csv");
    // April's invoice is still open in May: May's statement may pay it.
    expect(options.invoices.map((invoice) => invoice.id)).toEqual(["a", "old"]);
  });

  it("prepares reminders in the chosen tone and saves an edited text as template", async () => {
    const state = mount(
      testData({
        customers: [customer, nameless],
        invoices: [sent("a", "RE-2026-001"), sent("b", "RE-2026-002", { customerId: "qv-cust-2" })],
      }),
    );
    expect(preview().value.startsWith("Hallo Anna Beispiel,")).toBe(true);
    expect(preview().value.endsWith("Viele Grüße\nFliesen Yılmaz GmbH")).toBe(true);
    const second = document.querySelector<HTMLElement>("[data-reminder-row=b]")!;
    await act(async () => second.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    expect(second.textContent).toContain("Textvorschau aktiv");
    expect(second.textContent).toContain("keine E-Mail hinterlegt");
    expect(preview().value.startsWith("Hallo Beispiel AG,")).toBe(true);

    await click("Bestimmt");
    const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!;
    act(() => {
      setter.call(preview(), "Liebe Beispiel AG, bitte RE-2026-002 zahlen.");
      preview().dispatchEvent(new Event("input", { bubbles: true }));
    });
    await click("E-Mail", second);
    expect(mocks.mail).toHaveBeenCalledWith({
      to: "",
      subject: "Zahlungserinnerung RE-2026-002",
      body: "Liebe Beispiel AG, bitte RE-2026-002 zahlen.",
    });
    await click("geänderten Text speichern");
    expect(JSON.parse(storedWholeText(window.localStorage, reminderTemplatesStorageKey)!).firm).toBe(
      "Liebe {{kontakt}}, bitte {{rechnungsnummer}} zahlen.",
    );
    expect(state.notices).toEqual([
      "E-Mail für RE-2026-002 wurde ohne Empfänger vorbereitet.",
      "Bestimmt-Vorlage wurde gespeichert.",
    ]);
    expect(preview().value).toBe("Liebe Beispiel AG, bitte RE-2026-002 zahlen.");

    await click("E-Mail", document.querySelector("[data-reminder-row=a]")!);
    expect(mocks.mail.mock.calls[1][0]).toEqual({
      to: "anna@muster.test",
      subject: "Zahlungserinnerung RE-2026-001",
      body: "Liebe Anna Beispiel, bitte RE-2026-001 zahlen.",
    });
  });

  it("asks after a part payment booked in the bookkeeping only for the rest, in figures, list and reminder", () => {
    // Two businesses' months; the bank payment of 500,00 € is linked to the invoice of 1.190,00 €
    // and booked its share as a sale; a payment of the other business to the same id counts not.
    const bookkeeping = {
      activeBusinessId: "business-default",
      activePeriodId: "2026-05",
      company: { name: "Fliesen Yılmaz GmbH" },
      businesses: [
        { id: "business-default", name: "Fliesen Yılmaz GmbH" },
        { id: "business-nord", name: "Nord" },
      ],
      periods: [
        { ...may, businessId: "business-default" },
        { ...may, id: "business-nord-2026-05", businessId: "business-nord" },
      ],
      bankTransactions: [
        { id: "b1", periodId: "2026-05", date: "2026-05-20", amount: 500, linkedInvoiceId: "a" },
        { id: "n1", periodId: "business-nord-2026-05", date: "2026-05-21", amount: 300, linkedInvoiceId: "a" },
      ],
      salesEntries: [
        { id: "sale-bank-b1-invoice-a", periodId: "2026-05", totalGross: 500 },
        { id: "sale-bank-n1-invoice-a", periodId: "business-nord-2026-05", totalGross: 300 },
      ],
    };
    window.localStorage.setItem("melkar-data-v1", JSON.stringify(bookkeeping));
    const invoice = sent("a", "RE-2026-001", {
      items: [{ id: "i1", description: "Fliesen", quantity: 1, unitPrice: 1000, vatRate: 19 }],
    });
    window.localStorage.setItem(
      "melkar-data-v1:quorvel:business-default",
      JSON.stringify(testData({ customers: [customer], invoices: [invoice] })),
    );
    const container = document.createElement("div");
    document.body.append(container);
    const root = createRoot(container);
    act(() => root.render(<QuorvelClient view="reminders" />));
    const text = (container.textContent ?? "").replace(/\u00a0/g, " ");
    expect(text).toContain("690,00 €Offener Betrag");
    expect(container.querySelector("[data-reminder-row=a]")?.textContent?.replace(/\u00a0/g, " ")).toContain(
      "690,00 €",
    );
    expect(preview().value).toContain("über 690,00\u00a0€");
    act(() => root.unmount());
    container.remove();
  });
});
