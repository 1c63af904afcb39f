import type { Page, Route } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { loadNodeCanvas, textPdf } from "../../web/extraction/test-pdfs";
import { signedInStorage, startPageHarness, storedDocument, testAccount, type PageHarness } from "./browser";
import {
  hardwareStoreReceipt,
  month,
  openWorkspacePage,
  toursDismissed,
  workspaceDocument,
} from "./workspace-fixtures";

// "Belege hochladen" and the inbox panel end to end: a text PDF, a scanned PDF and a photo read
// by a provider, every kind of provider failure, a locked month, and in the desktop the inbox
// files settled only after their receipt was written.

let harness: PageHarness;
let baumarktPdf: Uint8Array;
let scannedPdf: Uint8Array;
let photo: Uint8Array;

beforeAll(async () => {
  harness = await startPageHarness(process.env.ZANTOR_PAGE_WEB_DIR);
  baumarktPdf = await textPdf([
    [
      "Baumarkt Nord GmbH",
      "Rechnung Nr. RE-4711 vom 09.03.2026",
      "Netto 1.000,00 EUR  USt 19 % 190,00 EUR",
      "Gesamtbetrag 1.190,00 EUR",
    ],
  ]);
  scannedPdf = await textPdf([[]]);
  const canvas = await loadNodeCanvas();
  if (!canvas) throw new Error("@napi-rs/canvas fehlt");
  const surface = canvas.createCanvas(320, 480);
  const context = surface.getContext("2d");
  context.fillStyle = "#fff";
  context.fillRect(0, 0, 320, 480);
  context.fillStyle = "#000";
  context.font = "22px sans-serif";
  ["Bäckerei Sonnenschein", "12.03.2026", "2 Brötchen 1,20", "SUMME EUR 5,35", "MwSt 7 % 0,35"].forEach((line, index) =>
    context.fillText(line, 16, 40 + index * 36),
  );
  photo = new Uint8Array(surface.toBuffer("image/jpeg"));
});

afterAll(async () => {
  await harness?.close();
});

interface StoredReceipt {
  supplier: string;
  fileName: string;
  grossAmount: number;
  netAmount: number;
  vatAmount: number;
  vatRate: number | string;
  invoiceDate: string;
}

const pdf = (name: string, bytes: Uint8Array = baumarktPdf) => ({
  name,
  mimeType: "application/pdf",
  buffer: Buffer.from(bytes),
});

async function receipts(page: Page): Promise<StoredReceipt[]> {
  return ((await storedDocument(page)) as { receipts: StoredReceipt[] }).receipts;
}

/** Answers the browser's provider path by the name of the file sent. */
function provider(answers: Record<string, (route: Route) => Promise<void>>) {
  return async (route: Route) => {
    const body = route.request().postDataBuffer()?.toString("latin1") ?? "";
    const name = /filename="([^"]+)"/.exec(body)?.[1] ?? "";
    const answer = answers[name];
    if (answer) return answer(route);
    return route.fulfill({
      status: 404,
      contentType: "application/json",
      body: JSON.stringify({ ok: false, message: `unbekannte Datei ${name}` }),
    });
  };
}

const json = (status: number, body: unknown) => (route: Route) =>
  route.fulfill({ status, contentType: "application/json", body: JSON.stringify(body) });
const reading = (extraction: Record<string, unknown>) => json(200, { ok: true, provider: "openai", extraction });

async function openReceipts(document: unknown = workspaceDocument()): Promise<Page> {
  const page = await openWorkspacePage(harness, document, "/belege");
  page.on("dialog", (dialog) => void dialog.accept());
  return page;
}

function banner(page: Page) {
  return page.locator('[data-job-banner="receipt-upload"]');
}

async function finishedBanner(page: Page): Promise<string> {
  await expect.poll(() => banner(page).getAttribute("data-job-status"), { timeout: 60000 }).toMatch(/done|failed/);
  return (await banner(page).textContent()) ?? "";
}

