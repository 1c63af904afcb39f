// @vitest-environment jsdom
import fc from "fast-check";
import { describe, expect, it } from "vitest";
import type { Quote } from "../invoicing/records";
import { generatedItems } from "../invoicing/test-fixtures";
import {
  renderCreditNoteCancellationHtml,
  renderCreditNoteHtml,
  renderInvoiceCancellationHtml,
  renderInvoiceHtml,
  renderQuoteHtml,
} from "./print-views";
import { germanCustomer, germanSender, invoiceWith, item } from "./xrechnung-fixtures";

function parse(html: string): Document {
  return new DOMParser().parseFromString(html, "text/html");
}

/** The text nodes under the selected element, joined by blanks. */
function text(doc: Document, selector: string): string {
  const element = doc.querySelector(selector);
  if (!element) return "";
  const walker = doc.createTreeWalker(element, 4);
  const parts: string[] = [];
  for (let node = walker.nextNode(); node; node = walker.nextNode()) parts.push(node.textContent ?? "");
  return parts
    .join(" ")
    .replace(/[ \t\r\n]+/g, " ")
    .trim();
}

function itemRows(doc: Document): string[][] {
  return Array.from(doc.querySelectorAll("tbody tr")).map((row) =>
    Array.from(row.querySelectorAll("td")).map((cell) => cell.textContent ?? ""),
  );
}

const hostile = `<b>&"'`;

