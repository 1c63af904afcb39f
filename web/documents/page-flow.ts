// How item rows flow over pages, shared by both PDF writers: descriptions wrap into lines,
// and a row that does not fit moves to the next page.

/**
 * A text as printed: composed (NFC), characters that never show (soft hyphen, zero-width and
 * direction marks, word joiner, byte-order mark, variation selectors) left out, every white-space
 * run (tab, line break, no-break space) one blank, trimmed.
 */
export function collapseWhiteSpace(value: unknown): string {
  return (typeof value === "string" ? value : "")
    .normalize("NFC")
    .replace(/\p{Default_Ignorable_Code_Point}/gu, "")
    .replace(/\s+/g, " ")
    .trim();
}

/**
 * The text broken into lines no wider than the width: white-space runs collapsed, words kept
 * whole where they fit, a word wider than a line split between characters. Nothing is left out.
 */
export function wrapText(value: unknown, width: (text: string) => number, maxWidth: number): string[] {
  const text = collapseWhiteSpace(value);
  if (text === "") return [];
  const lines: string[] = [];
  let line = "";
  for (const word of text.split(" ")) {
    const candidate = line ? `${line} ${word}` : word;
    if (width(candidate) <= maxWidth) {
      line = candidate;
      continue;
    }
    if (line) lines.push(line);
    line = "";
    for (const character of word) {
      if (line && width(line + character) > maxWidth) {
        lines.push(line);
        line = "";
      }
      line += character;
    }
  }
  if (line) lines.push(line);
  return lines;
}

/** One printed piece of an item row: its description lines; the figures print with the first piece. */
export interface RowPiece {
  index: number;
  lines: string[];
  first: boolean;
}

export interface RowFlow {
  /** Baseline of the first row on the first page and on every further page. */
  firstBaseline: number;
  nextBaseline: number;
  /** Lowest point a row may reach: its last baseline less 7. */
  floor: number;
  /** Between the lines of one row, and from a row's last line to the next row. */
  leading: number;
  pitch: number;
}

/**
 * The rows page by page: a row that does not fit moves to the next page whole, unless it is
 * taller than a fresh page, then its lines continue there. An empty description takes one line.
 */
export function flowRows(descriptions: readonly string[][], flow: RowFlow): RowPiece[][] {
  const pages: RowPiece[][] = [[]];
  let baseline = flow.firstBaseline;
  const fits = (count: number) => baseline - flow.leading * (count - 1) - 7 >= flow.floor;
  const newPage = () => {
    pages.push([]);
    baseline = flow.nextBaseline;
  };
  descriptions.forEach((description, index) => {
    let lines = description.length > 0 ? description : [""];
    let first = true;
    if (!fits(lines.length) && pages.at(-1)!.length > 0) newPage();
    while (lines.length > 0) {
      let count = lines.length;
      while (count > 1 && !fits(count)) count -= 1;
      if (!fits(count) && pages.at(-1)!.length > 0) {
        newPage();
        continue;
      }
      pages.at(-1)!.push({ index, lines: lines.slice(0, count), first });
      baseline -= flow.leading * (count - 1) + flow.pitch;
      lines = lines.slice(count);
      first = false;
      if (lines.length > 0) newPage();
    }
  });
  return pages;
}
