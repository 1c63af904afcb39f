import { mkdtempSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { build } from "vite";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { ocrAssetsPlugin } from "../../web/extraction/ocr-assets-plugin";
import { imagePdf, loadNodeCanvas, renderFirstPage, textPdf } from "../../web/extraction/test-pdfs";
import { repoRoot, startPageHarness, type PageHarness } from "./browser";

// The document text reader in chromium, built the way the app is built: the PDF renderer and its
// worker, the OCR worker, engine core and German/English language data all come from the build.
// Any request that leaves the page's own origin fails the test.

const harnessScript = `
import { readDocumentText } from ${JSON.stringify(join(repoRoot, "web/extraction/document-text.ts"))};
async function photo() {
  const canvas = document.createElement("canvas");
  canvas.width = 900;
  canvas.height = 260;
  const context = canvas.getContext("2d");
  context.fillStyle = "#fff";
  context.fillRect(0, 0, 900, 260);
  context.fillStyle = "#000";
  context.font = "40px sans-serif";
  context.fillText("Bäckerei Müller GmbH", 30, 90);
  context.fillText("Summe 12,50 EUR", 30, 180);
  return new Promise((resolve) => canvas.toBlob(resolve, "image/png"));
}
async function fetched(name) {
  return new File([await (await fetch("/" + name)).arrayBuffer()], name, { type: "application/pdf" });
}
window.readAll = async () => ({
  photo: await readDocumentText(new File([await photo()], "beleg.png", { type: "image/png" })),
  text: await readDocumentText(await fetched("text.pdf")),
  scan: await readDocumentText(await fetched("scan.pdf")),
});
`;

describe("document text in the browser", () => {
  let dir = "";
  let harness: PageHarness | undefined;

  beforeAll(async () => {
    dir = mkdtempSync(join(tmpdir(), "zantor-doctext-"));
    symlinkSync(join(repoRoot, "node_modules"), join(dir, "node_modules"));
    writeFileSync(
      join(dir, "index.html"),
      '<!doctype html><html><body><script type="module" src="./main.js"></script></body></html>',
    );
    writeFileSync(join(dir, "main.js"), harnessScript);
    await build({
      configFile: false,
      root: dir,
      logLevel: "error",
      plugins: [ocrAssetsPlugin()],
      build: { outDir: join(dir, "dist"), emptyOutDir: true, target: "es2022" },
    });
    writeFileSync(
      join(dir, "dist", "text.pdf"),
      await textPdf([["Kontoauszug März 2026", "12.03.2026 Miete Büro -850,00"]]),
    );
    const canvas = await loadNodeCanvas();
    if (canvas) {
      const page = await renderFirstPage(canvas, await textPdf([["Rechnung 4711 Bäckerei Müller", "Summe 12,50 EUR"]]));
      writeFileSync(join(dir, "dist", "scan.pdf"), await imagePdf([page]));
    }
    harness = await startPageHarness(join(dir, "dist"));
  });

  afterAll(async () => {
    await harness?.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  it("reads a photo, a text PDF and a scanned PDF with nothing fetched from elsewhere", async () => {
    const origin = harness!.baseUrl;
    const { context, page } = await harness!.openPage();
    const foreign: string[] = [];
    await context.route("**/*", (route) => {
      const url = route.request().url();
      if (url.startsWith(`${origin}/`) || url.startsWith("blob:") || url.startsWith("data:")) return route.continue();
      foreign.push(url);
      return route.abort();
    });
    const requested: string[] = [];
    page.on("request", (request) => requested.push(request.url().replace(origin, "")));
    await page.goto(`${origin}/`);
    await page.waitForFunction(() => typeof (window as unknown as { readAll?: unknown }).readAll === "function");
    const result = await page.evaluate(() =>
      (window as unknown as { readAll(): Promise<Record<string, { text: string; warnings: string[] }>> }).readAll(),
    );

    expect(result.photo).toEqual({ text: "Bäckerei Müller GmbH\nSumme 12,50 EUR", warnings: [] });
    expect(result.text).toEqual({
      text: "--- Seite 1 ---\nKontoauszug März 2026\n12.03.2026 Miete Büro -850,00",
      warnings: [],
    });
    if (await loadNodeCanvas()) {
      expect(result.scan.text).toContain("Bäckerei Müller");
      expect(result.scan.text).toContain("Summe 12,50 EUR");
    }
    expect(foreign).toEqual([]);
    expect(requested).toEqual(
      expect.arrayContaining(["/ocr/worker.min.js", "/ocr/lang/deu.traineddata.gz", "/ocr/lang/eng.traineddata.gz"]),
    );
  });
});
