import type { BankTransaction } from "../accounting/records";
import { parseBankCsv, type BankCsvParseResult } from "./bank-csv";
import {
  cellTooLong,
  checkWorkbookArchive,
  textTooLong,
  tooManyCells,
  WorkbookRefusal,
  workbookBounds,
  type WorkbookBounds,
} from "./workbook-bounds";

// Test read of a spreadsheet workbook: every sheet becomes CSV text for the bank CSV reader,
// and the sheet that looks most like a bank export is chosen. The workbook library is
// loaded only when a workbook is opened.

export interface WorkbookSheetSummary {
  sheetName: string;
  headers: string[];
  dataRows: number;
  emptyRows: number;
  canMapBankRows: boolean;
  validBankRows: number;
  errorRows: number;
  duplicateRows: number;
}

export interface ExcelWorkbookPreview {
  sheetNames: string[];
  selectedSheet: string;
  sheetSummaries: WorkbookSheetSummary[];
  headers: string[];
  dataRows: number;
  emptyRows: number;
  bankPreview?: BankCsvParseResult;
  warnings: string[];
}

export interface WorkbookPreviewOptions {
  periodId: string;
  /** The file's name, for a refusal. */
  fileName?: string;
  existingTransactions?: readonly BankTransaction[];
}

/** A sheet as rows of trimmed cell texts; `rowCount` includes empty rows. */
export interface WorkbookSheetRows {
  name: string;
  rowCount: number;
  rows: string[][];
  /** The sheet's row number of `rows[0]`; default 1. */
  firstRow?: number;
  /** The sheet's 1-based column number of each place in a row; default the place + 1. */
  columns?: number[];
}

type XlsxModule = typeof import("@e965/xlsx");
type WorkSheet = import("@e965/xlsx").WorkSheet;
type CellObject = import("@e965/xlsx").CellObject;

function formatOf(cell: CellObject): string | undefined {
  return typeof cell.z === "string" ? cell.z : undefined;
}

/** True for a date format with a day or year part, not a time of day alone. */
function showsCalendarDate(xlsx: XlsxModule, format: string): boolean {
  if (!xlsx.SSF.is_date(format)) return false;
  const bare = format.replace(/"[^"]*"|\[[^\]]*\]|\\./g, "");
  return /[dy]/i.test(bare);
}

/**
 * The text a cell shows. Dates are written day.month.year, as German spreadsheet programs
 * show them; other numbers in plain decimal form, since the library's number formats print
 * English separators that would misread as German amounts.
 */
function cellText(xlsx: XlsxModule, cell: CellObject | undefined, date1904: boolean): string {
  if (!cell || cell.t === "z") return "";
  if (cell.t === "n" && typeof cell.v === "number") {
    const format = formatOf(cell);
    if (format !== undefined && showsCalendarDate(xlsx, format)) {
      const parts = xlsx.SSF.parse_date_code(cell.v, { date1904 });
      if (parts && Number.isInteger(parts.y)) {
        return `${String(parts.d).padStart(2, "0")}.${String(parts.m).padStart(2, "0")}.${String(parts.y).padStart(4, "0")}`;
      }
    }
    if (format !== undefined && xlsx.SSF.is_date(format) && cell.w) return String(cell.w).trim();
    return String(cell.v);
  }
  if (cell.v instanceof Date) {
    const value = cell.v;
    return `${String(value.getUTCDate()).padStart(2, "0")}.${String(value.getUTCMonth() + 1).padStart(2, "0")}.${value.getUTCFullYear()}`;
  }
  return String(cell.w ?? cell.v ?? "").trim();
}

