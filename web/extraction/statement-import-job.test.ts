import { afterEach, describe, expect, it } from "vitest";
import { longJobEndedEvent, statementImportDataChangedEvent } from "../accounting/window-events";
import type { BankTransaction } from "../accounting/records";
import type { BackgroundJob } from "../store/background-job";
import { sharePageDocument } from "../store/data-store";
import { forgetStoredParts, storedWholeText } from "../store/stored-parts";
import { MemoryStorage } from "../store/memory-storage";
import type { WorkspaceData } from "../store/types";
import { addBusiness, removeBusiness, selectPeriod } from "../store/businesses";
import { createInitialWorkspaceData, normalizeCompanyProfile } from "../store/company";
import { deletedBusinessReason } from "../store/month-lock";
import { readDocumentText } from "./document-text";
import { createImportBatch } from "./import-batch";
import { heldJobDocumentKeys } from "./import-job-environment";
import {
  currentStatementImportJob,
  decideHeldStatementBookings,
  dismissStatementImportJob,
  externalReadingFailedMessage,
  looksLikeStatementText,
  startStatementImportJob,
  subscribeStatementImportJob,
  type StatementImportEnvironment,
} from "./statement-import-job";
import { splitStatementPdf } from "./statement-pdf-split";
import type { StatementExtractionRow } from "./statement-rows";
import { textPdf } from "./test-pdfs";

const key = "melkar-data-v1:user-1";
const periodId = "2026-03";

const statementLines = "12.03.2026 Miete Büro 850,00-\n13.03.2026 Honorar Kunde Nord 1.200,00+";

interface SentRequest {
  file?: string;
  text?: string;
  sourceName?: string;
  timeoutMs: number;
}

type Answer = { rows: StatementExtractionRow[] } | "fail";

interface Harness {
  storage: MemoryStorage;
  events: { name: string; detail: unknown }[];
  /** The job's status at each announcement of its end (kept apart from the other events). */
  ended: (string | undefined)[];
  notes: { title: string; body: string }[];
  history: (BackgroundJob | null)[];
  sent: SentRequest[];
  reads: boolean[];
  env: Partial<StatementImportEnvironment>;
  stored(): WorkspaceData;
  maxInFlight(): number;
  /** Resolves once every request sent so far has been answered. */
  answered(): Promise<void>;
}

/** Lets every task already queued run (no timers involved). */
async function drain() {
  for (let round = 0; round < 20; round += 1) await new Promise((resolve) => setImmediate(resolve));
}

const cleanups: (() => void)[] = [];

afterEach(() => {
  while (cleanups.length > 0) cleanups.pop()?.();
  dismissStatementImportJob();
});

function emptyDocument(bankTransactions: BankTransaction[] = []): WorkspaceData {
  return {
    activePeriodId: periodId,
    receipts: [],
    bankTransactions,
    importBatches: [],
    salesEntries: [],
  } as unknown as WorkspaceData;
}

function harness(
  options: {
    initial?: WorkspaceData;
    answer?: (request: SentRequest, attempt: number) => Answer;
    text?: (ocrScannedPdf: boolean) => string;
    /** The first requests wait until this many are in flight together. */
    together?: number;
  } = {},
): Harness {
  const storage = new MemoryStorage();
  if (options.initial) storage.setItem(key, JSON.stringify(options.initial));
  const events: Harness["events"] = [];
  const ended: Harness["ended"] = [];
  const notes: Harness["notes"] = [];
  const history: (BackgroundJob | null)[] = [];
  const sent: SentRequest[] = [];
  const reads: boolean[] = [];
  const attempts = new Map<string, number>();
  let inFlight = 0;
  let maxInFlight = 0;
  const together = options.together ?? 1;
  let releaseTogether: () => void = () => undefined;
  const allTogether = new Promise<void>((resolve) => (releaseTogether = resolve));
  const pending: Promise<unknown>[] = [];
  cleanups.push(subscribeStatementImportJob((job) => history.push(job)));
  return {
    storage,
    events,
    ended,
    notes,
    history,
    sent,
    reads,
    stored: () => JSON.parse(storedWholeText(storage, key) ?? "null") as WorkspaceData,
    maxInFlight: () => maxInFlight,
    answered: async () => {
      await Promise.allSettled(pending);
      await drain();
    },
    env: {
      storage: () => storage,
      dispatch: (name, detail) => {
        if (name !== longJobEndedEvent) events.push({ name, detail });
        else if ((detail as { job: string }).job === "statement-import")
          ended.push(currentStatementImportJob()?.status);
      },
      notify: (title, body) => notes.push({ title, body }),
      saveFile: async (file) => ({
        id: "statement-1-abc-auszug",
        kind: "statement",
        fileName: file.name,
        mimeType: file.type,
        size: file.size,
        fingerprint: null,
        createdAt: "2026-03-31T10:00:00.000Z",
        dataUrl: "",
      }),
      readDocumentText: async (_file, readOptions) => {
        reads.push(readOptions.ocrScannedPdf !== false);
        return { text: options.text ? options.text(readOptions.ocrScannedPdf !== false) : "", warnings: [] };
      },
      requestStatementExtraction: (form, _signal, timeoutMs) => {
        const answer = answerRequest(form, timeoutMs);
        pending.push(answer);
        return answer;
      },
    },
  };

  async function answerRequest(form: FormData, timeoutMs: number): Promise<Response> {
    const file = form.get("file");
    const request: SentRequest = {
      timeoutMs,
      ...(file instanceof File ? { file: file.name } : {}),
      ...(form.get("text") !== null
        ? { text: String(form.get("text")), sourceName: String(form.get("sourceName")) }
        : {}),
    };
    sent.push(request);
    const id = request.file ?? "text";
    const attempt = (attempts.get(id) ?? 0) + 1;
    attempts.set(id, attempt);
    inFlight += 1;
    maxInFlight = Math.max(maxInFlight, inFlight);
    if (inFlight >= together) releaseTogether();
    if (sent.length <= together) await allTogether;
    await Promise.resolve();
    inFlight -= 1;
    const answer = options.answer ? options.answer(request, attempt) : { rows: [] };
    if (answer === "fail") return new Response(JSON.stringify({ ok: false, message: "Fehler" }), { status: 502 });
    return new Response(JSON.stringify({ ok: true, extraction: { transactions: answer.rows, warnings: [] } }), {
      status: 200,
    });
  }
}

