import { strToU8, zipSync } from "fflate";

// Workbook files for tests, written part by part.

/** A cell: its text, or its place in the shared strings as a number. */
export type Cell = string | number;

/**
 * A workbook of one sheet written as its parts, so that a hostile shape costs its writing
 * nothing: `rows` maps a row number to its cells by column name.
 */
export function workbookBytes(rows: [number, Record<string, Cell>][], shared: string[] = [], ref?: string): Uint8Array {
  const escape = (text: string) => text.replace(/&/g, "&amp;").replace(/</g, "&lt;");
  const cell = (address: string, value: Cell) =>
    typeof value === "number"
      ? `<c r="${address}" t="s"><v>${value}</v></c>`
      : `<c r="${address}" t="inlineStr"><is><t>${escape(value)}</t></is></c>`;
  const sheetData = rows
    .map(
      ([row, cells]) =>
        `<row r="${row}">${Object.entries(cells)
          .map(([column, value]) => cell(`${column}${row}`, value))
          .join("")}</row>`,
    )
    .join("");
  const main = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"';
  const relations = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  const files: Record<string, Uint8Array> = {
    "[Content_Types].xml": strToU8(
      '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">' +
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>' +
        '<Default Extension="xml" ContentType="application/xml"/>' +
        '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>' +
        '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>' +
        '<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>' +
        "</Types>",
    ),
    "_rels/.rels": strToU8(
      `<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="${relations}/officeDocument" Target="xl/workbook.xml"/></Relationships>`,
    ),
    "xl/workbook.xml": strToU8(
      `<?xml version="1.0"?><workbook ${main} xmlns:r="${relations}"><sheets><sheet name="Umsätze" sheetId="1" r:id="rId1"/></sheets></workbook>`,
    ),
    "xl/_rels/workbook.xml.rels": strToU8(
      `<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="${relations}/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="${relations}/sharedStrings" Target="sharedStrings.xml"/></Relationships>`,
    ),
    "xl/worksheets/sheet1.xml": strToU8(
      `<?xml version="1.0"?><worksheet ${main}>${ref ? `<dimension ref="${ref}"/>` : ""}<sheetData>${sheetData}</sheetData></worksheet>`,
    ),
    "xl/sharedStrings.xml": strToU8(
      `<?xml version="1.0"?><sst ${main} count="${shared.length}" uniqueCount="${shared.length}">${shared.map((text) => `<si><t>${escape(text)}</t></si>`).join("")}</sst>`,
    ),
  };
  return zipSync(files, { level: 6 });
}
