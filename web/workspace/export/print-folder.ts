// The month's print folder: one A4 PDF with a cover page of the VAT figures, every imported
// statement page followed by the documents behind its bookings, and a closing section of the
// receipts paid without a bank booking. Unusable document files become placeholder pages.

import { receiptsByTransaction } from "../../accounting/allocation";
import { formatDate } from "../../accounting/money";
import type { BankTransaction, Receipt } from "../../accounting/records";
import { senderProfileFromCompany } from "../../documents/sender-profile";
import type { LocalVaultFile } from "../../store/types";
import { isPdfAttachment } from "../shared/attachment-kind";
import { formatMoney } from "../shared/labels";
import {
  addCheckListPages,
  addCoverPage,
  addManualPaymentsPage,
  addPlaceholderPage,
  addWithoutBankPage,
  letWindowDraw,
  loadPdfLib,
  pdf,
  finishPages,
  type Fonts,
} from "./print-folder-drawing";
import {
  addOriginalFile,
  addStatementTablePages,
  addStoredDocument,
  contentKind,
  failureMessage,
  insertFailedPrefix,
  isCsvAttachment,
  type DocumentSource,
} from "./print-folder-originals";
import {
  businessPrefix,
  compareText,
  countryStage,
  fitText,
  grossOf,
  planStatementPages,
  printFolderCheckListSteps,
  receiptsWithoutBankBooking,
  statementBookingsOf,
  type PdfPageTexts,
  type PrintFolderInput,
  type PrintFolderServices,
} from "./print-folder-plan";
import { isManualWithoutBank } from "../shared/receipt-bookings";
import { runStepsPausing } from "../../base/steps";

function bookingHeader(booking: BankTransaction): string {
  return `${formatDate(booking.date)} ${fitText(booking.bookingText || booking.partner || "", 40)} (${formatMoney(booking.amount)})`;
}

function fileOf(receipt: Receipt) {
  return { id: receipt.attachmentId, fileName: receipt.fileName };
}

function receiptLabel(receipt: Receipt): string {
  return receipt.invoiceNumber || receipt.supplier || receipt.fileName || "Beleg";
}

async function readFileTexts(
  services: PrintFolderServices,
  file: LocalVaultFile,
  bookings: readonly BankTransaction[],
): Promise<PdfPageTexts> {
  try {
    // The bytes decide, as when the file is added: a PDF saved under an image's name has its pages.
    const bytes = await services.loadFileBytes(file);
    const kind = contentKind(bytes);
    if (kind ? kind !== "pdf" : !isPdfAttachment(file)) return { count: 1, texts: [] };
    const result = await services.pdfPageTexts(bytes);
    return { count: Math.max(1, result.count), texts: result.texts };
  } catch {
    const highest = Math.max(1, ...bookings.map((booking) => booking.statementPage ?? 1));
    return { count: highest, texts: [] };
  }
}

/** Each record by its id; of records sharing an id the first. */
function firstById<T extends { id: string }>(records: readonly T[]): Map<string, T> {
  const byId = new Map<string, T>();
  for (const record of records) if (!byId.has(record.id)) byId.set(record.id, record);
  return byId;
}

/**
 * Builds the folder and answers the bytes of the PDF. In the window it pauses for drawing between
 * pieces; off the window (`offWindow`, in a worker) it saves in one go.
 */