function sheetRows(
  xlsx: XlsxModule,
  name: string,
  sheet: WorkSheet | undefined,
  date1904: boolean,
  budget: { chars: number; cells: number },
  bounds: WorkbookBounds,
): WorkbookSheetRows {
  const ref = sheet?.["!ref"];
  if (!sheet || typeof ref !== "string") return { name, rowCount: 0, rows: [] };
  const range = xlsx.utils.decode_range(ref);
  // Only the cells present are visited, so a huge declared range costs nothing.
  const byRow = new Map<number, Map<number, string>>();
  const used = new Set<number>();
  for (const address of Object.keys(sheet)) {
    if (address.startsWith("!")) continue;
    const position = xlsx.utils.decode_cell(address);
    if (position.r < range.s.r || position.r > range.e.r || position.c < range.s.c || position.c > range.e.c) continue;
    const text = cellText(xlsx, sheet[address] as CellObject, date1904);
    if (text === "") continue;
    if (text.length > bounds.cellChars) throw cellTooLong(bounds);
    budget.chars -= text.length;
    if (budget.chars < 0) throw textTooLong(bounds);
    let row = byRow.get(position.r);
    if (!row) byRow.set(position.r, (row = new Map()));
    row.set(position.c, text);
    used.add(position.c);
  }
  // Rows hold the columns that have data in some row, so one note far to the right adds one
  // column, not every column up to it.
  const columns = [...used].sort((a, b) => a - b);
  budget.cells -= byRow.size * columns.length;
  if (budget.cells < 0) throw tooManyCells(bounds);
  const place = new Map(columns.map((column, index) => [column, index]));
  const rows: string[][] = [];
  const rowCount = range.e.r - range.s.r + 1;
  for (const rowIndex of [...byRow.keys()].sort((a, b) => a - b)) {
    const cells = byRow.get(rowIndex) as Map<number, string>;
    let rowLast = -1;
    for (const column of cells.keys()) rowLast = Math.max(rowLast, place.get(column) as number);
    const row = new Array<string>(rowLast + 1).fill("");
    for (const [column, text] of cells) row[place.get(column) as number] = text;
    rows[rowIndex - range.s.r] = row;
  }
  const headerIndex = rows.findIndex((row) => row !== undefined);
  if (headerIndex >= 0) {
    while (rows[headerIndex].length < columns.length) rows[headerIndex].push("");
  }
  return { name, rowCount, rows, firstRow: range.s.r + 1, columns: columns.map((column) => column + 1) };
}

/**
 * Reads sheet names and rows of formatted cell texts from workbook bytes; throws a
 * `WorkbookRefusal` beyond the bounds.
 */
export async function readWorkbookSheets(
  bytes: Uint8Array | ArrayBuffer,
  bounds: WorkbookBounds = workbookBounds,
): Promise<WorkbookSheetRows[]> {
  const data = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  checkWorkbookArchive(data, bounds);
  return readSheetsWith((await import("@e965/xlsx")) as XlsxModule, data, bounds);
}

function readSheetsWith(xlsx: XlsxModule, data: Uint8Array, bounds: WorkbookBounds): WorkbookSheetRows[] {
  const workbook = xlsx.read(data, {
    type: "array",
    cellNF: true,
    cellFormula: false,
    cellHTML: false,
    cellStyles: false,
    bookVBA: false,
  });
  const date1904 = Boolean(workbook.Workbook?.WBProps?.date1904);
  const budget = { chars: bounds.textChars, cells: bounds.cells };
  return workbook.SheetNames.map((name) => sheetRows(xlsx, name, workbook.Sheets[name], date1904, budget, bounds));
}

