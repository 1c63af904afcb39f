import { PDFDocument, StandardFonts } from "pdf-lib";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startPageHarness, storedDocument, type PageHarness } from "./browser";
import { openWorkspacePage, workspaceDocument } from "./workspace-fixtures";

// A PDF statement in the browser version, where no extraction provider answers.

let harness: PageHarness;

beforeAll(async () => {
  harness = await startPageHarness(process.env.ZANTOR_PAGE_WEB_DIR);
});

afterAll(async () => {
  await harness?.close();
});

async function twoPageStatement(): Promise<Buffer> {
  const document = await PDFDocument.create();
  const font = await document.embedFont(StandardFonts.Helvetica);
  for (const lines of [
    ["Kontoauszug 3/2026", "Buchung  Vorgang  Soll EUR  Haben EUR", "02.03.2026 Lastschrift Stadtwerke 80,00 S"],
    ["Blatt 2", "12.03.2026 Gutschrift Kunde Nord GmbH RE-2026-042 595,00 H", "Kontostand am 31.03.2026 1.715,00 H"],
  ]) {
    const page = document.addPage([595, 842]);
    lines.forEach((line, index) => page.drawText(line, { x: 40, y: 780 - index * 16, size: 10, font }));
  }
  return Buffer.from(await document.save());
}

describe("a PDF statement in the browser version without a provider", () => {
  it("ends within the job's time with a German sentence and keeps the month as it was", async () => {
    const page = await openWorkspacePage(harness, workspaceDocument(), "/kontoauszuege");
    await page
      .locator("[data-statement-upload]")
      .setInputFiles({ name: "auszug.pdf", mimeType: "application/pdf", buffer: await twoPageStatement() });
    const jobCard = page.locator("[data-statement-job-card]");
    // Sized for a loaded two-core machine, well inside the provider's own time-outs.
    await expect
      .poll(() => jobCard.getAttribute("data-statement-job-card"), { timeout: 120_000, interval: 500 })
      .toBe("failed");
    expect(await page.locator("[data-statement-status]").textContent()).toBe(
      "KI-Kontoauszugsauslesung konnte nicht abgeschlossen werden. Bitte Provider/Internet prüfen und den Kontoauszug erneut importieren.",
    );
    expect(((await storedDocument(page)) as { bankTransactions: unknown[] }).bankTransactions).toEqual([]);
  }, 180_000);
});