export async function buildPrintFolder(
  input: PrintFolderInput,
  services: PrintFolderServices,
  options: { offWindow?: boolean } = {},
): Promise<Uint8Array> {
  const statementBookings = statementBookingsOf(input);
  const fileIds = [...new Set(statementBookings.map((booking) => booking.statementAttachmentId as string))];
  const texts = await Promise.all(
    fileIds.map((id) =>
      readFileTexts(
        services,
        input.storedFiles[id],
        statementBookings.filter((booking) => booking.statementAttachmentId === id),
      ),
    ),
  );
  const fileTexts = new Map(fileIds.map((id, index) => [id, texts[index]] as const));
  const plan = planStatementPages(statementBookings, input.storedFiles, fileTexts);

  await loadPdfLib();
  const doc = await pdf.PDFDocument.create();
  doc.setTitle(`ZANTOR Druckmappe ${input.monthLabel}`.trim());
  doc.setProducer("ZANTOR");
  doc.setCreator("ZANTOR");
  const regular = await doc.embedFont(pdf.StandardFonts.Helvetica);
  const bold = await doc.embedFont(pdf.StandardFonts.HelveticaBold);
  const fonts: Fonts = { regular, bold, characters: new Set(regular.getCharacterSet()) };
  const checkList = await runStepsPausing(printFolderCheckListSteps(input), letWindowDraw);
  for (const country of input.combined ? input.countries : input.countries.slice(0, 1))
    addCoverPage(doc, fonts, input, country, countryStage(input, country, checkList));
  await addCheckListPages(doc, fonts, input, checkList);

  const paid = receiptsByTransaction(input.receipts);
  const invoicesById = firstById(input.invoicingData?.invoices ?? []);
  const customersById = firstById(input.invoicingData?.customers ?? []);
  for (const group of plan) {
    for (const statementPage of group.pages) {
      const statementTitle = `${group.fileName} · ${statementPage.label}`;
      if (isCsvAttachment(group.file)) await addStatementTablePages(doc, fonts, statementTitle, statementPage.bookings);
      else await addOriginalFile(doc, fonts, services, { file: group.file }, statementTitle, statementPage.page);
      let number = 0;
      for (const booking of statementPage.bookings) {
        number += 1;
        const header = (title: string) => `${title} · zu Buchung ${bookingHeader(booking)}`;
        if (booking.amount < 0) {
          for (const receipt of paid.get(booking.id) ?? []) {
            const title = `${number}. Ausgang ${formatMoney(Math.abs(booking.amount))}: ${receiptLabel(receipt)}`;
            await addStoredDocument(doc, fonts, services, input.storedFiles, fileOf(receipt), title, header(title));
          }
        } else if (booking.amount > 0 && booking.incomeDocumentSource === "upload") {
          const label = booking.linkedInvoiceNumber || booking.incomeDocumentFileName || "Externe Rechnung";
          const title = `${number}. Eingang ${formatMoney(booking.amount)}: ${label}`;
          await addStoredDocument(
            doc,
            fonts,
            services,
            input.storedFiles,
            { id: booking.incomeDocumentAttachmentId, fileName: booking.incomeDocumentFileName },
            title,
            header(title),
          );
        } else if (booking.amount > 0 && booking.incomeDocumentSource === "quorvel") {
          const invoice = booking.linkedInvoiceId ? invoicesById.get(booking.linkedInvoiceId) : undefined;
          if (!invoice) continue;
          const customer = customersById.get(invoice.customerId);
          const title = `${number}. Eingang ${formatMoney(booking.amount)}: Rechnung ${
            invoice.invoiceNumber || booking.linkedInvoiceNumber || "nicht gefunden"
          }`;
          let source: DocumentSource;
          try {
            source = {
              bytes: services.invoicePdf(invoice, customer, input.invoiceIssuer ?? input.company),
              fileName: `${invoice.invoiceNumber || "rechnung"}.pdf`,
            };
          } catch (error) {
            addPlaceholderPage(doc, fonts, header(title), `${insertFailedPrefix}${failureMessage(error)}`);
            continue;
          }
          await addOriginalFile(doc, fonts, services, source, title, undefined, header(title));
        }
      }
    }
  }

  const manual = input.receipts
    .filter(isManualWithoutBank)
    .map((receipt, index) => ({ receipt, index }))
    .sort(
      (a, b) =>
        compareText(a.receipt.manualPaymentMethod ?? "", b.receipt.manualPaymentMethod ?? "") ||
        compareText(a.receipt.invoiceDate ?? "", b.receipt.invoiceDate ?? "") ||
        compareText(a.receipt.supplier || a.receipt.fileName || "", b.receipt.supplier || b.receipt.fileName || "") ||
        a.index - b.index,
    )
    .map((entry) => entry.receipt);
  if (manual.length > 0) {
    addManualPaymentsPage(doc, fonts, input, manual);
    let number = 0;
    for (const receipt of manual) {
      await letWindowDraw();
      number += 1;
      const title = `${number}. ${receipt.manualPaymentMethod || "Manuelle Zahlung"} ${formatMoney(grossOf(receipt))}: ${businessPrefix(input, receipt.periodId)}${receiptLabel(receipt)}`;
      if (!receipt.attachmentId)
        addPlaceholderPage(doc, fonts, title, "Keine Originaldatei für diesen manuell gebuchten Beleg gespeichert.");
      else
        await addStoredDocument(
          doc,
          fonts,
          services,
          input.storedFiles,
          fileOf(receipt),
          title,
          `${title} · ohne Bankbuchung`,
        );
    }
  }

  const withoutBank = receiptsWithoutBankBooking(input);
  if (withoutBank.length > 0) {
    addWithoutBankPage(doc, fonts, input, withoutBank);
    let number = 0;
    for (const receipt of withoutBank) {
      await letWindowDraw();
      number += 1;
      const title = `${number}. Beleg ohne Bankbuchung ${formatMoney(grossOf(receipt))}: ${businessPrefix(input, receipt.periodId)}${receiptLabel(receipt)}`;
      if (!receipt.attachmentId)
        addPlaceholderPage(doc, fonts, title, "Keine Originaldatei für diesen Beleg gespeichert.");
      else await addStoredDocument(doc, fonts, services, input.storedFiles, fileOf(receipt), title, title);
    }
  }
  finishPages(doc);
  await letWindowDraw();
  // In the window written in parts, with a pause between them: a page's content is one object.
  return doc.save({ objectsPerTick: options.offWindow ? Number.POSITIVE_INFINITY : 20 });
}

