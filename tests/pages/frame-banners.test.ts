import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { build } from "vite";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { repoRoot, startPageHarness, type PageHarness } from "./browser";

// The job banners, built alone into a small page whose slots the test fills.

let harness: PageHarness;
let outDir: string;
let page: Page;

beforeAll(async () => {
  outDir = await mkdtemp(join(tmpdir(), "zantor-banners-"));
  await build({
    configFile: join(repoRoot, "vite.config.ts"),
    logLevel: "warn",
    publicDir: false,
    build: {
      outDir,
      emptyOutDir: true,
      rollupOptions: { input: join(repoRoot, "tests/pages/fixtures/job-banners.html") },
    },
  });
  harness = await startPageHarness(outDir);
  ({ page } = await harness.openPage());
  await page.goto(`${harness.baseUrl}/tests/pages/fixtures/job-banners.html`);
  await page.waitForFunction(() => "__jobSlots" in window);
});

afterAll(async () => {
  await harness?.close();
  if (outDir) await rm(outDir, { recursive: true, force: true });
});

type SlotName = "statementImport" | "receiptUpload" | "receiptMatch" | "paymentMatch";

function setJob(slot: SlotName, job: Record<string, unknown> | null) {
  return page.evaluate(
    ([name, value]) => {
      const slots = (window as unknown as { __jobSlots: Record<string, { set(job: unknown): void }> }).__jobSlots;
      slots[name as string].set(value);
    },
    [slot, job] as const,
  );
}

const base = { acceptedAt: "2026-01-01T10:00:00.000Z", message: "" };

describe("job banners", () => {
  it("a failed banner is an alert with its close button, which empties the slot", async () => {
    await setJob("statementImport", {
      ...base,
      id: "statement-import-1",
      status: "failed",
      fileName: "auszug-januar.pdf",
      message: "Keine buchbaren Positionen gefunden.",
    });
    const banner = page.getByRole("alert");
    await banner.getByText("Kontoauszug nicht importiert").waitFor();
    expect(await banner.getByText("auszug-januar.pdf").count()).toBe(1);
    expect(await banner.getByText("Keine buchbaren Positionen gefunden.").count()).toBe(1);
    const close = banner.getByRole("button", { name: "Importmeldung schließen" });
    expect(await close.textContent()).toBe("OK");
    await close.click();
    await expect.poll(() => page.getByRole("alert").count()).toBe(0);
  });

  it("a running banner is a status without a close button", async () => {
    await setJob("receiptMatch", {
      ...base,
      id: "receipt-match-1",
      status: "running",
      message: "Belege werden mit Kontoauszügen abgeglichen.",
      step: "Abgleich läuft.",
    });
    const banner = page.getByRole("status");
    await banner.getByText("Belege werden zugeordnet").waitFor();
    expect(await banner.getByText("Abgleich läuft.").count()).toBe(1);
    await expect.poll(() => banner.getByRole("button").count()).toBe(0);
    await setJob("receiptMatch", null);
  });

  it("shows the badges only where their counters say so, in the fixed order of the four kinds", async () => {
    await setJob("paymentMatch", {
      ...base,
      id: "payment-match-1",
      status: "done",
      message: "2 Zahlungen zugeordnet.",
      matchCount: 2,
      fileName: "zahlungen.csv",
    });
    await setJob("receiptUpload", {
      ...base,
      id: "receipt-inbox-upload-1",
      status: "done",
      message: "Fertig.",
      savedCount: 3,
      totalCount: 3,
      warningCount: 0,
    });
    await setJob("receiptMatch", { ...base, id: "receipt-match-2", status: "accepted", message: "Start." });
    await setJob("statementImport", {
      ...base,
      id: "statement-import-2",
      status: "running",
      message: "Liest.",
      fileName: "a.pdf",
    });
    const order = await page
      .locator("[data-job-banner]")
      .evaluateAll((nodes) => nodes.map((node) => node.getAttribute("data-job-banner")));
    expect(order).toEqual(["statement-import", "receipt-upload", "receipt-match", "payment-match"]);
    const upload = page.locator('[data-job-banner="receipt-upload"]');
    expect(await upload.getByText("3 / 3 Belege").count()).toBe(1);
    await expect.poll(() => upload.getByText(/Hinweis/).count()).toBe(0);
    expect(
      await page
        .locator('[data-job-banner="statement-import"]')
        .getByText(/Buchungen/)
        .count(),
    ).toBe(0);
    expect(await page.locator('[data-job-banner="payment-match"]').getByText("2 Treffer").count()).toBe(1);
  });

  it("another business ends the finished banners and keeps a running one", async () => {
    await setJob("statementImport", null);
    await setJob("receiptUpload", { ...base, id: "receipt-upload-3", status: "failed", message: "Abgebrochen." });
    await setJob("paymentMatch", { ...base, id: "payment-match-3", status: "done", message: "1 Zahlung zugeordnet." });
    await setJob("receiptMatch", { ...base, id: "receipt-match-3", status: "running", message: "Abgleich." });
    await page.evaluate(() => (window as unknown as { __showBusiness(id: string): void }).__showBusiness("b-2"));
    await expect
      .poll(() =>
        page
          .locator("[data-job-banner]")
          .evaluateAll((nodes) => nodes.map((node) => node.getAttribute("data-job-banner"))),
      )
      .toEqual(["receipt-match"]);
  });
});
