import { bench, describe } from "vitest";
import { interFontFiles, srgbProfile } from "./document-test-support";
import { createFacturXInvoice } from "./facturx-writer";
import { renderInvoicePdf } from "./pdf-layouts";
import { writeRawInvoicePdf } from "./raw-pdf-writer";
import { germanCustomer, germanSender, invoiceWith, item } from "./xrechnung-fixtures";

// Goal: under 150 ms per 30-item Factur-X document once the font files are loaded. The
// one-item document of the same run is the reference: what multi-page layout, wrapping and
// the Latin-extended faces add shows as the difference between the two.

const fontFiles = interFontFiles();
const iccProfileBytes = srgbProfile();
const customer = {
  ...germanCustomer,
  companyName: "Şahin & Dvořák Bau GmbH",
  contactName: "Łukasz Yılmaz",
  country: "Österreich",
};
const invoice = invoiceWith(
  Array.from({ length: 30 }, (_, index) =>
    item(
      `i${index}`,
      `Leistung ${index + 1} für das Projekt Nordstern, Material und Montage vor Ort`,
      index + 1,
      12.5 + index,
      index % 3 ? 19 : 7,
    ),
  ),
);
const oneItem = invoiceWith(invoice.items.slice(0, 1));

async function facturX(document: typeof invoice): Promise<void> {
  const readablePdfBytes = await renderInvoicePdf(document, customer, germanSender, {
    mode: "hybrid-einvoice",
    fontFiles,
  });
  await createFacturXInvoice({ readablePdfBytes, invoice: document, customer, sender: germanSender, iccProfileBytes });
}

describe("documents", () => {
  bench("Factur-X PDF/A-3B of a 30-item invoice on several pages (goal: under 150 ms)", () => facturX(invoice));

  bench("reference: Factur-X PDF/A-3B of a one-item invoice", () => facturX(oneItem));

  bench("raw PDF of a 30-item invoice for the print folder", () => {
    writeRawInvoicePdf(invoice, customer, germanSender, { mode: "hybrid-einvoice" });
  });
});