const row = (date: string, amount: number, bookingText: string, statementPage?: number): StatementExtractionRow => ({
  date,
  amount,
  bookingText,
  ...(statementPage !== undefined ? { statementPage } : {}),
});

async function pdfOfPages(count: number, name = "Auszug.PDF"): Promise<File> {
  const bytes = await textPdf(Array.from({ length: count }, (_, index) => [`Seite ${index + 1}`]));
  return new File([bytes.slice()], name, { type: "application/pdf" });
}

describe("statement import job", () => {
  it("reads a nine-page PDF in three parts at the same time and places rows on their pages", async () => {
    const file = await pdfOfPages(9);
    const parts = await splitStatementPdf(file);
    expect(parts.map((part) => [part.file.name, part.startPage, part.endPage, part.totalPages])).toEqual([
      ["Auszug-seiten-1-4.pdf", 1, 4, 9],
      ["Auszug-seiten-5-8.pdf", 5, 8, 9],
      ["Auszug-seiten-9-9.pdf", 9, 9, 9],
    ]);

    const h = harness({
      initial: emptyDocument(),
      together: 3,
      answer: (request, attempt) => {
        if (request.file === "Auszug-seiten-5-8.pdf")
          return attempt === 1 ? "fail" : { rows: [row("2026-03-14", -49.9, "Lastschrift Telefon Mobilfunk", 2)] };
        if (request.file === "Auszug-seiten-1-4.pdf") return { rows: [row("2026-03-02", -850, "Miete Büro", 1)] };
        return { rows: [row("2026-03-30", 1200, "Honorar Kunde Nord")] };
      },
    });
    await startStatementImportJob(file, { periodId, dataStorageKey: key, allowExternal: true }, h.env);

    expect(h.maxInFlight()).toBe(3);
    expect(h.sent.every((request) => request.timeoutMs === 240000)).toBe(true);
    expect(h.history.map((job) => job?.step)).toEqual(
      expect.arrayContaining([
        "9 PDF-Seiten werden parallel in 3 KI-Paketen gelesen.",
        "KI-Paket Seiten 5-8 wird einmal wiederholt.",
        "3/3 KI-Pakete ausgewertet.",
      ]),
    );
    const data = h.stored();
    expect(data.bankTransactions.map((transaction) => [transaction.bookingText, transaction.statementPage])).toEqual([
      ["Miete Büro", 1],
      ["Lastschrift Telefon Mobilfunk", 6],
      ["Honorar Kunde Nord", 9],
    ]);
    expect(
      data.bankTransactions.every((transaction) => transaction.statementAttachmentId === "statement-1-abc-auszug"),
    ).toBe(true);
    expect(data.importBatches[0]).toMatchObject({
      periodId,
      source: "statement_pdf",
      fileName: "Auszug.PDF",
      rowCount: 3,
      note: "Originaldatei lokal gespeichert: statement-1-abc-auszug",
      transactionIds: data.bankTransactions.map((transaction) => transaction.id),
    });
    expect(h.events).toEqual([
      { name: statementImportDataChangedEvent, detail: { periodId, rowCount: 3, written: expect.anything() } },
    ]);
    expect((h.events[0].detail as { written: { document: unknown } }).written.document).toEqual(data);
    expect(currentStatementImportJob()).toMatchObject({
      status: "done",
      fileName: "Auszug.PDF",
      rowCount: 3,
      skippedDuplicateCount: 0,
      message: "3 Buchung(en) wurden ausgewertet und automatisch importiert.",
      step: "Import abgeschlossen.",
    });
    expect(h.history[1]).toMatchObject({
      status: "accepted",
      message:
        'Datei "Auszug.PDF" wurde angenommen. Mehrseitige PDFs können wenige Minuten dauern. Du kannst währenddessen weiterarbeiten.',
      step: "Datei wird lokal für die Druckmappe gesichert.",
    });
    expect(h.notes).toEqual([
      { title: "Kontoauszug fertig ausgewertet", body: "3 Buchung(en) wurden ausgewertet und automatisch importiert." },
    ]);
  });

  it("fails with the page range when a part fails twice, and later steps do not overwrite the end", async () => {
    const h = harness({
      initial: emptyDocument(),
      together: 3,
      answer: (request) =>
        request.file === "Auszug-seiten-1-4.pdf" ? "fail" : { rows: [row("2026-03-14", -5, "Kontoführung Gebühr")] },
    });
    await startStatementImportJob(await pdfOfPages(9), { periodId, dataStorageKey: key, allowExternal: true }, h.env);
    await h.answered();
    expect(currentStatementImportJob()).toMatchObject({
      status: "failed",
      message: "KI-Auslesung der Kontoauszugsseiten 1-4 wurde auch beim zweiten Versuch nicht abgeschlossen.",
      step: "Import abgebrochen.",
    });
    expect(h.stored().bankTransactions).toEqual([]);
    expect(h.notes[0].title).toBe("Kontoauszug nicht importiert");
  });

  it("sends no retry of another part once a part has failed twice", async () => {
    const h = harness({ initial: emptyDocument() });
    const sent: string[] = [];
    let releaseMiddle: () => void = () => undefined;
    const middleReleased = new Promise<void>((resolve) => (releaseMiddle = resolve));
    let middleAnswered: Promise<unknown> = Promise.resolve();
    const env: Partial<StatementImportEnvironment> = {
      ...h.env,
      requestStatementExtraction: async (form) => {
        const name = (form.get("file") as File).name;
        sent.push(name);
        // Pages 1-4 fail at once; the first answer for pages 5-8 comes only after the job failed.
        if (name === "Auszug-seiten-5-8.pdf") {
          const answer = middleReleased;
          middleAnswered = answer;
          await answer;
        }
        if (name === "Auszug-seiten-9-9.pdf") {
          return new Response(JSON.stringify({ ok: true, extraction: { transactions: [] } }), { status: 200 });
        }
        return new Response(JSON.stringify({ ok: false, message: "Fehler" }), { status: 502 });
      },
    };
    await startStatementImportJob(await pdfOfPages(9), { periodId, dataStorageKey: key, allowExternal: true }, env);
    expect(currentStatementImportJob()).toMatchObject({
      status: "failed",
      message: "KI-Auslesung der Kontoauszugsseiten 1-4 wurde auch beim zweiten Versuch nicht abgeschlossen.",
    });
    releaseMiddle();
    await middleAnswered;
    await drain();
    expect(sent.filter((name) => name === "Auszug-seiten-1-4.pdf")).toHaveLength(2);
    expect(sent.filter((name) => name === "Auszug-seiten-5-8.pdf")).toHaveLength(1);
  });

  it("sends a statement-like text layer first, then the whole file", async () => {
    const layer = `${"Kontoauszug Girokonto Nr. 1234 Zeitraum März 2026 ".repeat(4)}\n12.03.2026 Miete Büro -850,00\n13.03.2026 Honorar 1.200,00`;
    expect(looksLikeStatementText(layer)).toBe(true);
    const h = harness({
      initial: emptyDocument(),
      text: () => layer,
      answer: (request) => (request.text ? { rows: [] } : { rows: [row("2026-03-12", -850, "Miete Büro")] }),
    });
    await startStatementImportJob(
      await pdfOfPages(4, "maerz.pdf"),
      { periodId, dataStorageKey: key, allowExternal: true },
      h.env,
    );
    expect(h.sent).toEqual([
      { text: layer.trim(), sourceName: "maerz.pdf", timeoutMs: 120000 },
      { file: "maerz.pdf", timeoutMs: 240000 },
    ]);
    expect(h.reads).toEqual([false]);
    expect(currentStatementImportJob()).toMatchObject({ status: "done", rowCount: 1 });
  });

  it("fails with the provider message when the external answers bring no rows, without local parsing", async () => {
    const h = harness({ initial: emptyDocument(), text: () => statementLines });
    await startStatementImportJob(await pdfOfPages(2), { periodId, dataStorageKey: key, allowExternal: true }, h.env);
    expect(currentStatementImportJob()).toMatchObject({
      status: "failed",
      message: externalReadingFailedMessage,
      step: "Import abgebrochen.",
    });
    expect(h.reads).toEqual([false]);
    expect(h.stored().bankTransactions).toEqual([]);
  });

  it("accounts a CSV anew when the month's bookings changed while it was read off the main thread", async () => {
    const h = harness({ initial: emptyDocument() });
    const csv = new File(
      ["Buchungstag;Verwendungszweck;Betrag\n12.03.2026;Miete Büro;-850,00\n13.03.2026;Honorar Kunde Nord;1.200,00"],
      "umsaetze.csv",
      { type: "text/csv" },
    );
    const earlier = createImportBatch(
      [
        {
          id: "bank-earlier",
          periodId,
          date: "2026-03-12",
          bookingText: "Miete Büro",
          amount: -850,
          importedBookingText: "Miete Büro",
          importedDate: "2026-03-12",
          importedAmount: -850,
        } as BankTransaction,
      ],
      { periodId, source: "statement_pdf", fileName: "frueher.csv", note: "" },
    ).transactions;
    const env: Partial<StatementImportEnvironment> = {
      ...h.env,
      readDocumentText: readDocumentText,
      readStatementCsv: async (text, options, account) => {
        const { readStatementCsv } = await import("./statement-csv-reading");
        const reading = readStatementCsv(text, options, account);
        // Another import of the same rent stored while this one was read.
        h.storage.setItem(key, JSON.stringify(emptyDocument(earlier)));
        return reading;
      },
    };
    await startStatementImportJob(csv, { periodId, dataStorageKey: key }, env);
    expect(h.stored().bankTransactions.map((booking) => booking.bookingText)).toEqual([
      "Honorar Kunde Nord",
      "Miete Büro",
    ]);
    expect(currentStatementImportJob()).toMatchObject({ status: "done", rowCount: 1, skippedDuplicateCount: 1 });
  });

  it("stamps a CSV's bookings anew when the month's bookings changed while their texts were made", async () => {
    const h = harness({ initial: emptyDocument() });
    const rows = Array.from(
      { length: 1200 },
      (_, n) => `${String(1 + (n % 28)).padStart(2, "0")}.03.2026;Lieferung ${n};-${n + 1},00`,
    );
    const csv = new File([`Buchungstag;Verwendungszweck;Betrag\n${rows.join("\n")}`], "umsaetze.csv", {
      type: "text/csv",
    });
    // Another writer stores the month with the first row already booked, after the read and before the write.
    const [first] = createImportBatch(
      [
        {
          id: "bank-other",
          periodId,
          date: "2026-03-01",
          bookingText: "Lieferung 0",
          amount: -1,
          importedBookingText: "Lieferung 0",
          importedDate: "2026-03-01",
          importedAmount: -1,
        } as BankTransaction,
      ],
      { periodId, source: "statement_pdf", fileName: "frueher.csv", note: "" },
    ).transactions;
    let read = false;
    let changed = false;
    const storage = {
      getItem: (name: string) => {
        if (read && !changed) {
          changed = true;
          h.storage.setItem(key, JSON.stringify(emptyDocument([first])));
        }
        return h.storage.getItem(name);
      },
      setItem: (name: string, value: string) => h.storage.setItem(name, value),
      removeItem: (name: string) => h.storage.removeItem(name),
    };
    await startStatementImportJob(
      csv,
      { periodId, dataStorageKey: key },
      {
        ...h.env,
        storage: () => storage,
        readDocumentText: readDocumentText,
        readStatementCsv: async (text, options, account) => {
          const { readStatementCsv } = await import("./statement-csv-reading");
          const reading = readStatementCsv(text, options, account);
          read = true;
          return reading;
        },
      },
    );
    expect(changed).toBe(true);
    const stored = h.stored();
    expect(stored.bankTransactions).toHaveLength(1200);
    expect(stored.bankTransactions.at(-1)?.id).toBe("bank-other");
    expect(new Set(stored.bankTransactions.map((booking) => booking.id)).size).toBe(1200);
    expect(storedWholeText(h.storage, key)).toBe(JSON.stringify(stored));
    expect(currentStatementImportJob()).toMatchObject({ status: "done", rowCount: 1199, skippedDuplicateCount: 1 });
  });

  it("keeps what the page stored after the import's document and its text were made", async () => {
    const held = emptyDocument();
    const h = harness({ initial: held });
    sharePageDocument(key, h.storage.getItem(key), held);
    cleanups.push(() => {
      sharePageDocument(key, null, undefined);
      forgetStoredParts();
    });
    const rows = Array.from({ length: 30 }, (_, n) => `0${1 + (n % 9)}.03.2026;Lieferung ${n};-${n + 1},00`);
    const csv = new File([`Buchungstag;Verwendungszweck;Betrag\n${rows.join("\n")}`], "umsaetze.csv", {
      type: "text/csv",
    });
    // The page's next document keeps the bookings list and adds a receipt, stored at the write's
    // reading (the document made ahead reads once before it).
    const receipt = { id: "receipt-neu", periodId, supplier: "Bäckerei Kühn", grossAmount: 4.2 };
    const next = { ...held, receipts: [receipt] } as unknown as WorkspaceData;
    let readsAfter = -1;
    const storage = {
      getItem: (name: string) => {
        if (readsAfter >= 0 && (readsAfter += 1) === 2) {
          const text = JSON.stringify(next);
          h.storage.setItem(key, text);
          sharePageDocument(key, text, next);
        }
        return h.storage.getItem(name);
      },
      setItem: (name: string, value: string) => h.storage.setItem(name, value),
      removeItem: (name: string) => h.storage.removeItem(name),
    };
    await startStatementImportJob(
      csv,
      { periodId, dataStorageKey: key },
      {
        ...h.env,
        storage: () => storage,
        readDocumentText,
        readStatementCsv: async (text, options, account) => {
          const { readStatementCsv } = await import("./statement-csv-reading");
          const reading = readStatementCsv(text, options, account);
          readsAfter = 0;
          return reading;
        },
      },
    );
    expect(readsAfter).toBeGreaterThanOrEqual(2);
    const stored = h.stored();
    expect(stored.receipts).toEqual([receipt]);
    expect(stored.bankTransactions).toHaveLength(30);
    expect(storedWholeText(h.storage, key)).toBe(JSON.stringify(stored));
  });

  it("writes the document the page holds as stored exactly, beside the bookings it adds", async () => {
    const bookings = Array.from(
      { length: 1200 },
      (_, n) =>
        ({
          id: `bank-${n}`,
          periodId: "2026-02",
          date: "2026-02-03",
          bookingText: `Lastschrift Müller ${n}`,
          amount: -n,
        }) as BankTransaction,
    );
    const held = {
      ...emptyDocument(bookings),
      receipts: bookings.map((booking) => ({ id: `r-${booking.id}`, note: "€" })),
    } as unknown as WorkspaceData;
    const h = harness({ initial: held });
    sharePageDocument(key, h.storage.getItem(key), held);
    cleanups.push(() => {
      sharePageDocument(key, null, undefined);
      forgetStoredParts();
    });
    const csv = new File(["Buchungstag;Verwendungszweck;Betrag\n12.03.2026;Miete Büro;-850,00"], "umsaetze.csv", {
      type: "text/csv",
    });
    await startStatementImportJob(csv, { periodId, dataStorageKey: key }, { ...h.env, readDocumentText });
    const written = h.events.find((event) => event.name === statementImportDataChangedEvent)?.detail as {
      written?: { text: string; document: WorkspaceData };
    };
    expect(written.written?.document.bankTransactions).toHaveLength(1201);
    expect(storedWholeText(h.storage, key)).toBe(JSON.stringify(written.written?.document));
  });

  it("stamps thousands of rows a slice at a time into one batch, ids unique against every stored booking", async () => {
    const rows = Array.from(
      { length: 1200 },
      (_, n) => `${String(1 + (n % 28)).padStart(2, "0")}.03.2026;Rechnung ${n};-${n + 1},00`,
    );
    const csv = () =>
      new File([`Buchungstag;Verwendungszweck;Betrag\n${rows.join("\n")}`], "umsaetze.csv", { type: "text/csv" });
    const imported = async (initial: WorkspaceData) => {
      const h = harness({ initial });
      await startStatementImportJob(csv(), { periodId, dataStorageKey: key }, { ...h.env, readDocumentText });
      return JSON.parse(storedWholeText(h.storage, key) as string) as WorkspaceData;
    };
    const first = (await imported(emptyDocument())).bankTransactions;
    expect(first).toHaveLength(1200);
    // Bookings of another month holding the ids a first and a late slice would give.
    const taken = [first[2], first[900]].map((booking) => ({ ...booking, periodId: "2026-02", date: "2026-02-01" }));
    const data = await imported(emptyDocument(taken));
    const [batch] = data.importBatches;
    const fresh = data.bankTransactions.slice(0, 1200);
    expect(data.bankTransactions.slice(1200)).toEqual(taken);
    expect(new Set(data.bankTransactions.map((booking) => booking.id)).size).toBe(1202);
    expect(fresh[2].id).not.toBe(first[2].id);
    expect(fresh[900].id).not.toBe(first[900].id);
    expect(fresh.map((booking) => booking.bookingText)).toEqual(first.map((booking) => booking.bookingText));
    expect(batch.transactionIds).toEqual(fresh.map((booking) => booking.id));
    expect(batch.rowCount).toBe(1200);
    expect(new Set(fresh.map((booking) => booking.importBatchId))).toEqual(new Set([batch.id]));
  });

  it("imports a CSV file locally, keeps changes made meanwhile, and skips everything on a second run", async () => {
    const h = harness({ initial: emptyDocument() });
    const csv = new File(
      ["Buchungstag;Verwendungszweck;Betrag\n12.03.2026;Miete Büro;-850,00\n13.03.2026;Honorar Kunde Nord;1.200,00"],
      "umsaetze.csv",
      {
        type: "text/csv",
      },
    );
    const env: Partial<StatementImportEnvironment> = {
      ...h.env,
      readDocumentText: async (file, options) => {
        // A change made in a view while the job reads the file.
        h.storage.setItem(key, JSON.stringify({ ...h.stored(), receipts: [{ id: "receipt-neu" }] }));
        return readDocumentText(file, options);
      },
    };
    // The month the import went to, as the view saw it when the import started.
    const shown = {
      ...emptyDocument(),
      businesses: [{ id: "business-default", name: "Haupt GmbH", country: "DE" }],
      periods: [
        { id: periodId, year: 2026, month: 3, label: "März 2026", status: "open", businessId: "business-default" },
      ],
    } as unknown as WorkspaceData;
    await startStatementImportJob(csv, { periodId, dataStorageKey: key, allowExternal: true, currentData: shown }, env);
    expect(currentStatementImportJob()?.message).toBe(
      "2 Buchung(en) wurden ausgewertet und automatisch in Haupt GmbH, März 2026 importiert.",
    );
    const first = h.stored();
    expect(first.receipts).toEqual([{ id: "receipt-neu" }]);
    expect(first.bankTransactions.map((transaction) => [transaction.amount, transaction.importSource])).toEqual([
      [-850, "statement_pdf"],
      [1200, "statement_pdf"],
    ]);
    expect(first.bankTransactions[0].importBatchId).toBe(first.importBatches[0].id);
    expect(first.importBatches[0].id).toMatch(/^import-statement_pdf-\d+$/);
    // The job's base document is let go with the job.
    expect(heldJobDocumentKeys()).not.toContain(key);

    await startStatementImportJob(csv, { periodId, dataStorageKey: key }, env);
    expect(h.stored().bankTransactions).toHaveLength(2);
    expect(h.stored().importBatches).toHaveLength(1);
    expect(currentStatementImportJob()).toMatchObject({
      status: "done",
      rowCount: 0,
      skippedDuplicateCount: 2,
      message: "Keine neuen Buchungen importiert. 2 Buchung(en) waren bereits vorhanden.",
      step: "Keine neuen Buchungen.",
    });
    expect(h.events).toHaveLength(1);
  });

  it("leaves out bookings of another month and unreadable rows, naming both, and adds nothing again after an edit", async () => {
    const march = {
      ...emptyDocument(),
      periods: [{ id: periodId, label: "März 2026", year: 2026, month: 3, status: "open" }],
    } as WorkspaceData;
    const h = harness({ initial: march });
    const env = { ...h.env, readDocumentText: readDocumentText };
    const csv = new File(
      [
        [
          "Buchungstag;Verwendungszweck;Betrag",
          "28.02.2026;Miete Februar;-850,00",
          "03.03.2026;Strom März;-85,00",
          "05.03.2026;Honorar;1.200,00",
          "06.03.2026;Kaputt;zwölf",
          "01.04.2026;Miete April;-850,00",
        ].join("\n"),
      ],
      "umsaetze.csv",
      { type: "text/csv" },
    );
    await startStatementImportJob(csv, { periodId, dataStorageKey: key }, env);
    expect(h.stored().bankTransactions.map((transaction) => transaction.bookingText)).toEqual([
      "Strom März",
      "Honorar",
    ]);
    expect(currentStatementImportJob()).toMatchObject({
      status: "done",
      rowCount: 2,
      message:
        "2 Buchung(en) wurden ausgewertet und automatisch importiert. 2 Buchung(en) außerhalb von März 2026 wurden nicht importiert (28.02.2026, 01.04.2026). Bitte im passenden Monat importieren. 1 Zeile(n) konnten nicht gelesen werden und wurden nicht importiert (Zeile 5). Bitte im Import-Test prüfen. Gelesen: 5 Buchungszeile(n).",
      step: "Import abgeschlossen. Nicht importiert: 2 außerhalb von März 2026, 1 Zeile(n) nicht gelesen.",
    });

    const edited = h.stored();
    // Text, date and amount corrected by hand: the file's rows are still the ones imported.
    edited.bankTransactions[0] = {
      ...edited.bankTransactions[0],
      bookingText: "Stadtwerke Abschlag März",
      amount: -58,
      date: "2026-03-04",
    };
    h.storage.setItem(key, JSON.stringify(edited));
    dismissStatementImportJob();
    await startStatementImportJob(csv, { periodId, dataStorageKey: key }, env);
    expect(h.stored().bankTransactions).toHaveLength(2);
    expect(currentStatementImportJob()).toMatchObject({ rowCount: 0, skippedDuplicateCount: 2 });
  });

  it("writes nothing into a month locked while the file was read, and says why", async () => {
    const march = {
      ...emptyDocument(),
      periods: [{ id: periodId, label: "März 2026", year: 2026, month: 3, status: "ready_for_elster" }],
    } as unknown as WorkspaceData;
    const csv = new File(
      ["Buchungstag;Verwendungszweck;Betrag\n12.03.2026;Miete Büro;-850,00\n13.03.2026;Honorar;1.200,00"],
      "umsaetze.csv",
      { type: "text/csv" },
    );
    const refusal =
      "Kontoauszug importieren ist nicht möglich, solange März 2026 abgeschlossen ist. Bitte im Monatsabschluss zuerst die Sperre lösen.";
    // Locked by status alone, or by its lock time while the status says otherwise.
    for (const lock of [{ status: "submitted" }, { status: "in_review", lockedAt: "2026-04-10T08:00:00.000Z" }]) {
      dismissStatementImportJob();
      const h = harness({ initial: march });
      let lockedText = "";
      const env: Partial<StatementImportEnvironment> = {
        ...h.env,
        readDocumentText: async (file, options) => {
          const stored = h.stored();
          h.storage.setItem(key, JSON.stringify({ ...stored, periods: [{ ...stored.periods[0], ...lock }] }));
          lockedText = h.storage.getItem(key) ?? "";
          return readDocumentText(file, options);
        },
      };
      await startStatementImportJob(csv, { periodId, dataStorageKey: key }, env);
      expect(h.storage.getItem(key)).toBe(lockedText);
      expect(h.events).toEqual([]);
      expect(currentStatementImportJob()).toMatchObject({ status: "failed", message: refusal });
      expect(h.notes).toEqual([{ title: "Kontoauszug nicht importiert", body: refusal }]);
    }
  });

  it("writes nothing into a month of a business deleted while the file was read", async () => {
    const first = createInitialWorkspaceData(normalizeCompanyProfile({ name: "Haupt GmbH" }), {
      now: new Date(2026, 2, 5),
    });
    const withSecond = selectPeriod(addBusiness(first, "Zweit").data, 2026, 3, "business-zweit");
    const target = withSecond.data.activePeriodId;
    expect(target).toBe("business-zweit-2026-03");
    const csv = new File(
      ["Buchungstag;Verwendungszweck;Betrag\n12.03.2026;Miete Büro;-850,00\n13.03.2026;Honorar;1.200,00"],
      "umsaetze.csv",
      { type: "text/csv" },
    );
    const h = harness({ initial: withSecond.data });
    let afterDelete = "";
    const env: Partial<StatementImportEnvironment> = {
      ...h.env,
      readDocumentText: async (file, options) => {
        const removed = removeBusiness(h.stored(), "business-zweit");
        h.storage.setItem(key, JSON.stringify(removed.data));
        afterDelete = h.storage.getItem(key) ?? "";
        return readDocumentText(file, options);
      },
    };
    await startStatementImportJob(csv, { periodId: target, dataStorageKey: key }, env);
    const refusal = `Kontoauszug importieren ist nicht möglich: ${deletedBusinessReason}`;
    expect(h.storage.getItem(key)).toBe(afterDelete);
    expect(currentStatementImportJob()).toMatchObject({ status: "failed", message: refusal });
    expect(h.notes).toEqual([{ title: "Kontoauszug nicht importiert", body: refusal }]);
    // A new business of the same name gets the same id and month, and none of the bookings.
    const again = selectPeriod(addBusiness(h.stored(), "Zweit").data, 2026, 3, "business-zweit");
    expect(again.period.id).toBe(target);
    expect(again.data.bankTransactions).toEqual([]);
  });

  it("refuses a CSV without a recognisable header in German and stores nothing", async () => {
    const h = harness({ initial: emptyDocument() });
    // Without a header, two figures in a row of which neither moves by the other cannot be told apart.
    const rows = "12.03.2026;Miete Büro;-850,00;3.150,00\n13.03.2026;Honorar;1.200,00;4.100,00";
    const csv = new File([rows], "umsaetze.csv", { type: "text/csv" });
    await startStatementImportJob(csv, { periodId, dataStorageKey: key }, { ...h.env, readDocumentText });
    expect(currentStatementImportJob()).toMatchObject({
      status: "failed",
      message:
        "Kontoauszug-CSV nicht importiert: keine Spalten für Datum, Buchungstext, Betrag erkannt. Die Datei hat die Spalten „12.03.2026“, „Miete Büro“, „-850,00“, „3.150,00“. Erwartet wird eine Kopfzeile mit Datum, Buchungstext oder Zahlungspartner und Betrag (oder Soll/Haben), oder eine Datei ohne Kopfzeile, deren Zeilen alle ein Datum, einen Text und Beträge in denselben Spalten enthalten. Bitte die Datei im Import-Test prüfen.",
    });
    expect(h.stored().bankTransactions).toEqual([]);
  });

  it.each([
    [
      "a header line alone",
      "Buchungstag;Verwendungszweck;Betrag\r\n",
      "failed",
      "Kontoauszug-CSV nicht importiert: Die Datei enthält nur die Kopfzeile und keine Buchungszeilen.",
    ],
    [
      "CR-only line ends and a 0,00 row",
      "Buchungstag;Verwendungszweck;Betrag\r03.03.2026;Strom;-85,00\r04.03.2026;Zinsen;0,00\r",
      "done",
      "1 Buchung(en) wurden ausgewertet und automatisch importiert. 1 Buchung(en) über 0,00 € wurden nicht importiert. Gelesen: 2 Buchungszeile(n).",
    ],
  ])("reads a CSV with %s and says what it found", async (_label, text, status, message) => {
    const h = harness({ initial: emptyDocument() });
    await startStatementImportJob(
      new File([text], "umsaetze.csv", { type: "text/csv" }),
      { periodId, dataStorageKey: key },
      { ...h.env, readDocumentText },
    );
    expect(currentStatementImportJob()).toMatchObject({ status, message });
  });

  const otherFormatAdvice =
    "Dieses Format wird nicht gelesen. Bitte im Online-Banking den Umsatz-Export als CSV (oder den Kontoauszug als PDF) herunterladen und diese Datei importieren.";
  // Chosen under "all files" in the picker: a workbook, a CAMT or MT940 download, a document.
  it.each([
    [
      "umsaetze.xlsx",
      "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
      [0x50, 0x4b, 0x03, 0x04, 0x14, 0x00],
      "Kontoauszug nicht importiert: Die Datei ist eine Arbeitsmappe (Excel-XLSX oder ODS), keine CSV- oder Textdatei. Bitte in der Tabellenkalkulation als „CSV (Trennzeichen-getrennt)“ speichern oder die CSV-Datei der Bank importieren.",
    ],
    [
      "umsaetze.xls",
      "application/vnd.ms-excel",
      [0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1],
      "Kontoauszug nicht importiert: Die Datei ist eine ältere Excel-Arbeitsmappe (XLS), keine CSV- oder Textdatei. Bitte in Excel als „CSV (Trennzeichen-getrennt)“ speichern oder die CSV-Datei der Bank importieren.",
    ],
    [
      "auszug.sta",
      "",
      [...new TextEncoder().encode(":20:STARTUMSE\r\n:25:50010517/0123456789\r\n")],
      `Kontoauszug nicht importiert: Die Datei ist ein MT940-Kontoauszug (SWIFT-Format). ${otherFormatAdvice}`,
    ],
    [
      "auszug-mt940.txt",
      "text/plain",
      [
        ...new TextEncoder().encode(
          ":20:STARTUMSE\n:25:DE12345678901234567890\n:28C:00004/001\n:60F:C260331EUR4210,55\n",
        ),
      ],
      `Kontoauszug nicht importiert: Die Datei ist ein MT940-Kontoauszug (SWIFT-Format). ${otherFormatAdvice}`,
    ],
    [
      "auszug.xml",
      "application/xml",
      [
        ...new TextEncoder().encode(
          '<?xml version="1.0"?>\n<Document xmlns="urn:iso:std:iso:20022:tech:xsd:camt.053.001.08"><BkToCstmrStmt>',
        ),
      ],
      `Kontoauszug nicht importiert: Die Datei ist ein CAMT.053-Kontoauszug (XML nach ISO 20022). ${otherFormatAdvice}`,
    ],
  ])("refuses %s in German, keeping the stored file and the month unchanged", async (name, type, bytes, message) => {
    const h = harness({ initial: emptyDocument() });
    const saved: string[] = [];
    const file = new File([new Uint8Array(bytes)], name, { type });
    await startStatementImportJob(
      file,
      { periodId, dataStorageKey: key },
      {
        ...h.env,
        readDocumentText,
        saveFile: async (given) => {
          saved.push(given.name);
          return {
            id: "statement-2",
            kind: "statement",
            fileName: given.name,
            mimeType: type,
            size: 0,
            fingerprint: null,
            createdAt: "",
            dataUrl: "",
          };
        },
      },
    );
    expect(currentStatementImportJob()).toMatchObject({ status: "failed", message, step: "Import abgebrochen." });
    expect(saved).toEqual([name]);
    expect(h.stored().bankTransactions).toEqual([]);
  });

  it.each([
    [true, [-80, 1190, -45.9]],
    [false, [-80, -45.9]],
  ])(
    "holds a booking that breaks the running balance until the user decides (import: %s)",
    async (importThem, amounts) => {
      const h = harness({ initial: emptyDocument() });
      // The balance falls by 1.190,00 on the 7th: the bank booked a debit the file shows as a credit.
      const csv = [
        "Buchungstag;Verwendungszweck;Betrag;Saldo",
        "01.03.2026;Anfangssaldo;;4.210,55",
        "02.03.2026;Lastschrift Stadtwerke;-80,00;4.130,55",
        "07.03.2026;Rücklastschrift Kunde Nord GmbH RE-2026-001;1.190,00;2.940,55",
        "15.03.2026;Kartenzahlung Bürobedarf;-45,90;2.894,65",
      ].join("\n");
      await startStatementImportJob(
        new File([csv], "umsaetze.csv", { type: "text/csv" }),
        { periodId, dataStorageKey: key },
        { ...h.env, readDocumentText },
      );
      expect(currentStatementImportJob()).toMatchObject({ status: "done", rowCount: 2, heldCount: 1 });
      expect(currentStatementImportJob()?.message).toContain(
        "1 Buchung(en) passen nicht zu den Salden des Kontoauszugs und wurden nicht importiert. Zeile 4 (07.03.2026, Rücklastschrift Kunde Nord GmbH RE-2026-001): gelesen +1.190,00 €, laut Saldo −1.190,00 € (Saldo danach +2.940,55 €).",
      );
      expect(h.stored().bankTransactions.map((booking) => booking.amount)).toEqual([-80, -45.9]);
      decideHeldStatementBookings(importThem);
      expect(currentStatementImportJob()).toMatchObject({ heldCount: 0 });
      expect(
        h
          .stored()
          .bankTransactions.map((booking) => booking.amount)
          .sort((a, b) => a - b),
      ).toEqual([...amounts].sort((a, b) => a - b));
      // Decided once: a second answer changes nothing.
      expect(decideHeldStatementBookings(true)).toBeUndefined();
    },
  );

  it("holds the bookings of a headerless file whose sign nothing gives, and names them, until the user decides", async () => {
    const h = harness({ initial: emptyDocument() });
    const csv = [
      "03.03.2026;Miete März Hausverwaltung;850,00",
      "05.03.2026;Gutschrift Kunde Müller RE-1;1.190,00",
      "10.03.2026;Lastschrift Tankstelle Aral;65,40",
    ].join("\n");
    await startStatementImportJob(
      new File([csv], "umsaetze.csv", { type: "text/csv" }),
      { periodId, dataStorageKey: key },
      { ...h.env, readDocumentText },
    );
    expect(currentStatementImportJob()).toMatchObject({ status: "done", rowCount: 2, heldCount: 1, heldKind: "sign" });
    expect(currentStatementImportJob()?.message).toContain(
      "1 Buchung(en) stehen ohne Vorzeichen in der Datei, und weder eine Soll/Haben-Angabe noch ein Saldo noch der Buchungstext zeigt, ob es eine Gutschrift oder eine Belastung ist; sie wurden nicht importiert. Betroffen: Zeile 1 (03.03.2026, Miete März Hausverwaltung, +850,00 €).",
    );
    expect(h.stored().bankTransactions.map((booking) => booking.amount)).toEqual([1190, -65.4]);
    expect(decideHeldStatementBookings(false)).toBe(
      "1 Buchung(en), deren Vorzeichen die Datei nicht angibt, wurden weggelassen.",
    );
    expect(h.stored().bankTransactions.map((booking) => booking.amount)).toEqual([1190, -65.4]);
  });

  it("names the rows of another month instead of blaming the provider or losing them to an empty OCR", async () => {
    const march = {
      ...emptyDocument(),
      periods: [{ id: periodId, label: "März 2026", year: 2026, month: 3, status: "open" }],
    } as WorkspaceData;
    const february = [{ date: "2026-02-27", amount: -85, bookingText: "Strom Februar" }];
    const message =
      "Keine Buchungen importiert. 1 Buchung(en) außerhalb von März 2026 wurden nicht importiert (27.02.2026). Bitte im passenden Monat importieren. Gelesen: 1 Buchungszeile(n).";
    const provider = harness({ initial: march, answer: () => ({ rows: february }) });
    await startStatementImportJob(
      new File([new Uint8Array([1])], "foto.jpg", { type: "image/jpeg" }),
      { periodId, dataStorageKey: key, allowExternal: true },
      provider.env,
    );
    expect(currentStatementImportJob()).toMatchObject({ status: "failed", message });
    dismissStatementImportJob();
    const local = harness({ initial: march, text: (ocr) => (ocr ? "" : "27.02.2026 Strom Februar 85,00-") });
    await startStatementImportJob(
      new File(["x"], "auszug.txt", { type: "text/plain" }),
      { periodId, dataStorageKey: key },
      local.env,
    );
    expect(currentStatementImportJob()).toMatchObject({ status: "failed", message });
  });

  it("names the provider's 0,00 and unreadable rows next to the bookings it imports", async () => {
    const rows = [
      { date: "2026-03-03", amount: -85, bookingText: "Strom" },
      { date: "2026-03-04", amount: 0, bookingText: "Kontoführung" },
      { amount: 12, bookingText: "ohne Datum", warnings: ["Datum nicht lesbar"] },
    ];
    const h = harness({ initial: emptyDocument(), answer: () => ({ rows }) });
    await startStatementImportJob(
      new File([new Uint8Array([1])], "foto.jpg", { type: "image/jpeg" }),
      { periodId, dataStorageKey: key, allowExternal: true },
      h.env,
    );
    expect(h.stored().bankTransactions.map((transaction) => transaction.amount)).toEqual([-85]);
    expect(currentStatementImportJob()?.message).toBe(
      "1 Buchung(en) wurden ausgewertet und automatisch importiert. 1 Buchung(en) über 0,00 € wurden nicht importiert. 1 Zeile(n) konnten nicht gelesen werden und wurden nicht importiert (Zeile 3). Bitte im Import-Test prüfen. Gelesen: 3 Buchungszeile(n).",
    );
  });

  it("gives a new booking whose id is taken a unique id instead of two bookings with one id", async () => {
    const other = {
      id: "bank-statement-2026-03-1-1-850.00",
      periodId,
      date: "2026-03-01",
      bookingText: "Miete Lager",
      amount: -850,
      category: "Miete",
      status: "cleared",
      importSource: "statement_pdf",
      receiptId: "receipt-lager",
    } as BankTransaction;
    const h = harness({ initial: emptyDocument([other]), text: () => statementLines });
    await startStatementImportJob(
      new File([statementLines], "auszug.txt", { type: "text/plain" }),
      { periodId, dataStorageKey: key },
      h.env,
    );
    const transactions = h.stored().bankTransactions;
    expect(transactions).toHaveLength(3);
    expect(new Set(transactions.map((transaction) => transaction.id)).size).toBe(3);
    expect(transactions[2]).toEqual(other);
    expect(transactions[0].id).toMatch(/^bank-statement-2026-03-1-1-850\.00-[0-9a-z]{6}$/);
    expect(h.stored().importBatches[0].transactionIds).toEqual([transactions[0].id, transactions[1].id]);
  });

  it("reads a photo without consent by OCR only", async () => {
    const h = harness({ initial: emptyDocument(), text: (ocr) => (ocr ? statementLines : "") });
    await startStatementImportJob(
      new File([new Uint8Array([1])], "foto.jpg", { type: "image/jpeg" }),
      { periodId, dataStorageKey: key },
      h.env,
    );
    expect(h.reads).toEqual([true]);
    expect(h.history.map((job) => job?.step)).toContain("Letzte OCR-Auslese wird versucht.");
    expect(currentStatementImportJob()).toMatchObject({ status: "done", rowCount: 2 });
    expect(h.sent).toEqual([]);
  });

  it.each([
    {
      name: "rows that all fail parsing",
      initial: emptyDocument(),
      saveFile: undefined,
      message: "Kontoauszug wurde gelesen, aber keine buchbaren Positionen erkannt.",
      step: "Keine Buchungen erkannt.",
    },
    {
      name: "no stored document and no caller copy",
      initial: undefined,
      saveFile: undefined,
      message: "Lokale App-Daten konnten für den Kontoauszug-Import nicht geladen werden.",
      step: "Import abgebrochen.",
    },
    {
      name: "a store failure",
      initial: emptyDocument(),
      saveFile: async () => {
        throw new Error("Datei konnte nicht gespeichert werden: Datenträger voll");
      },
      message: "Datei konnte nicht gespeichert werden: Datenträger voll",
      step: "Import abgebrochen.",
    },
  ])("ends failed on $name", async ({ name, initial, saveFile, message, step }) => {
    const text = name === "rows that all fail parsing" ? "Kein Datum hier\nauch nicht hier" : statementLines;
    const h = harness({ initial, text: () => text });
    await startStatementImportJob(
      new File([text], "auszug.txt", { type: "text/plain" }),
      { periodId, dataStorageKey: key },
      { ...h.env, ...(saveFile ? { saveFile } : {}) },
    );
    expect(currentStatementImportJob()).toMatchObject({ status: "failed", message, step });
    expect(h.notes).toEqual([{ title: "Kontoauszug nicht importiert", body: message }]);
    expect(h.events).toEqual([]);
  });

  it("refuses a second start while running", async () => {
    let release: () => void = () => undefined;
    const gate = new Promise<void>((resolve) => {
      release = resolve;
    });
    const h = harness({ initial: emptyDocument() });
    const env = {
      ...h.env,
      readDocumentText: async () => {
        await gate;
        return { text: statementLines, warnings: [] };
      },
    };
    const file = new File([statementLines], "auszug.txt", { type: "text/plain" });
    const first = startStatementImportJob(file, { periodId, dataStorageKey: key }, env);
    await Promise.resolve();
    const id = currentStatementImportJob()?.id;
    expect(currentStatementImportJob()?.status).toBe("running");
    await startStatementImportJob(file, { periodId, dataStorageKey: key }, env);
    expect(currentStatementImportJob()?.id).toBe(id);
    release();
    await first;
    expect(currentStatementImportJob()).toMatchObject({ id, status: "done" });
    // Only the job that ran announces its end.
    expect(h.ended).toEqual(["done"]);
  });

  it.each([
    ["done", "Buchungstag;Verwendungszweck;Betrag\n12.03.2026;Miete Büro;-850,00", undefined],
    ["failed", "Buchungstag;Verwendungszweck;Betrag\n", undefined],
    ["failed", "", new Error("Ordner nicht beschreibbar.")],
  ])("announces its end once, after its final status %s", async (status, text, saveFailure) => {
    const h = harness({ initial: emptyDocument() });
    const env: Partial<StatementImportEnvironment> = {
      ...h.env,
      readDocumentText,
      ...(saveFailure ? { saveFile: () => Promise.reject(saveFailure) } : {}),
    };
    const csv = new File([text], "umsaetze.csv", { type: "text/csv" });
    await startStatementImportJob(csv, { periodId, dataStorageKey: key }, env);
    expect(h.ended).toEqual([status]);
  });
});

