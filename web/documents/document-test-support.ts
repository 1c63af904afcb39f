import { execFileSync, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { deflateSync } from "node:zlib";
import fc from "fast-check";
import { fallbackFontFolder, fallbackFontSourceFolder } from "./fallback-font";
import { interFontUrls, scriptFontUrls, type PdfFontFiles } from "./pdf-fonts";

// Files and command-line readers for the document tests (Node only).

function firstExisting(paths: readonly string[]): string {
  const found = paths.find((path) => existsSync(path));
  if (!found) throw new Error(`missing test file: ${paths.join(" or ")}`);
  return found;
}

/** Where a file the page loads from its own origin (fonts, colour profile) lies in the tree or the system. */
function pageFilePath(url: string): string {
  if (url.startsWith(`/${fallbackFontFolder}/`))
    return join(fallbackFontSourceFolder, url.slice(fallbackFontFolder.length + 2));
  return firstExisting([`public${url}`, `node_modules/@fontsource/inter/files/${url.split("/").at(-1)}`]);
}

/** The font files the page loads (Inter and the fallback face), read from the tree and the system. */
export function interFontFiles(): PdfFontFiles {
  const file = (url: string) => readFileSync(pageFilePath(url));
  return {
    regular: file(interFontUrls.regular),
    bold: file(interFontUrls.bold),
    regularExtended: file(interFontUrls.regularExtended),
    boldExtended: file(interFontUrls.boldExtended),
    scripts: scriptFontUrls.map(([regular, bold]) => ({ regular: file(regular), bold: file(bold) })),
  };
}

/**
 * A fetch that answers the page's own files (fonts, colour profile) from the tree and the
 * system, so the document services run in Node as in the page.
 */
export function pageFileFetch(): typeof fetch {
  return (async (input: RequestInfo | URL) => {
    const url = String(input instanceof Request ? input.url : input);
    try {
      return new Response(readFileSync(pageFilePath(url)));
    } catch {
      return new Response(null, { status: 404 });
    }
  }) as typeof fetch;
}

export function srgbProfile(): Uint8Array {
  return readFileSync(firstExisting(["public/color/sRGB2014.icc", "/usr/share/color/icc/sRGB.icc"]));
}

// The kit lies in ../shared beside the project; a worktree of it sits one folder deeper.
const validatorPaths = [
  "../../../shared/validation/validate-einvoice",
  "../../../../shared/validation/validate-einvoice",
].map((path) => fileURLToPath(new URL(path, import.meta.url)));

/** True in CI (CI set and not "false"), where a missing tool fails its test instead of skipping it. */
export const inCi = Boolean(process.env.CI) && process.env.CI !== "false";

/**
 * The one rule for the tests that run the e-invoice validator: without it they are skipped, with
 * a warning, except in CI, where they run and fail naming it.
 */
export const validatorSkipped = !validatorPaths.some((path) => existsSync(path)) && !inCi;
if (validatorSkipped) console.warn(`e-invoice validator missing at ${validatorPaths[0]}: its tests are skipped`);

/** The official EN 16931 / XRechnung validator beside the project; a clear failure when it is absent. */
export function einvoiceValidator(): string {
  const found = validatorPaths.find((path) => existsSync(path));
  if (!found) {
    throw new Error(
      `e-invoice validator not found at ${validatorPaths[0]}: the folder ../shared/validation beside the project is missing`,
    );
  }
  return found;
}

export interface EInvoiceToCheck {
  name: string;
  xml: string;
  /** Also the XRechnung rules (UBL files); without, EN 16931 only (the CII of a Factur-X file). */
  xrechnung: boolean;
}

const schemaOf: Record<string, string> = {
  Invoice: "schema/ubl-2.1/maindoc/UBL-Invoice-2.1.xsd",
  CreditNote: "schema/ubl-2.1/maindoc/UBL-CreditNote-2.1.xsd",
  CrossIndustryInvoice: "schema/cii-d16b/uncoupled-clm/CII/uncefact/data/standard/CrossIndustryInvoice_100pD16B.xsd",
};

/**
 * The fatal findings of many e-invoices, by name: the checks of `validate-einvoice` (the XML
 * schema, the EN 16931 rules and with `xrechnung` the XRechnung rules, from the same kit
 * folder) run once per schema and rule set over a folder of files, since one Java start per
 * file would take seconds each. An empty list is a file without fatal finding.
 */
export function validateEInvoices(documents: readonly EInvoiceToCheck[]): Map<string, string[]> {
  const kit = dirname(einvoiceValidator());
  const jar = process.env.SAXON_JAR ?? "/usr/share/java/Saxon-HE.jar";
  const findings = new Map(documents.map((document) => [document.name, [] as string[]]));
  const groups = new Map<string, EInvoiceToCheck[]>();
  for (const document of documents) {
    const root = /<(?:[\w-]+:)?(Invoice|CreditNote|CrossIndustryInvoice)[\s>]/.exec(document.xml)?.[1] ?? "unknown";
    const key = `${root}:${document.xrechnung}`;
    groups.set(key, [...(groups.get(key) ?? []), document]);
  }
  for (const [key, group] of groups) {
    const [root, xrechnung] = key.split(":");
    if (!(root in schemaOf)) {
      for (const document of group) findings.get(document.name)!.push(`unknown root element ${root}`);
      continue;
    }
    const folder = mkdtempSync(join(tmpdir(), "zantor-einvoices-"));
    const input = join(folder, "in");
    const output = join(folder, "out");
    mkdirSync(input);
    mkdirSync(output);
    const pathOf = (document: EInvoiceToCheck) => join(input, `${document.name}.xml`);
    for (const document of group) writeFileSync(pathOf(document), document.xml, "utf8");
    const schema = spawnSync("xmllint", ["--noout", "--schema", join(kit, schemaOf[root]), ...group.map(pathOf)], {
      encoding: "utf8",
      timeout: 300_000,
    });
    for (const document of group) {
      const lines = String(schema.stderr ?? "")
        .split("\n")
        .filter((line) => line.startsWith(`${pathOf(document)}:`) || line === `${pathOf(document)} fails to validate`);
      if (lines.length > 0) findings.get(document.name)!.push(...lines.map((line) => `schema: ${line}`));
    }
    const syntax = root === "CrossIndustryInvoice" ? "CII" : "UBL";
    const ruleSets = [`en16931/EN16931-${syntax}-validation.xslt`];
    if (xrechnung === "true") ruleSets.push(`xrechnung/XRechnung-${syntax}-validation.xsl`);
    for (const ruleSet of ruleSets) {
      rmSync(output, { recursive: true, force: true });
      mkdirSync(output);
      // A run is short: the quick compiler alone and one collector thread take half the CPU time
      // of the defaults (most of which is the rule set's compilation).
      const transform = spawnSync(
        "java",
        [
          "-XX:TieredStopAtLevel=1",
          "-XX:+UseSerialGC",
          "-cp",
          jar,
          "net.sf.saxon.Transform",
          `-s:${input}`,
          `-xsl:${join(kit, ruleSet)}`,
          `-o:${output}`,
        ],
        { encoding: "utf8", timeout: 600_000 },
      );
      for (const document of group) {
        const report = join(output, `${document.name}.xml`);
        if (transform.status !== 0 || !existsSync(report)) {
          findings
            .get(document.name)!
            .push(`rules: transform failed (${ruleSet}) ${String(transform.stderr ?? "").slice(0, 300)}`);
          continue;
        }
        const svrl = readFileSync(report, "utf8");
        for (const match of svrl.matchAll(/<svrl:failed-assert\b([^>]*)>([\s\S]*?)<\/svrl:failed-assert>/g)) {
          const flag = /\bflag="([^"]*)"/.exec(match[1])?.[1] ?? "fatal";
          if (flag !== "fatal" && flag !== "error") continue;
          const id = /\bid="([^"]*)"/.exec(match[1])?.[1] ?? "";
          const text = /<svrl:text>([\s\S]*?)<\/svrl:text>/.exec(match[2])?.[1]?.replace(/\s+/g, " ").trim() ?? "";
          findings.get(document.name)!.push(`${flag} ${id}: ${text}`);
        }
      }
    }
    rmSync(folder, { recursive: true, force: true });
  }
  return findings;
}

