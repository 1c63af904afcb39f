import { deflateSync } from "node:zlib";
import { copyFileSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it, vi } from "vitest";
import {
  documentTextWarnings,
  pageTextFromItems,
  pdfSkippedWarning,
  readDocumentText,
  scanPdfTextOperators,
  type DocumentTextEnvironment,
} from "./document-text";
import { createOcrEngine, type OcrEngine } from "./ocr";
import { imagePdf, loadNodeCanvas, nodePdfRenderer, nodeSurface, renderFirstPage, textPdf } from "./test-pdfs";

// Drawing in Node needs the renderer's optional canvas package; without it these tests are skipped.
const nodeCanvas = await loadNodeCanvas();

const pdfFile = (bytes: Uint8Array | string, name = "auszug.pdf") =>
  new File([typeof bytes === "string" ? bytes : bytes.slice()], name, { type: "application/pdf" });

const noRenderer = async () => {
  throw new Error("kein Renderer");
};

function fakeOcr(texts: string[] | (() => never)): OcrEngine & { calls: number } {
  const engine = {
    calls: 0,
    async recognize() {
      engine.calls += 1;
      if (typeof texts === "function") return texts();
      return texts[engine.calls - 1] ?? "";
    },
    async terminate() {},
  };
  return engine;
}

const offline: Partial<DocumentTextEnvironment> = {
  isDesktop: () => false,
  textDetector: () => undefined,
  hasPageContext: () => false,
};

describe("choice of reader", () => {
  it("returns text files unchanged, by type or by name in any case", async () => {
    const raw = "Datum;Text  ;Betrag\r\n01.02.2026;Miete   Februar;-500,00";
    expect(await readDocumentText(new File([raw], "UMSAETZE.CSV", { type: "" }))).toEqual({ text: raw, warnings: [] });
    expect((await readDocumentText(new File(["a  b"], "notiz", { type: "text/plain" }))).text).toBe("a  b");
  });

  it("reads a Windows export that is no valid UTF-8 without losing its umlauts", async () => {
    const bytes = new Uint8Array([0x4d, 0xfc, 0x6c, 0x6c, 0x65, 0x72, 0x20, 0x80]); // "Müller €" in Windows-1252
    expect((await readDocumentText(new File([bytes], "bank.csv"))).text).toBe("Müller €");
  });

  it("does not support other files, and chooses the image reader by type only", async () => {
    const unsupported = { text: "", warnings: [documentTextWarnings.unsupportedType] };
    expect(await readDocumentText(new File(["x"], "foto.png", { type: "" }), {}, offline)).toEqual(unsupported);
    expect(
      await readDocumentText(new File(["x"], "tabelle.xlsx", { type: "application/vnd.ms-excel" }), {}, offline),
    ).toEqual(unsupported);
  });
});