describe("receipt upload in the browser", () => {
  it("reads a text PDF, a scanned PDF and a photo through the provider, amounts sent as German texts included", async () => {
    const page = await openReceipts();
    await page.route(
      "**/api/receipts/extract",
      provider({
        "baumarkt.pdf": reading({
          supplier: "Baumarkt Nord GmbH",
          invoiceDate: "2026-03-09",
          invoiceNumber: "RE-4711",
          grossAmount: "1.190,00",
          netAmount: "1.000,00",
          vatAmount: "190,00",
          vatRate: 19,
        }),
        "scan-seite-1.jpg": reading({
          supplier: "Druckerei Weiß",
          invoiceDate: "2026-03-04",
          grossAmount: 23.8,
          vatRate: 19,
        }),
        "kassenbon.jpg": reading({
          supplier: "Bäckerei Sonnenschein",
          invoiceDate: "2026-03-12",
          grossAmount: "5,35",
          vatRate: "7",
        }),
      }),
    );
    await page
      .locator("[data-receipt-upload]")
      .setInputFiles([
        pdf("baumarkt.pdf"),
        pdf("scan.pdf", scannedPdf),
        { name: "kassenbon.jpg", mimeType: "image/jpeg", buffer: Buffer.from(photo) },
      ]);
    // The blank scan gives the local OCR nothing for its hint; the provider still reads the page image.
    expect(await finishedBanner(page)).toContain(
      "3 Beleg(e) in Haupt GmbH, März 2026 gespeichert. Hinweis: scan.pdf: OCR konnte im Foto keinen verwertbaren Text finden.",
    );
    const stored = await receipts(page);
    expect(
      stored.map(({ supplier, fileName, grossAmount, netAmount, vatAmount, vatRate }) => ({
        supplier,
        fileName,
        grossAmount,
        netAmount,
        vatAmount,
        vatRate,
      })),
    ).toEqual([
      {
        supplier: "Bäckerei Sonnenschein",
        fileName: "kassenbon.jpg",
        grossAmount: 5.35,
        netAmount: 5,
        vatAmount: 0.35,
        vatRate: 7,
      },
      {
        supplier: "Druckerei Weiß",
        fileName: "scan.pdf",
        grossAmount: 23.8,
        netAmount: 20,
        vatAmount: 3.8,
        vatRate: 19,
      },
      {
        supplier: "Baumarkt Nord GmbH",
        fileName: "baumarkt.pdf",
        grossAmount: 1190,
        netAmount: 1000,
        vatAmount: 190,
        vatRate: 19,
      },
    ]);

    // The preview speaks German.
    await page
      .locator("[data-receipt-row]")
      .filter({ hasText: "Baumarkt Nord GmbH" })
      .getByRole("button", { name: /ansehen|Vorschau/i })
      .first()
      .click();
    const preview = page.locator("[data-receipt-preview]");
    await expect.poll(() => preview.textContent()).toContain(`09.03.2026 · 1.190,00\u00a0€ · USt 19 %`);
    expect(await preview.textContent()).toContain("Status: Neu");
  });

  it.each([
    [
      "kontingent.pdf",
      json(200, { ok: false, message: "Kontingent erschöpft" }),
      "kontingent.pdf: KI-Belegauslesung fehlgeschlagen: Kontingent erschöpft.",
    ],
    [
      "voll.pdf",
      json(429, { ok: false, message: "Zu viele Anfragen." }),
      "voll.pdf: KI-Belegauslesung fehlgeschlagen: Zu viele Anfragen.",
    ],
    [
      "kaputt.pdf",
      (route: Route) => route.fulfill({ status: 503, contentType: "text/html", body: "<h1>503</h1>" }),
      "kaputt.pdf: KI-Belegauslesung fehlgeschlagen: Provider antwortete mit Status 503.",
    ],
    ["weg.pdf", (route: Route) => route.abort("connectionrefused"), "weg.pdf: KI-Belegauslesung war nicht erreichbar."],
    [
      "betrag.pdf",
      reading({ supplier: "Baumarkt Nord GmbH", grossAmount: "einhundert", vatRate: 19 }),
      "betrag.pdf: Bruttobetrag „einhundert“ des Providers konnte nicht gelesen werden.",
    ],
  ])("names the provider's failure for %s in the job's message", async (name, answer, message) => {
    const page = await openReceipts();
    await page.route("**/api/receipts/extract", provider({ [name]: answer }));
    await page.locator("[data-receipt-upload]").setInputFiles([pdf(name)]);
    const text = await finishedBanner(page);
    expect(text).toContain(message);
    expect(await receipts(page)).toHaveLength(1);
  });

  it("refuses SVG files and every upload into a locked month", async () => {
    const page = await openReceipts();
    await page
      .locator("[data-receipt-upload]")
      .setInputFiles([
        { name: "logo.svg", mimeType: "image/svg+xml", buffer: Buffer.from("<svg onload='alert(1)'/>") },
      ]);
    await expect
      .poll(() => page.locator("[data-receipt-batch-status]").textContent())
      .toBe("logo.svg: Als Beleg werden nur PDF und Fotos (JPG, PNG, WEBP, HEIC) angenommen.");

    const locked = await openReceipts(
      workspaceDocument({ periods: [month(2026, 3, { status: "submitted", lockedAt: "2026-04-01T00:00:00.000Z" })] }),
    );
    await locked.locator("[data-receipt-upload]").setInputFiles([pdf("baumarkt.pdf")]);
    await expect
      .poll(() => locked.locator("[data-receipt-batch-status]").textContent())
      .toBe(
        "Belege in den Monatsordner hochladen ist nicht möglich, solange März 2026 abgeschlossen ist. Bitte im Monatsabschluss zuerst die Sperre lösen.",
      );
    expect(await receipts(page)).toEqual([]);
    expect(await receipts(locked)).toEqual([]);
  });
});