describe("HTML print views", () => {
  it("shows every text from data literally, numbers and dates included", () => {
    const invoice = invoiceWith([item("a", `Beratung ${hostile}`, 1, 100, 19)], {
      invoiceNumber: `RE-1 ${hostile}`,
      // formatDate passes unreadable text through unchanged.
      serviceDate: `<img src=x onerror=alert(1)>`,
    });
    const customer = { ...germanCustomer, companyName: `Kunde ${hostile}`, vatId: `DE1 ${hostile}` };
    const sender = {
      ...germanSender,
      name: `Absender ${hostile}`,
      logoDataUrl: `data:image/png;base64,AA" onerror="x`,
      logoFileName: `logo ${hostile}.png`,
    };
    const html = renderInvoiceHtml(invoice, customer, sender);
    const doc = parse(html);

    expect(html).not.toContain("<b>");
    expect(html).not.toContain("<img src=x");
    expect(doc.querySelectorAll("b, script").length).toBe(0);
    expect(itemRows(doc)[0][0]).toBe(`Beratung ${hostile}`);
    expect(doc.title).toBe(`Rechnung RE-1 ${hostile}`);
    expect(text(doc, ".address strong")).toBe(`Kunde ${hostile}`);
    expect(text(doc, ".meta")).toContain(`Leistungsdatum: <img src=x onerror=alert(1)>`);
    expect(text(doc, ".meta")).toContain(`USt-ID: DE1 ${hostile}`);
    const logo = doc.querySelector("img.brand-logo");
    expect(logo?.getAttribute("src")).toBe(`data:image/png;base64,AA" onerror="x`);
    expect(logo?.getAttribute("onerror")).toBeNull();
    expect(logo?.getAttribute("alt")).toBe(`logo ${hostile}.png`);
  });

  it("lists every item with unrounded line totals and the totals of all items", () => {
    const items = Array.from({ length: 12 }, (_, index) => item(`i${index}`, `Position ${index + 1}`, 1, 10, 19));
    items[0] = item("i0", "Drei Stück", 3, 10.01, 19);
    items[1] = item("i1", "Anderthalb", 1.5, 2, 7.5);
    const doc = parse(renderInvoiceHtml(invoiceWith(items), germanCustomer, germanSender));
    const rows = itemRows(doc);
    expect(rows).toHaveLength(12);
    expect(rows[0].slice(1)).toEqual(["3", "10,01\u00a0€", "19 %", "30,03\u00a0€"]);
    expect(rows[1].slice(1, 4)).toEqual(["1,5", "2,00\u00a0€", "7,5 %"]);
    // Two rates: net and VAT of each, as in the e-invoice's tax subtotals.
    expect(text(doc, ".totals")).toBe(
      "Netto 133,03\u00a0€ 19 % auf 130,03\u00a0€: 24,71\u00a0€ 7,5 % auf 3,00\u00a0€: 0,23\u00a0€ Brutto 157,97\u00a0€",
    );
    const oneRate = parse(renderInvoiceHtml(invoiceWith(items.slice(2)), germanCustomer, germanSender));
    expect(text(oneRate, ".totals")).toBe("Netto 100,00\u00a0€ Umsatzsteuer 19,00\u00a0€ Brutto 119,00\u00a0€");
    expect(Array.from(doc.querySelectorAll("thead th")).map((cell) => cell.textContent)).toEqual([
      "Position",
      "Menge",
      "Einzelpreis",
      "USt",
      "Gesamt",
    ]);
  });

  it("marks drafts and hybrid documents in title, footer and mode line", () => {
    const invoice = invoiceWith([item("a", "Beratung", 1, 100, 19)], { note: "nur intern" });
    const draft = parse(renderInvoiceHtml(invoice, germanCustomer, germanSender, { mode: "draft" }));
    expect(text(draft, ".doc-title h1")).toBe("Rechnungsentwurf");
    expect(text(draft, ".toolbar strong")).toBe("Rechnungsentwurf RE-2026-001 - Druckvorschau");
    expect(text(draft, ".footer")).toContain("Entwurf – noch keine endgültige Rechnung.");
    expect(text(draft, ".footer")).toContain("Nicht finalisierter Rechnungsentwurf.");

    const plain = parse(renderInvoiceHtml(invoice, germanCustomer, germanSender));
    expect(text(plain, ".footer")).toBe(
      "Fällig bis 14.04.2026. Steuernummer: 30/123/45678 · USt-ID: DE123456789 · Finanzamt: Finanzamt Berlin Mitte " +
        "Berliner Bank · IBAN: de02 1203 0000 0000 2020 51 PDF-Druckansicht.",
    );
    expect(plain.body.textContent).not.toContain("nur intern");
    expect(plain.querySelector(".note")).toBeNull();

    const hybrid = parse(renderInvoiceHtml(invoice, germanCustomer, germanSender, { mode: "hybrid-einvoice" }));
    expect(text(hybrid, ".doc-title h1")).toBe("E-Rechnung");
    expect(text(hybrid, ".footer")).toContain("ZUGFeRD/Factur-X-PDF mit eingebetteter EN16931-XML.");
    const credit = parse(
      renderCreditNoteHtml(invoice, germanCustomer, germanSender, "GS-7", {
        mode: "hybrid-credit-note",
        issueDate: "2026-04-02",
      }),
    );
    expect(text(credit, ".doc-title h1")).toBe("E-Gutschrift");
    expect(text(credit, ".meta")).toBe("Dokument GS-7 Gutschriftdatum: 02.04.2026 Zur Rechnung: RE-2026-001");
    expect(text(credit, ".footer")).toContain("Gutschrift zur Rechnung RE-2026-001 vom 31.03.2026.");
  });

  it("shows the sender's name as brand without logo, and the name with Logo as alternative text", () => {
    const invoice = invoiceWith([item("a", "Beratung", 1, 100, 19)]);
    const plain = parse(renderInvoiceHtml(invoice, null, germanSender));
    expect(text(plain, ".brand-name")).toBe("Lindenkamp Design GmbH");
    expect(plain.querySelector("img")).toBeNull();
    expect(text(plain, ".address")).toBe("Kunde nicht ausgewählt");
    const logo = parse(
      renderInvoiceHtml(invoice, null, { ...germanSender, logoDataUrl: "data:image/png;base64,AAAA" }),
    );
    expect(logo.querySelector("img.brand-logo")?.getAttribute("alt")).toBe("Lindenkamp Design GmbH Logo");
    expect(logo.querySelector(".brand-name")).toBeNull();
  });

  it("renders cancellations with negated prices and their notes", () => {
    const invoice = invoiceWith([item("a", "Beratung", 2, 50, 19)], {
      cancellationNumber: "ST-RE-2026-001",
      cancellationDate: "2026-04-05",
    });
    const withoutReason = parse(renderInvoiceCancellationHtml(invoice, germanCustomer, germanSender));
    expect(text(withoutReason, ".doc-title")).toBe("Stornorechnung ST-RE-2026-001");
    expect(itemRows(withoutReason)[0].slice(2)).toEqual(["-50,00\u00a0€", "19 %", "-100,00\u00a0€"]);
    expect(text(withoutReason, ".total-row:last-child")).toBe("Brutto -119,00\u00a0€");
    expect(withoutReason.querySelector(".note")).toBeNull();
    expect(text(withoutReason, ".footer")).toContain(
      "Diese Stornorechnung hebt die Rechnung RE-2026-001 vom 31.03.2026 vollständig auf.",
    );
    expect(text(withoutReason, ".footer")).toContain(
      "ZUGFeRD/Factur-X-E-Stornorechnung mit eingebetteter EN16931-XML.",
    );

    const withReason = parse(
      renderInvoiceCancellationHtml({ ...invoice, cancellationReason: "Doppelt" }, germanCustomer, germanSender),
    );
    expect(text(withReason, ".note")).toBe("Stornogrund: Doppelt");

    const creditCancellation = parse(
      renderCreditNoteCancellationHtml(
        invoice,
        germanCustomer,
        germanSender,
        "ST-GS-1",
        "GS-1",
        "2026-04-02",
        "2026-04-09",
        "Irrtum",
      ),
    );
    expect(text(creditCancellation, ".doc-title")).toBe("Storno zur Gutschrift ST-GS-1");
    expect(text(creditCancellation, ".meta")).toBe("Dokument ST-GS-1 Stornodatum: 09.04.2026 Zur E-Gutschrift: GS-1");
    expect(itemRows(creditCancellation)[0][2]).toBe("50,00\u00a0€");
    expect(text(creditCancellation, ".note")).toBe("Stornogrund: Irrtum");
    expect(text(creditCancellation, ".footer")).toContain(
      "Dieses Dokument hebt die E-Gutschrift GS-1 vom 02.04.2026 vollständig auf.",
    );
  });

  it("renders quotes with their validity", () => {
    const quote: Quote = {
      id: "qv-quote-1",
      quoteNumber: "2026-001",
      customerId: germanCustomer.id,
      quoteDate: "2026-03-01",
      validUntil: "2026-03-31",
      note: "",
      items: [item("a", "Website", 1, 1000, 19)],
    };
    const doc = parse(renderQuoteHtml(quote, germanCustomer, germanSender));
    expect(text(doc, ".doc-title")).toBe("Angebot 2026-001");
    expect(text(doc, ".meta")).toBe("Dokument 2026-001 Angebotsdatum: 01.03.2026 Gültig bis: 31.03.2026");
    expect(text(doc, ".footer")).toContain("Dieses Angebot ist freibleibend bis zur schriftlichen Annahme.");
  });
});

describe("cancellation print view of generated invoices", () => {
  const negated = (figure: string) =>
    figure.startsWith("-") ? figure.slice(1) : figure === "0,00\u00a0€" ? figure : `-${figure}`;

  it("is the exact negative of the invoice, line by line and in every total", () => {
    fc.assert(
      fc.property(generatedItems(), (items) => {
        const invoice = invoiceWith(items, { cancellationNumber: "ST-2026-001", cancellationDate: "2026-04-05" });
        const original = parse(renderInvoiceHtml(invoice, germanCustomer, germanSender));
        const cancellation = parse(renderInvoiceCancellationHtml(invoice, germanCustomer, germanSender));
        expect(itemRows(cancellation).map((row) => [row[2], row[4]])).toEqual(
          itemRows(original).map((row) => [negated(row[2]), negated(row[4])]),
        );
        const totals = (doc: Document) =>
          [...doc.querySelectorAll(".total-row span:last-child")].map((cell) => cell.textContent ?? "");
        expect(totals(original).length).toBeGreaterThanOrEqual(3);
        expect(totals(cancellation)).toEqual(totals(original).map(negated));
      }),
      { numRuns: 100 },
    );
  });
});