/** The services in the page: files from their URLs, texts from the page's PDF reader, raw invoice PDFs. */
export async function pageLoadFileBytes(file: LocalVaultFile): Promise<Uint8Array> {
  const response = await fetch(file.dataUrl);
  if (!response.ok && response.status !== 0) throw new Error(`Datei konnte nicht geladen werden (${response.status})`);
  return new Uint8Array(await response.arrayBuffer());
}

export async function pagePdfPageTexts(bytes: Uint8Array): Promise<PdfPageTexts> {
  const [{ loadPageRenderer }, { pageTextFromItems }] = await Promise.all([
    import("../../extraction/pdf-renderer"),
    import("../../extraction/document-text"),
  ]);
  const pdf = await (await loadPageRenderer()).open(bytes);
  try {
    const texts: string[] = [];
    for (let number = 1; number <= pdf.numPages; number += 1) {
      const page = await pdf.getPage(number);
      texts.push(pageTextFromItems((await page.getTextContent()).items));
      page.cleanup?.();
    }
    return { count: Math.max(1, pdf.numPages), texts };
  } finally {
    await pdf.destroy?.();
  }
}

/** The PDF of an invoice behind an incoming booking, as the invoicing module writes it. */
export function invoicePdfService(
  writeRawInvoicePdf: typeof import("../../documents/raw-pdf-writer").writeRawInvoicePdf,
): PrintFolderServices["invoicePdf"] {
  return (invoice, customer, company) =>
    writeRawInvoicePdf(invoice, customer ?? null, senderProfileFromCompany(company), { mode: "hybrid-einvoice" });
}

export async function pagePrintFolderServices(): Promise<PrintFolderServices> {
  const { writeRawInvoicePdf } = await import("../../documents/raw-pdf-writer");
  return {
    loadFileBytes: pageLoadFileBytes,
    pdfPageTexts: pagePdfPageTexts,
    invoicePdf: invoicePdfService(writeRawInvoicePdf),
  };
}