/** Receipts of their own, each with its seller and its total printed: [name, seller, total]. */
function sellerPdfs(receipts: readonly (readonly [string, string, string])[]) {
  return Promise.all(
    receipts.map(async ([name, seller, gross]) =>
      pdf(name, await textPdf([[seller, "Rechnung vom 10.03.2026", `Gesamtbetrag ${gross} EUR`]])),
    ),
  );
}

const baumarktReading = reading({
  supplier: "Baumarkt Nord GmbH",
  invoiceDate: "2026-03-09",
  grossAmount: 119,
  vatRate: 19,
});
const druckereiReading = reading({
  supplier: "Druckerei Weiß",
  invoiceDate: "2026-03-11",
  grossAmount: 357,
  vatRate: 19,
});

describe("receipt figures in the browser", () => {
  it("refuses markup named .png before the provider, keeps the refusal in the final message and shows a batch that read nothing in red", async () => {
    const page = await openReceipts();
    const asked: string[] = [];
    await page.route("**/api/receipts/extract", async (route) => {
      asked.push(/filename="([^"]+)"/.exec(route.request().postDataBuffer()?.toString("latin1") ?? "")?.[1] ?? "");
      return route.fulfill({ status: 500, contentType: "text/html", body: "<h1>500</h1>" });
    });
    await page
      .locator("[data-receipt-upload]")
      .setInputFiles([
        { name: "kassenbon.png", mimeType: "image/png", buffer: Buffer.from("<html><script>alert(1)</script></html>") },
        pdf("scan.pdf", scannedPdf),
      ]);
    const text = await finishedBanner(page);
    expect(text).toContain("Belege nicht ausgelesen");
    expect(text).toContain("Keine der 1 Datei(en) konnte ausgelesen werden");
    expect(text).toContain(
      "Nicht angenommen: kassenbon.png: Die Datei enthält HTML/SVG-Code statt eines PDF oder Fotos",
    );
    expect(await banner(page).getAttribute("role")).toBe("alert");
    expect(asked).toEqual(["scan-seite-1.jpg"]);
    expect((await receipts(page)).map((receipt) => [receipt.fileName, receipt.supplier])).toEqual([
      ["scan.pdf", "Nicht ausgelesen"],
    ]);
  });

  it("asks before booking a receipt whose figures do not add up, and books it only when told to", async () => {
    // As read from a small business's invoice whose paragraph was taken for VAT.
    const paragraph = {
      ...hardwareStoreReceipt("r-lenz"),
      supplier: "Grafikbüro Lenz",
      grossAmount: 450,
      netAmount: 431,
      vatAmount: 19,
      vatRate: 0,
      status: "new",
    };
    const page = await openWorkspacePage(harness, { ...workspaceDocument(), receipts: [paragraph] }, "/belege");
    const questions: string[] = [];
    let answer = false;
    page.on("dialog", (dialog) => {
      questions.push(dialog.message());
      void (answer ? dialog.accept() : dialog.dismiss());
    });
    await page.locator("[data-receipt-row]").first().getByRole("button", { name: "Eingangsrechnung buchen" }).click();
    const dialog = page.getByRole("dialog", { name: "Eingangsrechnung buchen" });
    await expect
      .poll(() => dialog.locator("[data-manual-booking-problems]").textContent())
      .toContain("0-%-Beleg enthält USt 19,00\u00a0€");
    await dialog.getByRole("button", { name: "Buchen", exact: true }).click();
    await expect.poll(() => questions.length).toBe(1);
    expect(questions[0]).toMatch(/^Die Werte dieses Belegs stimmen nicht:/);
    expect(((await storedDocument(page)) as { receipts: { status: string }[] }).receipts[0].status).toBe("new");
    answer = true;
    await dialog.getByRole("button", { name: "Buchen", exact: true }).click();
    await expect
      .poll(async () => ((await storedDocument(page)) as { receipts: { status: string; note: string }[] }).receipts[0])
      .toMatchObject({ status: "checked", note: "Trotz abweichender Werte gebucht." });
  });

  it("warns an Austrian business of a reading at 19 % in the batch's message and on the receipt", async () => {
    const austrian = {
      name: "Gasthof Almblick",
      country: "AT",
      businessType: "Gastronomie",
      filingFrequency: "monatlich",
    };
    const page = await openReceipts(workspaceDocument({ company: austrian }));
    await page.route(
      "**/api/receipts/extract",
      provider({ "baumarkt.pdf": reading({ supplier: "Baumarkt Nord GmbH", grossAmount: 1190, vatRate: 19 }) }),
    );
    await page.locator("[data-receipt-upload]").setInputFiles([pdf("baumarkt.pdf")]);
    const problem = "Steuersatz 19 % gehört nicht zu den Steuersätzen des Unternehmens (20 %, 13 %, 10 %, 0 %)";
    expect(await finishedBanner(page)).toContain(`Zählt nicht zur Vorsteuer, bis die Werte stimmen: ${problem}.`);
    expect(((await storedDocument(page)) as { receipts: Record<string, unknown>[] }).receipts[0]).toMatchObject({
      vatRate: 19,
      vatAmount: 190,
      status: "new",
      note: `Zählt nicht zur Vorsteuer, bis die Werte stimmen: ${problem}.`,
    });
  });

  it("stores a receipt whose supplier the provider sent six million characters long cut, and reads the files after it", async () => {
    const page = await openReceipts();
    await page.route(
      "**/api/receipts/extract",
      provider({
        "erster.pdf": baumarktReading,
        "zweiter.pdf": reading({
          supplier: "Lang".repeat(1_500_000),
          invoiceNumber: "9".repeat(10_000),
          invoiceDate: "2026-03-10",
          grossAmount: 238,
          vatRate: 19,
          rawText: "x".repeat(1_000_000),
          warnings: Array.from({ length: 500 }, (_, index) => `Hinweis ${index} ${"!".repeat(5000)}`),
        }),
        "dritter.pdf": druckereiReading,
      }),
    );
    const files = await sellerPdfs([
      ["erster.pdf", "Baumarkt Nord GmbH", "119,00"],
      ["zweiter.pdf", "Lang", "238,00"],
      ["dritter.pdf", "Druckerei Weiß", "357,00"],
    ]);
    await page.locator("[data-receipt-upload]").setInputFiles(files);
    const message = await finishedBanner(page);
    expect(await banner(page).getAttribute("data-job-status")).toBe("done");
    expect(message).toContain("3 Beleg(e) in Haupt GmbH, März 2026 gespeichert.");
    const stored = await receipts(page);
    expect(stored.map((receipt) => receipt.grossAmount)).toEqual([357, 238, 119]);
    const cut = stored[1] as StoredReceipt & { supplier: string; invoiceNumber: string; doubts?: string[] };
    expect(cut.supplier).toBe("Lang".repeat(50));
    expect(cut.invoiceNumber).toHaveLength(100);
    expect(cut.doubts).toEqual(
      expect.arrayContaining([
        "Zu langer Wert gekürzt: Lieferant hatte mehr als 200 Zeichen. Bitte prüfen.",
        "Zu langer Wert gekürzt: Rechnungsnummer hatte mehr als 100 Zeichen. Bitte prüfen.",
      ]),
    );
    expect(JSON.stringify(await storedDocument(page)).length).toBeLessThan(200_000);
  });

  it("answers a full storage in German and keeps the document as it was saved", async () => {
    const page = await openReceipts();
    await page.route(
      "**/api/receipts/extract",
      provider({
        "erster.pdf": baumarktReading,
        "zweiter.pdf": druckereiReading,
      }),
    );
    const saved = await storedDocument(page);
    // The page's storage filled to the last character the engine takes.
    await page.evaluate(() => {
      for (let size = 1 << 22, part = 0; size >= 1;) {
        try {
          localStorage.setItem(`fuellung-${part}`, "f".repeat(size));
          part += 1;
        } catch {
          size = Math.floor(size / 2);
        }
      }
    });
    const files = await sellerPdfs([
      ["erster.pdf", "Baumarkt Nord GmbH", "119,00"],
      ["zweiter.pdf", "Druckerei Weiß", "357,00"],
    ]);
    await page.locator("[data-receipt-upload]").setInputFiles(files);
    const message = await finishedBanner(page);
    expect(await banner(page).getAttribute("data-job-status")).toBe("failed");
    expect(message).toContain("Der Speicherplatz des Programms ist voll");
    expect(message).not.toMatch(/quota|setItem/i);
    expect(await storedDocument(page)).toEqual(saved);
  });

  it("lets an Austrian business split a receipt over 20, 13 and 10 %", async () => {
    const austrian = {
      name: "Gasthof Almblick",
      country: "AT",
      businessType: "Gastronomie",
      filingFrequency: "monatlich",
    };
    const page = await openWorkspacePage(harness, workspaceDocument({ company: austrian }), "/belege");
    await page.getByRole("button", { name: "+ Manuell erfassen" }).click();
    const drawer = page.locator("#beleg-formular");
    await drawer.getByLabel("Lieferant").fill("Weinhandel Kogler");
    await drawer.getByLabel("Rechnungsdatum").fill("2026-03-12");
    await drawer.getByRole("button", { name: "Mix" }).click();
    await drawer.getByLabel("Brutto 20 %").fill("120,00");
    await drawer.getByLabel("Brutto 13 %").fill("11,30");
    await drawer.getByLabel("Brutto 10 %").fill("22,00");
    await expect.poll(() => drawer.locator("[data-receipt-check-card]").textContent()).toContain("manuell bestätigt");
    expect(await drawer.textContent()).toContain("13 % Anteil: 10,00\u00a0€ netto + 1,30\u00a0€ USt = 11,30\u00a0€");
    await drawer.getByRole("button", { name: "Beleg speichern" }).click();
    await expect
      .poll(async () => ((await storedDocument(page)) as { receipts: Record<string, unknown>[] }).receipts[0])
      .toMatchObject({ status: "checked", vatRate: "mixed", grossAmount: 153.3, netAmount: 130, vatAmount: 23.3 });
    await expect
      .poll(() => page.locator("[data-receipt-row]").first().textContent())
      .toContain("Mix · 23,30\u00a0€ USt");
    expect(await page.locator("[data-receipt-row]").first().textContent()).toContain("20 %: 20,00\u00a0€ USt");
  });
});

