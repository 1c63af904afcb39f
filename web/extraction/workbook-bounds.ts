import { Unzip, UnzipInflate, unzipSync } from "fflate";

// The bounds of a workbook read. A workbook file (xlsx) is a zip archive whose parts can inflate
// to a thousand times their size, so the parts are measured before the workbook library sees
// them: first the sizes the archive declares, then the bytes that really inflate, in slices so
// that no slice inflates to more than a few megabytes. The cells read are bounded by count and
// by text length. Beyond a bound the workbook is refused with a German text naming the bound.

export interface WorkbookBounds {
  /** Inflated bytes of one part. */
  partBytes: number;
  /** Inflated bytes of all parts. */
  totalBytes: number;
  /** Characters of one cell (Excel itself keeps at most 32,767). */
  cellChars: number;
  /** Characters of all cells read. */
  textChars: number;
  /** Cells of the rows read, counted over the columns that hold data. */
  cells: number;
}

export const workbookBounds: WorkbookBounds = {
  partBytes: 32 * 2 ** 20,
  totalBytes: 64 * 2 ** 20,
  cellChars: 32_767,
  textChars: 32 * 2 ** 20,
  cells: 3_000_000,
};

/** A German refusal of a workbook beyond a bound. */
export class WorkbookRefusal extends Error {}

const numberFormat = new Intl.NumberFormat("de-DE");

function megabytes(bytes: number): string {
  return `${numberFormat.format(Math.round(bytes / 2 ** 20))} MB`;
}

function tooLarge(limit: string): WorkbookRefusal {
  return new WorkbookRefusal(`Die Arbeitsmappe ist entpackt größer als ${limit} und wird nicht gelesen.`);
}

export function cellTooLong(bounds: WorkbookBounds): WorkbookRefusal {
  return new WorkbookRefusal(
    `Eine Zelle der Arbeitsmappe ist länger als ${numberFormat.format(bounds.cellChars)} Zeichen; die Arbeitsmappe wird nicht gelesen.`,
  );
}

export function textTooLong(bounds: WorkbookBounds): WorkbookRefusal {
  return tooLarge(`${megabytes(bounds.textChars)} Text`);
}

export function tooManyCells(bounds: WorkbookBounds): WorkbookRefusal {
  return new WorkbookRefusal(
    `Die Arbeitsmappe hat mehr als ${numberFormat.format(bounds.cells)} Zellen mit Daten und wird nicht gelesen.`,
  );
}

const sliceBytes = 16 * 1024;

function isZip(bytes: Uint8Array): boolean {
  return bytes.length >= 4 && bytes[0] === 0x50 && bytes[1] === 0x4b && bytes[2] === 0x03 && bytes[3] === 0x04;
}

/**
 * Throws a `WorkbookRefusal` when a part of the archive inflates beyond the bounds. Files that
 * are no zip archive (older binary workbooks) are not compressed and pass; a damaged archive
 * is left to the workbook library.
 */
export function checkWorkbookArchive(bytes: Uint8Array, bounds: WorkbookBounds = workbookBounds): void {
  if (!isZip(bytes)) return;
  const check = (part: string, partSize: number, total: number) => {
    if (partSize > bounds.partBytes) throw tooLarge(`${megabytes(bounds.partBytes)} in einem Teil (${part})`);
    if (total > bounds.totalBytes) throw tooLarge(megabytes(bounds.totalBytes));
  };
  let declared = 0;
  try {
    unzipSync(bytes, {
      filter: (file) => {
        declared += file.originalSize;
        check(file.name, file.originalSize, declared);
        return false;
      },
    });
  } catch (error) {
    if (error instanceof WorkbookRefusal) throw error;
    return;
  }
  // Declared sizes may lie: count what inflates.
  let total = 0;
  let refusal: WorkbookRefusal | undefined;
  const unzip = new Unzip((file) => {
    let size = 0;
    file.ondata = (error, chunk) => {
      if (error || refusal) return;
      size += chunk.length;
      total += chunk.length;
      try {
        check(file.name, size, total);
      } catch (found) {
        refusal = found as WorkbookRefusal;
        file.terminate();
      }
    };
    try {
      file.start();
    } catch {
      // A part in a compression the library does not know is the workbook library's to refuse.
    }
  });
  unzip.register(UnzipInflate);
  try {
    for (let from = 0; from < bytes.length && !refusal; from += sliceBytes) {
      const end = Math.min(bytes.length, from + sliceBytes);
      unzip.push(bytes.subarray(from, end), end === bytes.length);
    }
  } catch {
    // A damaged archive: the workbook library answers it.
  }
  if (refusal) throw refusal;
}