const workFolder = mkdtempSync(join(tmpdir(), "zantor-documents-"));
let fileCount = 0;

/** Writes bytes into the test's temporary folder and returns the path. */
export function writeTemp(bytes: Uint8Array | string, extension: string): string {
  fileCount += 1;
  const path = join(workFolder, `file-${fileCount}.${extension}`);
  writeFileSync(path, bytes);
  return path;
}

export function run(command: string, args: readonly string[]): { status: number; output: string } {
  const result = spawnSync(command, args, { encoding: "utf8", timeout: 120_000 });
  return { status: result.status ?? -1, output: `${result.stdout ?? ""}${result.stderr ?? ""}` };
}

/** The page text in reading layout. */
export function pdfText(bytes: Uint8Array): string {
  return execFileSync("pdftotext", ["-layout", writeTemp(bytes, "pdf"), "-"], { encoding: "utf8" });
}

/** The text of all pages in the order the content streams draw it. */
export function pdfDrawnText(bytes: Uint8Array): string {
  return execFileSync("pdftotext", ["-raw", writeTemp(bytes, "pdf"), "-"], { encoding: "utf8" });
}

/** A text as the text layer holds it: composed, without invisible characters and white space. */
export function printedForm(text: string): string {
  return text.normalize("NFC").replace(/\p{Default_Ignorable_Code_Point}|\s/gu, "");
}