interface InboxSetup {
  values: Record<string, string>;
  files: { name: string; mimeType: string; bytes: number[] }[];
  answers: Record<string, unknown>;
  failingWriteFor: string;
  /** A file the user takes out of the folder after it was listed, before it is read. */
  removedBeforeRead?: string;
}

/** A desktop bridge with an inbox folder and a provider; the data document refuses the write holding one file's receipt. */
function injectInboxDesktop(setup: InboxSetup) {
  const calls: { command: string; args: Record<string, unknown> }[] = [];
  const target = window as unknown as Record<string, unknown>;
  target.__ZANTOR_CALLS__ = calls;
  const inbox = new Map(
    setup.files.map((file, index) => [
      `/home/ida/ZANTOR/belege/eingang/${file.name}`,
      { ...file, fingerprint: `${file.bytes.length}-fp${index}` },
    ]),
  );
  const claimed = new Map<string, string>();
  const entry = (path: string, id = "") => {
    const file = inbox.get(path)!;
    return {
      id,
      kind: "receipt",
      file_name: file.name,
      mime_type: file.mimeType,
      size: file.bytes.length,
      created_at: "2026-03-20T10:00:00.000Z",
      rel_path: path.slice(16),
      absolute_path: path,
      fingerprint: file.fingerprint,
    };
  };
  target.__ZANTOR_INTERNALS__ = {
    platform: "linux",
    convertFileSrc: (path: string) => `asset://localhost/${encodeURIComponent(path)}`,
    invoke: async (command: string, args: Record<string, unknown> = {}) => {
      calls.push({
        command,
        args: JSON.parse(
          JSON.stringify(args ?? {}, (key, value) => (key === "bytes" || key === "base64" ? "…" : value)),
        ),
      });
      switch (command) {
        case "load_desktop_storage_snapshot":
          return { version: 1, installationId: "zantor-1-1", updatedAt: "1", values: setup.values };
        case "save_desktop_storage_snapshot":
        case "save_desktop_storage_changes":
          // The disk is full while the document holds the failing file's receipt.
          if (JSON.stringify(args.values ?? args.changes ?? {}).includes(setup.failingWriteFor))
            throw "Speicher ist voll.";
          return null;
        case "list_receipt_inbox_files": {
          const known = (args.activeReceiptFingerprints as string[] | null) ?? [];
          return [...inbox.keys()]
            .filter((path) => !known.includes(inbox.get(path)!.fingerprint))
            .map((path) => ({ ...entry(path), modified_at: "1773000000000" }));
        }
        case "read_local_binary_file": {
          const file = inbox.get(String(args.path));
          if (!file || file.name === setup.removedBeforeRead) {
            inbox.delete(String(args.path));
            throw "Lokale Datei wurde nicht gefunden.";
          }
          return file.bytes;
        }
        case "claim_receipt_inbox_file":
          claimed.set(String(args.id), String(args.absolutePath));
          return entry(String(args.absolutePath), String(args.id));
        case "move_local_vault_file": {
          const path = claimed.get(String(args.id))!;
          const moved = entry(path, String(args.id));
          inbox.delete(path);
          return moved;
        }
        case "post_desktop_provider_request": {
          const request = args.request as { payload: { payload: { files: { fileName: string }[] } } };
          const name = request.payload.payload.files[0]?.fileName ?? "";
          return (
            setup.answers[name] ?? {
              ok: false,
              status: 404,
              payload: { ok: false, message: `unbekannte Datei ${name}` },
            }
          );
        }
        default:
          return null;
      }
    },
  };
}

