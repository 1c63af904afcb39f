import { bench, describe } from "vitest";
import { interFontFiles, srgbProfile } from "./document-test-support";
import { createFacturXInvoice } from "./facturx-writer";
import { renderInvoicePdf } from "./pdf-layouts";
import { writeRawInvoicePdf } from "./raw-pdf-writer";
import { germanCustomer, germanSender, invoiceWith, item } from "./xrechnung-fixtures";

// Goal: under 150 ms per Factur-X document once the font files are loaded.

const fontFiles = interFontFiles();
const iccProfileBytes = srgbProfile();
const invoice = invoiceWith(
  Array.from({ length: 20 }, (_, index) => item(`i${index}`, `Leistung ${index + 1} für das Projekt Nordstern`, index + 1, 12.5 + index, index % 3 ? 19 : 7)),
);

describe("documents", () => {
  bench("Factur-X PDF/A-3B of a 20-item invoice (visible PDF, CII XML, embedding)", async () => {
    const readablePdfBytes = await renderInvoicePdf(invoice, germanCustomer, germanSender, { mode: "hybrid-einvoice", fontFiles });
    await createFacturXInvoice({ readablePdfBytes, invoice, customer: germanCustomer, sender: germanSender, iccProfileBytes });
  });

  bench("raw PDF page of an invoice for the print folder", () => {
    writeRawInvoicePdf(invoice, germanCustomer, germanSender, { mode: "hybrid-einvoice" });
  });
});
