import { errorText } from "../base/error-text";
import { openMailDraft, saveBinaryDownload, savedFileName } from "../documents/file-handoff";
import { buildQuoteMailDraft } from "../documents/mail-drafts";
import { renderQuotePdf } from "../documents/pdf-layouts";
import { renderQuoteHtml } from "../documents/print-views";
import type { SenderProfile } from "../documents/sender-profile";
import type { Customer, Quote } from "../invoicing/records";
import type { DocumentPreview } from "./quotes-dialogs";
import { quoteFileNamePart } from "./quotes-model";

// The outputs of a quote: its PDF saved through the desktop, the mail draft with the PDF to
// attach, and the preview.

async function renderPdfOrNotify(
  quote: Quote,
  customer: Customer | undefined,
  sender: SenderProfile,
  notify: (text: string) => void,
) {
  try {
    return await renderQuotePdf(quote, customer ?? null, sender);
  } catch (error) {
    console.warn("Angebots-PDF konnte nicht erzeugt werden:", error);
    notify(`PDF konnte nicht erzeugt werden: ${errorText(error, "unbekannter Fehler")}`);
    return null;
  }
}

export interface QuoteOutputs {
  pdf(quote: Quote, customer: Customer | undefined): Promise<void>;
  mail(quote: Quote, customer: Customer | undefined): Promise<void>;
  preview(quote: Quote, customer: Customer | undefined): void;
}

export function quoteOutputs(
  sender: SenderProfile,
  template: string,
  notify: (text: string) => void,
  setPreview: (preview: DocumentPreview | null) => void,
): QuoteOutputs {
  const outputs: QuoteOutputs = {
    async pdf(quote, customer) {
      const fileName = `angebot-${quoteFileNamePart(quote)}.pdf`;
      const bytes = await renderPdfOrNotify(quote, customer, sender, notify);
      if (!bytes) return;
      const saved = await saveBinaryDownload(fileName, bytes);
      notify(
        saved !== null
          ? `PDF ${savedFileName(fileName, saved)} wurde gespeichert.`
          : "PDF konnte nicht gespeichert werden. Bitte erneut versuchen.",
      );
    },
    async mail(quote, customer) {
      const fileName = `angebot-${quoteFileNamePart(quote)}.pdf`;
      const draft = buildQuoteMailDraft(quote, customer ?? null, sender, template);
      const bytes = await renderPdfOrNotify(quote, customer, sender, notify);
      if (!bytes) return;
      const saved = await saveBinaryDownload(fileName, bytes);
      if (saved !== null) {
        notify(
          `PDF ${savedFileName(fileName, saved)} wurde heruntergeladen. E-Mail wird geöffnet, bitte PDF anhängen.`,
        );
        setTimeout(() => openMailDraft(draft), 350);
      } else {
        notify(
          "PDF konnte nicht automatisch erzeugt werden. E-Mail wurde vorbereitet, Angebot bitte über PDF speichern.",
        );
        openMailDraft(draft);
      }
    },
    preview(quote, customer) {
      setPreview({
        title: `Angebot ${quote.quoteNumber}`,
        html: renderQuoteHtml(quote, customer ?? null, sender),
        onPrint: () => void outputs.pdf(quote, customer),
        onMail: () => void outputs.mail(quote, customer),
      });
    },
  };
  return outputs;
}