/** A signed-in account with the tours dismissed and a provider address the inbox tests answer. */
function inboxStorage() {
  return {
    ...signedInStorage(workspaceDocument()),
    ...toursDismissed(testAccount.userId),
    "zantor.desktopProviderUrl": "http://127.0.0.1:9/extract",
  };
}

/** The provider's reading of the hardware-store receipt. */
const baumarktAnswer = {
  ok: true,
  status: 200,
  payload: {
    ok: true,
    provider: "openai",
    extraction: { supplier: "Baumarkt Nord GmbH", invoiceDate: "2026-03-09", grossAmount: 1190, vatRate: 19 },
  },
};

describe("receipt inbox in the desktop", () => {
  it("moves a file only after its receipt was written; a failed write leaves it in the inbox, listed again", async () => {
    const storage = inboxStorage();
    const setup: InboxSetup = {
      values: storage,
      files: [
        { name: "a-baumarkt.pdf", mimeType: "application/pdf", bytes: Array.from(baumarktPdf) },
        { name: "b-kontingent.jpg", mimeType: "image/jpeg", bytes: Array.from(photo) },
        { name: "c-fehlschlag.pdf", mimeType: "application/pdf", bytes: Array.from(baumarktPdf).concat([10]) },
      ],
      answers: {
        "a-baumarkt.pdf": baumarktAnswer,
        "b-kontingent.jpg": { ok: true, status: 200, payload: { ok: false, message: "Kontingent erschöpft" } },
        "c-fehlschlag.pdf": {
          ok: true,
          status: 200,
          payload: {
            ok: true,
            provider: "openai",
            extraction: { supplier: "Papier Süd", invoiceDate: "2026-03-10", grossAmount: 59.5, vatRate: 19 },
          },
        },
      },
      failingWriteFor: "c-fehlschlag.pdf",
    };
    const { context, page } = await harness.openPage({ storage });
    await context.addInitScript(injectInboxDesktop, setup);
    await page.goto(`${harness.baseUrl}/belege`);
    await page.locator('[data-workspace-loaded="true"]').waitFor();
    await expect
      .poll(() => page.locator("[data-inbox-status]").textContent())
      .toBe("3 neue Datei(en) im Eingangsordner für März 2026 · Haupt GmbH gefunden.");

    await page.getByRole("button", { name: "Jetzt auslesen" }).click();
    const text = await finishedBanner(page);
    expect(await banner(page).getAttribute("data-job-status")).toBe("failed");
    expect(text).toContain("Der Beleg konnte nicht dauerhaft gespeichert werden; die Datei bleibt im Eingangsordner.");

    const calls = (await page.evaluate(
      () =>
        (window as unknown as { __ZANTOR_CALLS__: { command: string; args: Record<string, unknown> }[] })
          .__ZANTOR_CALLS__,
    )) as {
      command: string;
      args: Record<string, unknown>;
    }[];
    const moves = calls
      .filter((call) => call.command === "move_local_vault_file")
      .map((call) => [String(call.args.id).includes("baumarkt") ? "a" : "b", call.args.destination]);
    // The batch writes its receipts together as it goes: a and b may be in the refused save with c.
    // Exactly the files whose receipts were saved have moved; the others are listed again.
    expect(moves).toEqual(
      [
        ["a", "processed"],
        ["b", "error"],
      ].slice(0, moves.length),
    );
    const stored = await receipts(page);
    expect(stored.map((receipt) => [receipt.fileName, receipt.supplier])).toEqual(
      [
        ["b-kontingent.jpg", "Nicht ausgelesen"],
        ["a-baumarkt.pdf", "Baumarkt Nord GmbH"],
      ].slice(2 - moves.length),
    );
    await expect
      .poll(() => page.locator("[data-inbox-status]").textContent())
      .toBe(`${3 - moves.length} neue Datei(en) im Eingangsordner für März 2026 · Haupt GmbH gefunden.`);
    expect(await page.locator('[data-contextual-tour="receipts-folder"]').textContent()).toContain("c-fehlschlag.pdf");
  });

  it("lists the folder again when a listed file was taken out before it was read, so the rest reads next", async () => {
    const storage = inboxStorage();
    const setup: InboxSetup = {
      values: storage,
      files: [
        { name: "a-baumarkt.pdf", mimeType: "application/pdf", bytes: Array.from(baumarktPdf) },
        { name: "b-weg.pdf", mimeType: "application/pdf", bytes: Array.from(baumarktPdf).concat([10]) },
      ],
      answers: {
        "a-baumarkt.pdf": baumarktAnswer,
      },
      failingWriteFor: "nie",
      removedBeforeRead: "b-weg.pdf",
    };
    const { context, page } = await harness.openPage({ storage });
    await context.addInitScript(injectInboxDesktop, setup);
    await page.goto(`${harness.baseUrl}/belege`);
    await page.locator('[data-workspace-loaded="true"]').waitFor();
    const inboxStatus = () => page.locator("[data-inbox-status]").textContent();
    await expect.poll(inboxStatus).toBe("2 neue Datei(en) im Eingangsordner für März 2026 · Haupt GmbH gefunden.");

    await page.getByRole("button", { name: "Jetzt auslesen" }).click();
    await expect
      .poll(() => page.locator("[data-receipt-batch-status]").textContent())
      .toBe("Lokale Datei wurde nicht gefunden.");
    await expect.poll(inboxStatus).toBe("1 neue Datei(en) im Eingangsordner für März 2026 · Haupt GmbH gefunden.");

    await page.getByRole("button", { name: "Jetzt auslesen" }).click();
    expect(await finishedBanner(page)).toContain("1 Beleg(e) in Haupt GmbH, März 2026 gespeichert");
    expect((await receipts(page)).map((receipt) => [receipt.fileName, receipt.supplier])).toEqual([
      ["a-baumarkt.pdf", "Baumarkt Nord GmbH"],
    ]);
  });
});