export interface PdfWord {
  text: string;
  /** Bounding box in PDF points, origin bottom left. */
  left: number;
  right: number;
  bottom: number;
  top: number;
}

function decodeEntities(text: string): string {
  return text
    .replace(/&lt;/g, "<")
    .replace(/&gt;/g, ">")
    .replace(/&quot;/g, '"')
    .replace(/&#39;/g, "'")
    .replace(/&amp;/g, "&");
}

/** Every word of every page with its box, page by page, from pdftotext -bbox. */
export function pdfPageWords(bytes: Uint8Array): PdfWord[][] {
  const html = execFileSync("pdftotext", ["-bbox", writeTemp(bytes, "pdf"), "-"], { encoding: "utf8" });
  return html
    .split("<page ")
    .slice(1)
    .map((page) => {
      const height = Number(/^width="[\d.]+" height="([\d.]+)"/.exec(page)?.[1] ?? 842);
      const words: PdfWord[] = [];
      for (const match of page.matchAll(
        /<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g,
      )) {
        words.push({
          text: decodeEntities(match[5]),
          left: Number(match[1]),
          right: Number(match[3]),
          top: height - Number(match[2]),
          bottom: height - Number(match[4]),
        });
      }
      return words;
    });
}

/** Every word of page 1 with its box. */
export function pdfWords(bytes: Uint8Array): PdfWord[] {
  return pdfPageWords(bytes)[0] ?? [];
}

/** The file rewritten with uncompressed streams, as text. */
export function uncompressedPdf(bytes: Uint8Array): string {
  const output = writeTemp(new Uint8Array(), "pdf");
  execFileSync("qpdf", ["--qdf", "--object-streams=disable", writeTemp(bytes, "pdf"), output]);
  return readFileSync(output, "latin1");
}

function crc32(bytes: Uint8Array): number {
  let crc = 0xffffffff;
  for (const byte of bytes) {
    crc ^= byte;
    for (let bit = 0; bit < 8; bit += 1) crc = crc & 1 ? (crc >>> 1) ^ 0xedb88320 : crc >>> 1;
  }
  return (crc ^ 0xffffffff) >>> 0;
}

function pngChunk(type: string, data: Uint8Array): Buffer {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, "ascii"), Buffer.from(data)]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}