describe("import batches and statement text", () => {
  it("makes the batch id and time when none is given and keeps a booking's own source", () => {
    const bookings = [
      { id: "b1", importSource: "manual" },
      { id: "b2", importSource: "" },
    ] as BankTransaction[];
    const { batch, transactions } = createImportBatch(
      bookings,
      { periodId, source: "statement_pdf", fileName: "a.pdf", note: "Kontoauszug-Import" },
      Date.UTC(2026, 2, 31, 8),
    );
    expect(batch).toEqual({
      id: `import-statement_pdf-${Date.UTC(2026, 2, 31, 8)}`,
      periodId,
      source: "statement_pdf",
      fileName: "a.pdf",
      createdAt: "2026-03-31T08:00:00.000Z",
      transactionIds: ["b1", "b2"],
      rowCount: 2,
      note: "Kontoauszug-Import",
    });
    expect(transactions.map((transaction) => [transaction.importSource, transaction.importBatchId])).toEqual([
      ["manual", batch.id],
      ["statement_pdf", batch.id],
    ]);
    expect(bookings[0].importBatchId).toBeUndefined();
  });

  it.each([
    [
      "two dates and two amounts in 200 characters",
      `${"x".repeat(180)}\n01.03.2026 Miete -850,00\n2026-03-02 Lohn 1.234,56`,
      true,
    ],
    ["dates without year", `${"x".repeat(180)}\n02.03. 02.03. Miete 850,00 S\n09.03. 09.03. Lohn 1 234,56 H`, true],
    ["too short", "01.03.2026 Miete -850,00\n02.03.26 Lohn 1.234,56", false],
    ["one amount only", `${"x".repeat(200)}\n01.03.2026 Miete -850,00\n02.03.2026 Lohn`, false],
    ["amounts glued to words", `${"x".repeat(200)}\n01.03.2026 Miete EUR850,00\n02/03/2026 Lohn 1234,56EUR`, false],
  ])("looksLikeStatementText: %s", (_name, text, expected) => {
    expect(looksLikeStatementText(text)).toBe(expected);
  });
});
