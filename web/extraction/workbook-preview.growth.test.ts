import { unzipSync, zipSync } from "fflate";
import { describe, expect, it } from "vitest";
import { workbookBounds, type WorkbookBounds } from "./workbook-bounds";
import { previewExcelWorkbook } from "./workbook-preview";
import { workbookBytes, type Cell } from "./workbook-test-support";

// Workbooks of hostile shapes: a note far to the right of every row, cells that share one long
// text, parts that inflate a thousandfold (with honest and with lying sizes). Each is read in
// work bounded by what it holds, or refused in German with the bound named.

const options = { periodId: "2026-03", fileName: "umsaetze.xlsx" };

const header: [number, Record<string, Cell>] = [1, { A: "Buchungsdatum", B: "Verwendungszweck", C: "Betrag" }];

function bankRows(count: number, note?: string): [number, Record<string, Cell>][] {
  const rows = [header];
  for (let index = 0; index < count; index += 1) {
    const cells: Record<string, Cell> = { A: "01.03.2026", B: `Miete ${index}`, C: "-12,34" };
    if (note) cells[note] = "Notiz";
    rows.push([index + 2, cells]);
  }
  return rows;
}

/** One note per data row in the given column; the sheet's range reaches it. */
function withNotes(count: number, column: string): Uint8Array {
  return workbookBytes(bankRows(count, column), [], `A1:${column}${count + 1}`);
}

function processorMs(): number {
  const usage = process.cpuUsage();
  return (usage.user + usage.system) / 1000;
}

async function fastest(read: () => Promise<unknown>): Promise<number> {
  let best = Infinity;
  for (let round = 0; round < 3; round += 1) {
    const start = processorMs();
    await read();
    best = Math.min(best, processorMs() - start);
  }
  return best;
}

/** The archive with one part's bytes replaced (stored again, compressed). */
function withPart(bytes: Uint8Array, name: string, content: Uint8Array): Uint8Array {
  const files = unzipSync(bytes);
  files[name] = content as Uint8Array<ArrayBuffer>;
  return zipSync(files, { level: 9 });
}

/** The archive with every declared inflated size set to 1, in the local and the central headers. */
function lyingSizes(bytes: Uint8Array): Uint8Array {
  const out = bytes.slice();
  const view = new DataView(out.buffer);
  for (let at = 0; at + 4 <= out.length; at += 1) {
    const signature = view.getUint32(at, true);
    if (signature === 0x04034b50) view.setUint32(at + 22, 1, true);
    if (signature === 0x02014b50) view.setUint32(at + 24, 1, true);
  }
  return out;
}

function columnName(index: number): string {
  let name = "";
  for (let rest = index + 1; rest > 0; rest = Math.floor((rest - 1) / 26))
    name = String.fromCharCode(65 + ((rest - 1) % 26)) + name;
  return name;
}

const small: WorkbookBounds = { ...workbookBounds, partBytes: 2 ** 20, totalBytes: 2 * 2 ** 20 };

// Reads of a few thousand rows, several times over: room for a loaded machine.
const readTimeout = 240_000;

describe("workbook reads of hostile shapes", () => {
  it(
    "reads a note at the sheet's last column as one column more, in work like a note next door",
    async () => {
      const wide = withNotes(2000, "XFD");
      const near = withNotes(2000, "D");
      const preview = await previewExcelWorkbook(wide, options);
      expect(preview.headers).toEqual(["Buchungsdatum", "Verwendungszweck", "Betrag", "Spalte 16384"]);
      expect(preview.bankPreview?.validRows).toHaveLength(2000);
      expect(preview.bankPreview?.rows[0].raw["Spalte 16384"]).toBe("Notiz");
      const ratio =
        (await fastest(() => previewExcelWorkbook(wide, options))) /
        Math.max(await fastest(() => previewExcelWorkbook(near, options)), 1);
      expect(ratio).toBeLessThan(4);
    },
    readTimeout,
  );

  it(
    "refuses cells beyond the bounds of one cell, all text and all cells, naming file and bound",
    async () => {
      const long = "x".repeat(workbookBounds.cellChars + 1);
      const shared = (text: string) =>
        workbookBytes(
          [header, ...Array.from({ length: 300 }, (_, index): [number, Record<string, Cell>] => [index + 2, { B: 0 }])],
          [text],
        );
      expect((await previewExcelWorkbook(shared(long), options)).warnings).toEqual([
        "umsaetze.xlsx: Eine Zelle der Arbeitsmappe ist länger als 32.767 Zeichen; die Arbeitsmappe wird nicht gelesen.",
      ]);
      const text = { ...workbookBounds, textChars: 2 ** 20 };
      expect((await previewExcelWorkbook(shared("x".repeat(30_000)), options, text)).warnings).toEqual([
        "umsaetze.xlsx: Die Arbeitsmappe ist entpackt größer als 1 MB Text und wird nicht gelesen.",
      ]);
      // A diagonal: each row its own column.
      const diagonal = workbookBytes(
        Array.from({ length: 300 }, (_, row): [number, Record<string, Cell>] => [row + 1, { [columnName(row)]: "x" }]),
      );
      expect((await previewExcelWorkbook(diagonal, options, { ...workbookBounds, cells: 10_000 })).warnings).toEqual([
        "umsaetze.xlsx: Die Arbeitsmappe hat mehr als 10.000 Zellen mit Daten und wird nicht gelesen.",
      ]);
      expect((await previewExcelWorkbook(diagonal, options)).dataRows).toBe(299);
    },
    readTimeout,
  );

  it(
    "refuses a part that inflates beyond its bound, with honest or lying sizes",
    async () => {
      const bytes = workbookBytes(bankRows(3));
      const sheetName = Object.keys(unzipSync(bytes)).find((name) => name.startsWith("xl/worksheets/")) as string;
      const blanks = new Uint8Array(3 * 2 ** 20).fill(0x20);
      const sheet = unzipSync(bytes)[sheetName];
      const bomb = withPart(bytes, sheetName, new Uint8Array([...blanks, ...sheet]));
      expect(bomb.length).toBeLessThan(64 * 1024);
      const refusal = `umsaetze.xlsx: Die Arbeitsmappe ist entpackt größer als 1 MB in einem Teil (${sheetName}) und wird nicht gelesen.`;
      expect((await previewExcelWorkbook(bomb, options, small)).warnings).toEqual([refusal]);
      expect((await previewExcelWorkbook(lyingSizes(bomb), options, small)).warnings).toEqual([refusal]);
      // Parts each within their bound, all of them beyond theirs.
      const spread = withPart(
        withPart(bytes, "xl/a.bin", blanks.subarray(0, 2 ** 20 - 1)),
        "xl/b.bin",
        blanks.subarray(0, 2 ** 20 - 1),
      );
      expect((await previewExcelWorkbook(lyingSizes(spread), options, small)).warnings).toEqual([
        "umsaetze.xlsx: Die Arbeitsmappe ist entpackt größer als 2 MB und wird nicht gelesen.",
      ]);
      expect((await previewExcelWorkbook(bytes, options, small)).bankPreview?.validRows).toHaveLength(3);
    },
    readTimeout,
  );
});
