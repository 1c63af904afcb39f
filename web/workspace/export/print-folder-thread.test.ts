import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { PDFDocument, StandardFonts } from "pdf-lib";
import { afterAll, afterEach, describe, expect, it, vi } from "vitest";
import type { Invoice } from "../../invoicing/records";
import type { LocalVaultFile } from "../../store/types";
import { workspaceScope } from "../shared/scope";
import { allocation, booking, period, receipt, sale, workspaceDocument } from "../shared/test-fixtures";
import { buildPrintFolder, pagePrintFolderServices } from "./print-folder";
import type { PrintFolderInput } from "./print-folder-plan";
import { buildPrintFolderOffWindow, folderInputForWorker } from "./print-folder-thread";

/** The PDFs the checks below hand to poppler and qpdf, removed after the file's tests. */
const workFolder = mkdtempSync(join(tmpdir(), "zantor-druckmappe-worker-"));
afterAll(() => rmSync(workFolder, { recursive: true, force: true }));

// The worker runs in-process: a fake Worker hands each message, copied as postMessage copies it,
// to the worker module's own handler, and its answers back.
class FakeWorker {
  static loads = true;
  /** The kinds of the messages each way, page to worker and back. */
  static kinds: string[] = [];
  static scope: { onmessage: ((event: { data: unknown }) => void) | null; postMessage: (data: unknown) => void };
  onmessage: ((event: { data: unknown }) => void) | null = null;
  onerror: ((event: { preventDefault(): void }) => void) | null = null;
  onmessageerror: (() => void) | null = null;
  terminated = false;
  constructor() {
    FakeWorker.scope.postMessage = (data) => {
      FakeWorker.kinds.push(`worker:${(data as { kind: string }).kind}`);
      setTimeout(() => !this.terminated && this.onmessage?.({ data: structuredClone(data) }));
    };
    if (!FakeWorker.loads) setTimeout(() => this.onerror?.({ preventDefault() {} }));
  }
  postMessage(data: unknown) {
    FakeWorker.kinds.push(`page:${(data as { kind: string }).kind}`);
    const copy = structuredClone(data);
    setTimeout(() => FakeWorker.loads && !this.terminated && FakeWorker.scope.onmessage?.({ data: copy }));
  }
  terminate() {
    this.terminated = true;
  }
}

async function withFakeWorker(loads: boolean) {
  FakeWorker.loads = loads;
  FakeWorker.kinds = [];
  FakeWorker.scope = { onmessage: null, postMessage: () => {} };
  vi.stubGlobal("self", FakeWorker.scope);
  vi.stubGlobal("Worker", FakeWorker);
  vi.resetModules();
  await import("./print-folder-worker");
}

afterEach(() => {
  vi.unstubAllGlobals();
});

function dataUrl(type: string, bytes: Uint8Array): string {
  return `data:${type};base64,${Buffer.from(bytes).toString("base64")}`;
}

function stored(id: string, fileName: string, mimeType: string, url: string): LocalVaultFile {
  return { id, kind: "receipt", fileName, mimeType, size: 1, fingerprint: null, createdAt: "", dataUrl: url };
}

