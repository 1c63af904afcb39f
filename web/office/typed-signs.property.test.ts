import { execFileSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import fc from "fast-check";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import {
  validatorSkipped,
  pageFileFetch,
  pdfText,
  printedForm,
  validateEInvoices,
  writeTemp,
  type EInvoiceToCheck,
} from "../documents/document-test-support";
import { germanCustomer, germanSender, invoiceWith, item } from "../documents/xrechnung-fixtures";
import type { Customer, InvoicingData } from "../invoicing/records";
import { checkedInvoiceCancellation } from "./cancellations-model";
import {
  creditNoteCancellationRefusal,
  creditNoteIssueRefusal,
  saveCreditNoteCancellationPdf,
  saveCreditNotePdf,
  saveCreditNoteXml,
  type CreditNoteOutputContext,
} from "./credit-note-outputs";
import { cancelStoredCreditNote } from "./credit-notes-model";
import { documentServices } from "./document-services";
import { runFinalizingOutput, saveCancellationInvoicePdf, saveInvoiceXml } from "./invoice-outputs";
import { store } from "./ui-fixtures";

// Reasons, item texts, names and addresses typed or pasted from an office program (dashes and
// hyphens, signs, sub- and superscript digits, ticks, arrows, bullets, quotes, Latin Extended
// letters): every document that passes the check before it becomes final is then output as
// PDF, XRechnung and Factur-X with no fatal finding of the official rules, and its page holds
// the typed texts.

const seed = Number(process.env.ZANTOR_SAMPLE_SEED);

const range = (from: number, to: number) =>
  Array.from({ length: to - from + 1 }, (_, index) => String.fromCodePoint(from + index));
const typedUnits = [
  ..."abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789äöüÄÖÜß&/.,:()+",
  ...range(0x0100, 0x017f),
  ..."ȘșȚțẞ",
  ...range(0x2010, 0x2015),
  ..."≤≥≠±×÷½¼¾‰",
  ...range(0x2080, 0x2089),
  ..."⁰¹²³⁴⁵⁶⁷⁸⁹",
  ..."✓✔←↑→↓↔⇒•◦‣▪·€„“”‚‘’»«",
];
/** A short text of words, short enough to print on one line of its box. */
const typed = (maxUnits: number) =>
  fc
    .array(fc.array(fc.constantFrom(...typedUnits), { minLength: 1, maxLength: 8 }), { minLength: 1, maxLength: 4 })
    .map((words) => words.map((units) => units.join("")).join(" "))
    .filter((text) => Array.from(text).length <= maxUnits);

const sampleArbitrary = fc.record({
  companyName: typed(16),
  contactName: typed(20),
  street: typed(20),
  city: typed(16),
  descriptions: fc.array(typed(24), { minLength: 1, maxLength: 3 }),
  cancellationReason: typed(30),
  creditReason: typed(24),
});

/** The saved files by name: the PDFs and the XML texts. */
interface Produced {
  pdfs: Map<string, Uint8Array>;
  texts: Map<string, string>;
}

function outputContext(produced: Produced, data: InvoicingData): CreditNoteOutputContext {
  const services = {
    ...documentServices,
    saveBinaryDownload: async (fileName: string, bytes: Uint8Array) => {
      produced.pdfs.set(fileName, bytes);
      return fileName;
    },
    saveTextDownload: async (fileName: string, text: string) => {
      produced.texts.set(fileName, text);
      return fileName;
    },
    logError: () => undefined,
  };
  const notices: string[] = [];
  return { services, sender: germanSender, notify: (text) => notices.push(text), data, record: () => undefined };
}

function attachedXml(pdf: Uint8Array): string {
  const out = writeTemp(new Uint8Array(), "xml");
  execFileSync("pdfdetach", ["-save", "1", "-o", out, writeTemp(pdf, "pdf")]);
  return readFileSync(out, "utf8");
}

describe("documents with the signs people type", () => {
  beforeAll(() => vi.stubGlobal("fetch", pageFileFetch()));
  afterAll(() => vi.unstubAllGlobals());

  it.skipIf(validatorSkipped)(
    "are stored only when they can be output, and then print their texts and pass the official rules",
    async () => {
      const documents: EInvoiceToCheck[] = [];
      const samples = fc.sample(sampleArbitrary, { seed, numRuns: 6 });
      for (const [index, sample] of samples.entries()) {
        const label = `sample ${index + 1} (seed ${seed}): ${JSON.stringify(sample)}`;
        const customer: Customer = {
          ...germanCustomer,
          ...pick(sample, ["companyName", "contactName", "street", "city"]),
        };
        const invoice = invoiceWith(
          sample.descriptions.map((description, line) => item(`l${line}`, description, line + 1, 100, 19)),
          { status: "draft" },
        );
        const produced: Produced = { pdfs: new Map(), texts: new Map() };
        const data = store({
          customers: [customer],
          invoices: [invoice],
          creditNotes: [
            {
              id: "n1",
              invoiceId: invoice.id,
              creditNoteNumber: "GS-RE-2026-001",
              issueDate: "2026-04-10",
              draft: { gross: "50,00", vatRate: "19", reason: sample.creditReason },
              sent: false,
              status: "draft",
            },
          ],
        });
        const issued = { ...data, invoices: [{ ...invoice, status: "finalized" as const }] };
        const context = outputContext(produced, issued);

        // The invoice, finalised by its PDF, then its XRechnung.
        expect(await runFinalizingOutput(context, "pdf", issued.invoices[0], customer, ""), label).toBe(true);
        expect(await saveInvoiceXml(context, issued.invoices[0], customer), label).toBe(true);
        // A credit note, issued and then cancelled.
        const note = issued.creditNotes[0];
        expect(await creditNoteIssueRefusal(context, note), label).toBe(false);
        expect(await saveCreditNotePdf(context, note), label).toBe(true);
        expect(await saveCreditNoteXml(context, note), label).toBe(true);
        const issuedNote = { ...issued, creditNotes: [{ ...note, status: "finalized" as const }] };
        const noteCancelled = cancelStoredCreditNote(issuedNote, "n1", "2026-04-20", sample.cancellationReason);
        expect(noteCancelled, label).not.toBeNull();
        const cancelledNote = noteCancelled!.data;
        expect(await creditNoteCancellationRefusal(context, cancelledNote, "n1"), label).toBe(false);
        expect(
          await saveCreditNoteCancellationPdf({ ...context, data: cancelledNote }, cancelledNote.creditNotes[0]),
          label,
        ).toBe(true);
        // The invoice cancelled.
        const cancellation = await checkedInvoiceCancellation(context, issued, {
          invoiceId: invoice.id,
          cancellationDate: "2026-04-30",
          reason: sample.cancellationReason,
        });
        expect(cancellation.ok, `${label}: ${cancellation.message}`).toBe(true);
        if (!cancellation.ok) continue;
        expect(await saveCancellationInvoicePdf(context, cancellation.data.invoices[0], customer), label).toBe(true);

        const pages = Object.fromEntries(
          [...produced.pdfs].map(([fileName, pdf]) => [fileName, printedForm(pdfText(pdf))]),
        );
        const names = [customer.companyName, customer.contactName, customer.street, customer.city];
        const expected: Record<string, string[]> = {
          "e-rechnung-RE-2026-001.pdf": [...names, ...sample.descriptions],
          "e-gutschrift-GS-RE-2026-001.pdf": [...names, sample.creditReason],
          "e-storno-gutschrift-ST-GS-RE-2026-001.pdf": [...names, sample.creditReason, sample.cancellationReason],
          "e-stornorechnung-ST-2026-001.pdf": [...names, ...sample.descriptions, sample.cancellationReason],
        };
        expect(Object.keys(pages).sort(), label).toEqual(Object.keys(expected).sort());
        for (const [fileName, texts] of Object.entries(expected))
          for (const text of texts) expect(pages[fileName], `${label}: ${fileName}`).toContain(printedForm(text));

        for (const [fileName, pdf] of produced.pdfs)
          documents.push({ name: `${index + 1}-${fileName}`, xml: attachedXml(pdf), xrechnung: false });
        for (const [fileName, xml] of produced.texts)
          documents.push({ name: `${index + 1}-${fileName}`, xml, xrechnung: true });
      }
      const findings = validateEInvoices(documents);
      for (const document of documents)
        expect(findings.get(document.name), `${document.name} (seed ${seed})`).toEqual([]);
    },
    600_000,
  );
});

function pick<T extends object, K extends keyof T>(record: T, keys: readonly K[]): Pick<T, K> {
  return Object.fromEntries(keys.map((key) => [key, record[key]])) as Pick<T, K>;
}