describe("PDF text", () => {
  it("takes the cleaned native text in the desktop, its columns kept, without loading the renderer", async () => {
    const commands: string[] = [];
    const result = await readDocumentText(
      pdfFile("%PDF-1.4"),
      {},
      {
        ...offline,
        isDesktop: () => true,
        callCommand: async (command, args) => {
          commands.push(command);
          expect(args.bytes).toBeInstanceOf(Uint8Array);
          expect([...(args.bytes as Uint8Array)]).toEqual([...new TextEncoder().encode("%PDF-1.4")]);
          return { text: "\n    Konto   1  \r\n\n\n\nSaldo\t  9,00 S  \n", warnings: [] };
        },
        loadPdfRenderer: async () => {
          throw new Error("must not load");
        },
      },
    );
    expect(commands).toEqual(["extract_pdf_text"]);
    expect(result).toEqual({ text: "    Konto   1\n\nSaldo   9,00 S", warnings: [] });
  });

  it("falls back to the page's text layer with a warning when the native command fails", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const pdf = await textPdf([["Rechnung 4711", "Summe 12,50 EUR"], [], ["Seite drei"]]);
    const result = await readDocumentText(
      pdfFile(pdf),
      {},
      {
        ...offline,
        isDesktop: () => true,
        callCommand: async () => {
          throw new Error("PDF-Text konnte lokal nicht gelesen werden: kaputt");
        },
        loadPdfRenderer: nodePdfRenderer,
      },
    );
    expect(result.text).toBe("--- Seite 1 ---\nRechnung 4711\nSumme 12,50 EUR\n--- Seite 3 ---\nSeite drei");
    expect(result.warnings).toEqual([documentTextWarnings.nativeNotStarted]);
    vi.restoreAllMocks();
  });

  it("skips a PDF whose native reading takes too long, naming it, and tries no other reader", async () => {
    const noRenderer = async () => {
      throw new Error("must not load");
    };
    const pending = readDocumentText(
      pdfFile("%PDF-1.4", "auszug-märz.pdf"),
      {},
      {
        ...offline,
        isDesktop: () => true,
        callCommand: () => new Promise(() => undefined),
        loadPdfRenderer: noRenderer,
        nativeTimeoutMs: 5,
      },
    );
    const refused = readDocumentText(
      pdfFile("%PDF-1.4", "beleg.pdf"),
      {},
      {
        ...offline,
        isDesktop: () => true,
        callCommand: async () => {
          throw "PDF-Text konnte lokal nicht gelesen werden: Das Lesen des PDF dauerte länger als 20 s und wurde abgebrochen.";
        },
        loadPdfRenderer: noRenderer,
      },
    );
    expect(await pending).toEqual({ text: "", warnings: [pdfSkippedWarning("auszug-märz.pdf")] });
    expect(await refused).toEqual({ text: "", warnings: [pdfSkippedWarning("beleg.pdf")] });
    expect(pdfSkippedWarning("beleg.pdf")).toBe("„beleg.pdf“ wurde übersprungen: Das Lesen des PDF dauerte zu lange.");
  });

  it("passes the native warnings on when the native text is empty", async () => {
    const pdf = await textPdf([["Kontoauszug Februar"]]);
    const result = await readDocumentText(
      pdfFile(pdf),
      {},
      {
        ...offline,
        isDesktop: () => true,
        callCommand: async () => ({ text: "", warnings: ["PDF enthaelt keine lesbare Textschicht."] }),
        loadPdfRenderer: nodePdfRenderer,
      },
    );
    expect(result).toEqual({
      text: "--- Seite 1 ---\nKontoauszug Februar",
      warnings: ["PDF enthaelt keine lesbare Textschicht."],
    });
  });

  it("groups text items into rows by baseline", () => {
    const item = (str: string, x: number, y: number) => ({ str, transform: [1, 0, 0, 1, x, y], hasEOL: false });
    expect(pageTextFromItems([item("Betrag", 200, 700), item("Miete", 10, 701.5)])).toBe("Miete Betrag");
    expect(pageTextFromItems([item("unten", 10, 700), item("oben", 50, 702.5)])).toBe("oben\nunten");
    expect(
      pageTextFromItems([
        { str: "Zeile", hasEOL: false },
        { str: " eins ", hasEOL: true },
        { str: "  ", hasEOL: true },
        { str: "Zeile zwei", hasEOL: false },
      ]),
    ).toBe("Zeile eins\nZeile zwei");
    expect(pageTextFromItems([{ str: "  " }, { type: "beginMarkedContent" }])).toBe("");
  });

  it("scans literal and hex strings: single letters dropped, escapes decoded, literals first", () => {
    expect(scanPdfTextOperators("(A) Tj <4869> Tj (ab) Tj (Kl\\(ammer\\) \\101\\\\) '")).toBe("ab\nKl(ammer) A\\\nHi");
    expect(scanPdfTextOperators("<48> Tj (x)")).toBe("");
  });

  it("scans raw content streams when no text layer can be read", async () => {
    const compressed = deflateSync(Buffer.from("BT /F1 12 Tf (Miete Februar) Tj ET"));
    const pdf = new Uint8Array([
      ...new TextEncoder().encode("%PDF-1.4\n1 0 obj << /Length 9 /Filter /FlateDecode >>\nstream\n"),
      ...compressed,
      ...new TextEncoder().encode(
        "\nendstream\nendobj\n2 0 obj << /Filter /FlateDecode >>\nstream\nBT (Kein zlib) Tj ET\nendstream\n",
      ),
    ]);
    const result = await readDocumentText(pdfFile(pdf), {}, { ...offline, loadPdfRenderer: noRenderer });
    expect(result).toEqual({ text: "Miete Februar\nKein zlib", warnings: [documentTextWarnings.inflateFailed] });
  });

  it("scans the whole file's text objects when no stream gives text", async () => {
    const pdf = "%PDF-1.4\n1 0 obj << /Producer (Textprogramm) >> endobj\nBT (Hallo Welt) Tj ET\n%%EOF";
    const result = await readDocumentText(
      pdfFile(pdf),
      { ocrScannedPdf: false },
      { ...offline, loadPdfRenderer: noRenderer },
    );
    expect(result).toEqual({ text: "Hallo Welt", warnings: [] });
  });
});