/** A month of more bookings than one message carries, a receipt PDF, an unreadable file and an invoice. */
async function busyMonth(): Promise<PrintFolderInput> {
  const doc = await PDFDocument.create();
  const font = await doc.embedFont(StandardFonts.Helvetica);
  doc.addPage([300, 400]).drawText("Rechnung Metro RE-77", { x: 20, y: 200, size: 10, font });
  const receiptPdf = await doc.save();
  const csv = new TextEncoder().encode("Datum;Betrag\n");
  const storedFiles = {
    csv: stored("csv", "umsaetze.csv", "text/csv", dataUrl("text/csv", csv)),
    pdf: stored("pdf", "metro.pdf", "application/pdf", dataUrl("application/pdf", receiptPdf)),
    broken: stored("broken", "foto.png", "image/png", "data:image/png;base64,AAAA"),
    unused: stored("unused", "anderes.pdf", "application/pdf", "data:application/pdf;base64,AAAA"),
  };
  const bookings = Array.from({ length: 240 }, (_, index) =>
    booking(`b${index}`, "2026-03", index % 3 === 0 ? 50 + index : -(10 + index), {
      date: `2026-03-${String(1 + (index % 28)).padStart(2, "0")}`,
      bookingText: `Buchung ${index} Großhandel`,
      statementAttachmentId: "csv",
      ...(index === 3 ? { incomeDocumentSource: "quorvel", linkedInvoiceId: "inv-1" } : {}),
    }),
  );
  const receipts = [
    receipt("r1", "2026-03", 11, { status: "checked", attachmentId: "pdf", bankAllocations: [allocation("b1", 11)] }),
    receipt("r2", "2026-03", 12, {
      status: "checked",
      attachmentId: "broken",
      bankAllocations: [allocation("b2", 12)],
    }),
    ...Array.from({ length: 130 }, (_, index) =>
      receipt(`m${index}`, "2026-03", 5 + index, { manualPaymentMethod: "Barzahlung", invoiceNumber: `K-${index}` }),
    ),
  ];
  const invoice = (id: string, number: string) =>
    ({
      id,
      customerId: `c-${id}`,
      invoiceNumber: number,
      invoiceDate: "2026-03-02",
      serviceDate: "2026-03-02",
      paymentTermsDays: 14,
      status: "paid",
      note: "",
      items: [{ id: "i1", description: "Catering", quantity: 1, unitPrice: 100, vatRate: 19 }],
    }) as unknown as Invoice;
  const scope = workspaceScope(
    workspaceDocument({ periods: [period(2026, 3)], activePeriodId: "2026-03", salesEntries: [sale("2026-03", 119)] }),
  );
  const company = {
    name: "Imbiss Lindenkamp",
    country: "DE",
    businessType: "Gastronomie",
    filingFrequency: "monatlich",
  };
  return {
    periods: [scope.activePeriod],
    combined: false,
    bankTransactions: bookings,
    receipts,
    invoicingData: { invoices: [invoice("other", "RE-9"), invoice("inv-1", "RE-2026-001")], customers: [] },
    company,
    business: company,
    storedFiles,
    monthLabel: "März 2026",
    countries: [
      { profile: scope.profile, businesses: [company], summary: scope.summary, kennzahlen: scope.kennzahlen },
    ],
  };
}

/** The text of every page and qpdf's verdict. */
function pagesOf(bytes: Uint8Array): { pages: string[]; check: string } {
  const path = join(mkdtempSync(join(workFolder, "mappe-")), "mappe.pdf");
  writeFileSync(path, bytes);
  return {
    pages: execFileSync("pdftotext", ["-layout", path, "-"], { encoding: "utf8" }).split("\f"),
    check: execFileSync("qpdf", ["--check", path], { encoding: "utf8" }),
  };
}

describe("print folder off the window", () => {
  it("gives the worker only the invoices and files the month's records name", async () => {
    const input = await busyMonth();
    const given = folderInputForWorker(input);
    expect(given.invoicingData.invoices.map((invoice) => invoice.id)).toEqual(["inv-1"]);
    expect(Object.keys(given.storedFiles).sort()).toEqual(["broken", "csv", "pdf"]);
    expect(given.bankTransactions).toBe(input.bankTransactions);
  });

  it("builds the same folder in the worker as in the page, files and texts asked of the page", async () => {
    const input = await busyMonth();
    const inPage = pagesOf(await buildPrintFolder(input, await pagePrintFolderServices()));
    await withFakeWorker(true);
    const inWorker = pagesOf(await buildPrintFolderOffWindow(input));
    expect(inWorker.check).toContain("No syntax or stream encoding errors found");
    expect(inWorker.pages).toEqual(inPage.pages);
    const kinds = FakeWorker.kinds;
    expect(kinds.filter((kind) => kind === "page:records")).toHaveLength(3);
    expect(kinds).toContain("worker:file");
    expect(kinds.slice(-1)).toEqual(["worker:done"]);
    const text = inWorker.pages.join("\n");
    expect(text).toContain("Rechnung Metro RE-77");
    expect(text).toContain("RE-2026-001");
    expect(text).toContain("Originaldatei konnte nicht eingefügt werden");
    expect(text).toContain("130. Barzahlung");
    expect(text).toContain("Buchung 237 Großhandel");
    // A busy month's folder built twice: sized for a loaded two-core machine.
  }, 120_000);

  it("builds the folder in the page when the worker cannot load", async () => {
    const input = await busyMonth();
    await withFakeWorker(false);
    const { pages } = pagesOf(await buildPrintFolderOffWindow(input));
    expect(pages.join("\n")).toContain("Buchung 237 Großhandel");
  });
});