/** A single-colour RGB PNG of the given size. */
export function solidPng(width: number, height: number): Uint8Array {
  return pngImage({ width, height });
}

export interface PngShape {
  width: number;
  height: number;
  /** Bits per sample: 1, 2, 4, 8 or 16; 8 unless given. */
  depth?: number;
  /** 0 grey, 2 RGB (default), 3 palette, 4 grey with alpha, 6 RGBA. */
  colourType?: number;
  interlaced?: boolean;
}

const pngSampleCount: Readonly<Record<number, number>> = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 };

/** A one-colour PNG of any shape; a palette image gets a three-colour palette with transparency. */
export function pngImage({ width, height, depth = 8, colourType = 2, interlaced = false }: PngShape): Uint8Array {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = depth;
  header[9] = colourType;
  header[12] = interlaced ? 1 : 0;
  const rows = (columns: number, count: number) => {
    if (columns <= 0 || count <= 0) return Buffer.alloc(0);
    const row = Buffer.alloc(1 + Math.ceil((columns * pngSampleCount[colourType] * depth) / 8), 0x40);
    row[0] = 0;
    return Buffer.concat(Array.from({ length: count }, () => row));
  };
  const passes = [
    [0, 0, 8, 8],
    [4, 0, 8, 8],
    [0, 4, 4, 8],
    [2, 0, 4, 4],
    [0, 2, 2, 4],
    [1, 0, 2, 2],
    [0, 1, 1, 2],
  ];
  const pixels = interlaced
    ? Buffer.concat(passes.map(([x, y, dx, dy]) => rows(Math.ceil((width - x) / dx), Math.ceil((height - y) / dy))))
    : rows(width, height);
  const palette =
    colourType === 3
      ? [
          pngChunk("PLTE", Buffer.from([200, 40, 40, 40, 200, 40, 40, 40, 200])),
          pngChunk("tRNS", Buffer.from([0, 128])),
        ]
      : [];
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    pngChunk("IHDR", header),
    ...palette,
    pngChunk("IDAT", deflateSync(pixels)),
    pngChunk("IEND", new Uint8Array()),
  ]);
}