function csvCell(text: string): string {
  return /[;"\n\r]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

interface SheetPreview {
  summary: WorkbookSheetSummary;
  bankPreview: BankCsvParseResult;
}

function previewSheet(sheet: WorkbookSheetRows, options: WorkbookPreviewOptions): SheetPreview {
  const present = sheet.rows.filter((row): row is string[] => row !== undefined && row.some((cell) => cell !== ""));
  if (present.length === 0) {
    const bankPreview = parseBankCsv("", options);
    return {
      summary: {
        sheetName: sheet.name,
        headers: [],
        dataRows: 0,
        emptyRows: sheet.rowCount,
        canMapBankRows: false,
        validBankRows: bankPreview.validRows.length,
        errorRows: bankPreview.invalidRows.length,
        duplicateRows: bankPreview.duplicateRows.length,
      },
      bankPreview,
    };
  }
  const [headerRow, ...dataRows] = present;
  const headers = headerRow.map((cell, index) => cell || `Spalte ${sheet.columns?.[index] ?? index + 1}`);
  // Empty rows stay as blank lines, and a cell's line breaks become blanks, so that a row's
  // number in the bank preview is its row in the sheet.
  const firstIndex = sheet.rows.indexOf(headerRow);
  const lines: string[] = [];
  for (let index = firstIndex; index < sheet.rows.length; index += 1) {
    const row = index === firstIndex ? headers : sheet.rows[index];
    lines.push(row ? row.map((cell) => csvCell(cell.replace(/\r\n|\r|\n/g, " "))).join(";") : "");
  }
  const bankPreview = parseBankCsv(lines.join("\n"), {
    ...options,
    firstLineNumber: (sheet.firstRow ?? 1) + firstIndex,
  });
  return {
    summary: {
      sheetName: sheet.name,
      headers,
      dataRows: dataRows.length,
      emptyRows: Math.max(0, sheet.rowCount - dataRows.length - 1),
      canMapBankRows: bankPreview.requiredMissing.length === 0,
      validBankRows: bankPreview.validRows.length,
      errorRows: bankPreview.invalidRows.length,
      duplicateRows: bankPreview.duplicateRows.length,
    },
    bankPreview,
  };
}

function selectSheet(previews: readonly SheetPreview[]): number {
  let best = -1;
  previews.forEach((preview, index) => {
    if (!preview.summary.canMapBankRows) return;
    if (best < 0) {
      best = index;
      return;
    }
    const current = previews[best].summary;
    const candidate = preview.summary;
    if (
      candidate.validBankRows > current.validBankRows ||
      (candidate.validBankRows === current.validBankRows && candidate.dataRows > current.dataRows)
    ) {
      best = index;
    }
  });
  if (best >= 0) return best;
  const withContent = previews.findIndex(
    (preview) => preview.summary.headers.length > 0 || preview.summary.dataRows > 0,
  );
  return withContent >= 0 ? withContent : 0;
}

function emptyPreview(warning: string): ExcelWorkbookPreview {
  return {
    sheetNames: [],
    selectedSheet: "",
    sheetSummaries: [],
    headers: [],
    dataRows: 0,
    emptyRows: 0,
    warnings: [warning],
  };
}

/** The preview of already read sheets. */
export function previewWorkbookSheets(
  sheets: readonly WorkbookSheetRows[],
  options: WorkbookPreviewOptions,
): ExcelWorkbookPreview {
  if (sheets.length === 0) return emptyPreview("Excel-Datei enthält kein Tabellenblatt.");
  const previews = sheets.map((sheet) => previewSheet(sheet, options));
  const selectedIndex = selectSheet(previews);
  const selected = previews[selectedIndex];
  const name = selected.summary.sheetName;
  const warnings: string[] = [];
  if (sheets.length > 1) warnings.push(`Mehrere Tabellenblaetter erkannt; automatisch wurde "${name}" ausgewählt.`);
  if (sheets.length > 1 && selectedIndex !== 0)
    warnings.push(`Tabellenblatt "${name}" wirkt am ehesten wie ein Bankexport.`);
  if (selected.summary.dataRows === 0) warnings.push(`Tabellenblatt "${name}" enthält keine lesbaren Datenzeilen.`);
  if (!selected.summary.canMapBankRows) {
    warnings.push("Keine vollständige Bank-Spaltenstruktur erkannt. Bitte Header oder Mapping prüfen.");
  }
  warnings.push(...selected.bankPreview.errors.slice(0, 10));
  const preview: ExcelWorkbookPreview = {
    sheetNames: sheets.map((sheet) => sheet.name),
    selectedSheet: name,
    sheetSummaries: previews.map((entry) => entry.summary),
    headers: selected.summary.headers,
    dataRows: selected.summary.dataRows,
    emptyRows: selected.summary.emptyRows,
    warnings,
  };
  if (selected.summary.canMapBankRows) preview.bankPreview = selected.bankPreview;
  return preview;
}

const unreadableWorkbookMessage =
  "Excel-Datei konnte nicht gelesen werden. Bitte Datei prüfen oder als CSV exportieren.";

export function unreadableWorkbookPreview(): ExcelWorkbookPreview {
  return emptyPreview(unreadableWorkbookMessage);
}

/**
 * Reads a workbook and previews its most bank-like sheet. An unreadable file, or one beyond the
 * bounds, gives a preview with the German warning; no error of the library comes through.
 */
export async function previewExcelWorkbook(
  bytes: Uint8Array | ArrayBuffer,
  options: WorkbookPreviewOptions,
  bounds: WorkbookBounds = workbookBounds,
): Promise<ExcelWorkbookPreview> {
  try {
    return previewWorkbookSheets(await readWorkbookSheets(bytes, bounds), options);
  } catch (error) {
    if (!(error instanceof WorkbookRefusal)) return unreadableWorkbookPreview();
    return emptyPreview(options.fileName ? `${options.fileName}: ${error.message}` : error.message);
  }
}