describe.skipIf(!nodeCanvas)("scanned PDFs", () => {
  it("gives the scan warning without OCR, never metadata or image bytes as text", async () => {
    const canvas = nodeCanvas!;
    const scan = await imagePdf([await renderFirstPage(canvas, await textPdf([["Kontoauszug"]]))]);
    for (const loadPdfRenderer of [nodePdfRenderer, noRenderer]) {
      const result = await readDocumentText(pdfFile(scan), { ocrScannedPdf: false }, { ...offline, loadPdfRenderer });
      expect(result).toEqual({ text: "", warnings: [documentTextWarnings.noPdfText] });
    }
  });

  it("reads at most three pages by OCR, prefixing page warnings", async () => {
    const canvas = nodeCanvas!;
    const page = await renderFirstPage(canvas, await textPdf([["Seite"]]), 1);
    const scan = await imagePdf([page, page, page, page]);
    const engine = fakeOcr(["Erste  Seite", "", "Dritte Seite"]);
    const result = await readDocumentText(
      pdfFile(scan),
      {},
      {
        ...offline,
        hasPageContext: () => true,
        createSurface: nodeSurface(canvas),
        loadPdfRenderer: nodePdfRenderer,
        ocrEngine: async () => engine,
      },
    );
    expect(engine.calls).toBe(3);
    expect(result).toEqual({
      text: "Erste Seite\nDritte Seite",
      warnings: [documentTextWarnings.noPdfText, `Seite 2: ${documentTextWarnings.photoWithoutText}`],
    });
  });

  it("reports pages without drawing context, a missing page context and a failed renderer", async () => {
    const canvas = nodeCanvas!;
    const scan = await imagePdf([await renderFirstPage(canvas, await textPdf([["x"]]), 1)]);
    const withoutContext = await readDocumentText(
      pdfFile(scan),
      {},
      {
        ...offline,
        hasPageContext: () => true,
        createSurface: () => ({ canvas: null, context: null, toPng: async () => new Blob() }),
        loadPdfRenderer: nodePdfRenderer,
      },
    );
    expect(withoutContext.warnings).toEqual([
      documentTextWarnings.noPdfText,
      "PDF-Seite 1 konnte nicht gerendert werden.",
      documentTextWarnings.scanWithoutText,
    ]);
    const noPage = await readDocumentText(pdfFile(scan), {}, { ...offline, loadPdfRenderer: nodePdfRenderer });
    expect(noPage.warnings).toEqual([documentTextWarnings.noPdfText, documentTextWarnings.noPageContext]);
    const failed = await readDocumentText(
      pdfFile(scan),
      {},
      { ...offline, hasPageContext: () => true, loadPdfRenderer: noRenderer },
    );
    expect(failed).toEqual({
      text: "",
      warnings: [documentTextWarnings.noPdfText, documentTextWarnings.scanOcrFailed],
    });
  });
});

describe("photos", () => {
  const photo = new File([new Uint8Array([137, 80, 78, 71])], "beleg.png", { type: "image/png" });

  it("takes the text detector's text when it finds some", async () => {
    const result = await readDocumentText(
      photo,
      {},
      {
        ...offline,
        textDetector: () => ({
          decode: async () => ({}),
          detector: { detect: async () => [{ rawValue: "Bäckerei  Müller" }, { rawValue: "Summe 3,20" }] },
        }),
        ocrEngine: async () => {
          throw new Error("must not start");
        },
      },
    );
    expect(result).toEqual({ text: "Bäckerei Müller\nSumme 3,20", warnings: [] });
  });

  it.each([
    { name: "finds nothing", detect: async () => [], note: documentTextWarnings.detectorEmpty },
    {
      name: "fails",
      detect: async () => {
        throw new Error("kaputt");
      },
      note: documentTextWarnings.detectorFailed,
    },
  ])("falls back to OCR when the detector $name", async ({ detect, note }) => {
    const env = { ...offline, textDetector: () => ({ decode: async () => ({}), detector: { detect } }) };
    expect(await readDocumentText(photo, {}, { ...env, ocrEngine: async () => fakeOcr(["  Summe 9,99 "]) })).toEqual({
      text: "Summe 9,99",
      warnings: [note],
    });
    expect(await readDocumentText(photo, {}, { ...env, ocrEngine: async () => fakeOcr([""]) })).toEqual({
      text: "",
      warnings: [note, documentTextWarnings.photoWithoutText],
    });
  });

  it("asks for manual entry when the OCR engine cannot start", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const result = await readDocumentText(
      photo,
      {},
      {
        ...offline,
        ocrEngine: async () =>
          fakeOcr(() => {
            throw new Error("Worker fehlt");
          }),
      },
    );
    expect(result).toEqual({ text: "", warnings: [documentTextWarnings.photoOcrFailed] });
    vi.restoreAllMocks();
  });
});

describe.skipIf(!nodeCanvas)("OCR engine with the shipped language data", () => {
  const langDir = mkdtempSync(join(tmpdir(), "zantor-ocr-"));
  for (const lang of ["deu", "eng"]) {
    copyFileSync(
      join(process.cwd(), "node_modules", "@tesseract.js-data", lang, "4.0.0_best_int", `${lang}.traineddata.gz`),
      join(langDir, `${lang}.traineddata.gz`),
    );
  }
  const engine = createOcrEngine({ langPath: langDir });
  afterAll(async () => {
    await engine.terminate();
    rmSync(langDir, { recursive: true, force: true });
  });

  it("reads German text from a scanned PDF page", async () => {
    const canvas = nodeCanvas!;
    const page = await renderFirstPage(canvas, await textPdf([["Bäckerei Müller GmbH", "Summe 12,50 EUR"]]));
    const result = await readDocumentText(
      pdfFile(await imagePdf([page])),
      {},
      {
        ...offline,
        hasPageContext: () => true,
        createSurface: nodeSurface(canvas),
        loadPdfRenderer: nodePdfRenderer,
        ocrEngine: async () => engine,
      },
    );
    expect(result.text).toContain("Bäckerei Müller GmbH");
    expect(result.text).toContain("Summe 12,50 EUR");
    expect(result.warnings).toEqual([documentTextWarnings.noPdfText]);
  });
});