export interface PdfRectangle {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** The rectangles of page 1: "re" operators and pdf-lib's translated four-corner paths. */
export function pdfRectangles(bytes: Uint8Array): PdfRectangle[] {
  return pdfPageRectangles(bytes)[0] ?? [];
}

/** The rectangles each page draws, page by page. */
export function pdfPageRectangles(bytes: Uint8Array): PdfRectangle[][] {
  const file = uncompressedPdf(bytes);
  const pages = file.split(/%% Contents for page \d+\n/).slice(1);
  return (pages.length > 0 ? pages : [file]).map(rectanglesIn);
}

function rectanglesIn(content: string): PdfRectangle[] {
  const rectangles: PdfRectangle[] = [];
  const number = "(-?[\\d.]+)";
  for (const match of content.matchAll(new RegExp(`${number} ${number} ${number} ${number} re\\n`, "g"))) {
    rectangles.push({ x: Number(match[1]), y: Number(match[2]), width: Number(match[3]), height: Number(match[4]) });
  }
  const path = new RegExp(
    `1 0 0 1 ${number} ${number} cm\\n(?:1 0 0 1 0 0 cm\\n)*0 0 m\\n0 ${number} l\\n${number} -?[\\d.]+ l\\n`,
    "g",
  );
  for (const match of content.matchAll(path)) {
    rectangles.push({ x: Number(match[1]), y: Number(match[2]), width: Number(match[4]), height: Number(match[3]) });
  }
  return rectangles;
}

/** Every word lies inside the rectangle; the other rectangle lies wholly below the words. */
export function rowsInsideAndAbove(words: readonly PdfWord[], frame: PdfRectangle, below: PdfRectangle): string[] {
  const faults: string[] = [];
  for (const word of words) {
    const inside =
      word.bottom >= frame.y &&
      word.top <= frame.y + frame.height &&
      word.left >= frame.x &&
      word.right <= frame.x + frame.width;
    if (!inside) faults.push(`${word.text} outside the frame`);
    if (word.bottom <= below.y + below.height && word.right >= below.x && word.left <= below.x + below.width) {
      faults.push(`${word.text} over the totals box`);
    }
  }
  return faults;
}

/**
 * Words of one page that overlap another word (boxes shrunk by a point against font
 * ascenders and descenders) or leave the page's margins (x 53 to `right`, y 80 to 812).
 */
export function misplacedWords(words: readonly PdfWord[], right = 542): string[] {
  const faults: string[] = [];
  const inset = 1;
  words.forEach((word, index) => {
    if (word.left < 53 || word.right > right || word.bottom < 80 || word.top > 812)
      faults.push(`${word.text} off the page`);
    for (const other of words.slice(index + 1)) {
      const apart =
        word.right - inset <= other.left + inset ||
        other.right - inset <= word.left + inset ||
        word.top - inset <= other.bottom + inset ||
        other.top - inset <= word.bottom + inset;
      if (!apart) faults.push(`${word.text} over ${other.text}`);
    }
  });
  return faults;
}

// Letters of the languages a business in Germany or Austria writes to, figures and marks,
// combining accents that compose (e + U+0301) and invisible ones (soft hyphen, zero-width
// space). No full stop: a cut text ends in "...", which the checks look for.
const typedUnits = [
  ..."abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789",
  ..."äöüÄÖÜßéèàçñøåæÆØÅłŁśŚźżŻąęćńóřŘšŠžŽčČďťňůěğıİşŞĞțșȚȘőűŐŰ",
  ..."-/&()+,:;@'\"#€§°–„“*!?%=_",
  "e\u0301",
  "a\u0308",
  "\u00ad",
  "\u200b",
];
const typedSeparators = [" ", " ", " ", "  ", "\t", "\u00a0", "\n", " \u200b"];

/**
 * Characters the standard PDF faces lack (Greek, Cyrillic, emoji, the capital sharp s, a tilde
 * over q), each with what the page shows of it and the character left out.
 */
export const foreignCharacters: ReadonlyArray<{ unit: string; shown: string; missing: string }> = [
  ...["Ω", "λ", "Ж", "я", "😀", "ẞ", "№"].map((unit) => ({ unit, shown: "", missing: unit })),
  { unit: "q\u0303", shown: "q", missing: "\u0303" },
];
export const foreignUnits = foreignCharacters.map((character) => character.unit);

/** A word of up to the given length, as a user types or pastes it, with the extra units now and then. */
export function typedWord(maxLength = 14, extra: readonly string[] = []): fc.Arbitrary<string> {
  const unit =
    extra.length > 0
      ? fc.oneof(
          { weight: 30, arbitrary: fc.constantFrom(...typedUnits) },
          { weight: 1, arbitrary: fc.constantFrom(...extra) },
        )
      : fc.constantFrom(...typedUnits);
  return fc.array(unit, { minLength: 1, maxLength }).map((units) => units.join(""));
}

/** A text of words with blanks, tabs, line breaks and no-break spaces between them; now and then one long word. */
export function typedText(maxWords: number, longWord = 60, extra: readonly string[] = []): fc.Arbitrary<string> {
  const word = fc.oneof(
    { weight: 9, arbitrary: typedWord(14, extra) },
    { weight: 1, arbitrary: typedWord(longWord, extra) },
  );
  return fc
    .array(fc.tuple(word, fc.constantFrom(...typedSeparators)), { minLength: 1, maxLength: maxWords })
    .map((pairs) => pairs.map(([text, separator]) => text + separator).join(""));
}
