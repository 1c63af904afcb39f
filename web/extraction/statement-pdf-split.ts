// Splits a long statement PDF into parts of four pages for the provider.

export interface StatementPdfPart {
  file: File;
  /** 1-based, inclusive, in the whole file. */
  startPage: number;
  endPage: number;
  totalPages: number;
}

export const pagesPerPart = 4;

export function partFileName(fileName: string, startPage: number, endPage: number): string {
  return `${fileName.replace(/\.pdf$/i, "")}-seiten-${startPage}-${endPage}.pdf`;
}

/** The parts of four pages each; one part for four pages or fewer; none when the file cannot be opened. */
export async function splitPdfIntoParts(file: File, pages: number = pagesPerPart): Promise<StatementPdfPart[]> {
  try {
    const { PDFDocument } = await import("pdf-lib");
    const source = await PDFDocument.load(new Uint8Array(await file.arrayBuffer()), { ignoreEncryption: true });
    const totalPages = source.getPageCount();
    if (totalPages <= pages) {
      return totalPages > 0 ? [{ file, startPage: 1, endPage: totalPages, totalPages }] : [];
    }
    const parts: StatementPdfPart[] = [];
    for (let start = 0; start < totalPages; start += pages) {
      const end = Math.min(totalPages, start + pages);
      const part = await PDFDocument.create();
      const indices = Array.from({ length: end - start }, (_, offset) => start + offset);
      for (const page of await part.copyPages(source, indices)) part.addPage(page);
      const bytes = await part.save({ useObjectStreams: false });
      parts.push({
        file: new File([bytes.slice()], partFileName(file.name, start + 1, end), { type: "application/pdf" }),
        startPage: start + 1,
        endPage: end,
        totalPages,
      });
    }
    return parts;
  } catch {
    return [];
  }
}

export function splitStatementPdf(file: File): Promise<StatementPdfPart[]> {
  return splitPdfIntoParts(file, pagesPerPart);
}
