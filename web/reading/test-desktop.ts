// A desktop for tests whose provider gives one answer: the receipt's text is a PDF's text layer,
// or, for a photo, what OCR reads of it.

import { textLayerRenderer } from "../extraction/test-pdfs";
import type { ReceiptReadingEnvironment } from "./reading-environment";

export function providerDesktop(
  text: string,
  answer: unknown,
  photo: boolean,
  rates: readonly number[],
): Partial<ReceiptReadingEnvironment> {
  return {
    isDesktop: () => true,
    isProviderConfigured: () => true,
    canDraw: () => true,
    loadRenderer: async () => textLayerRenderer(photo ? "" : text),
    readDocumentText: async () => ({ text: photo ? text : "", warnings: [] }),
    requestReceiptExtraction: async () => ({
      ok: true,
      json: async () => ({ ok: true, provider: "openai", extraction: answer }),
    }),
    receiptRates: rates,
  };
}

/** A receipt file: a JPEG photo or a PDF. */
export function receiptFile(photo: boolean): File {
  return photo
    ? new File([new Uint8Array([255, 216])], "beleg.jpg", { type: "image/jpeg" })
    : new File([new Uint8Array([37, 80, 68, 70])], "beleg.pdf", { type: "application/pdf" });
}
