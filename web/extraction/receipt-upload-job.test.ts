import { afterEach, describe, expect, it, vi } from "vitest";
import {
  dispatchWindowEvent,
  longJobEndedEvent,
  receiptUploadDataChangedEvent,
  windowClosingEvent,
} from "../accounting/window-events";
import type { Receipt } from "../accounting/records";
import type { BackgroundJob } from "../store/background-job";
import { addBusiness, removeBusiness, selectPeriod } from "../store/businesses";
import { createInitialWorkspaceData, normalizeCompanyProfile } from "../store/company";
import type { KeyValueStorage } from "../store/data-store";
import { deletedBusinessReason } from "../store/month-lock";
import { MemoryStorage } from "../store/memory-storage";
import type { LocalVaultFile, WorkspaceData } from "../store/types";
import {
  currentReceiptUploadJob,
  dismissReceiptUploadJob,
  startReceiptUploadJob,
  subscribeReceiptUploadJob,
  receiptInboxAction,
  receiptNotPersistedMessage,
  receiptUploadAction,
  receiptStorageFullReason,
  receiptTooLargeReason,
  receiptWriteSpacing,
  type ReceiptUploadEnvironment,
  type ReceiptUploadJobOptions,
} from "./receipt-upload-job";
import { heldJobDocumentKeys } from "./import-job-environment";
import { storedWholeText } from "../store/stored-parts";
import { storageFullMessage } from "../base/error-text";

const key = "melkar-data-v1:user-1";

function documentWith(receipts: Receipt[] = []): WorkspaceData {
  return {
    activePeriodId: "2026-03",
    periods: [],
    receipts,
    bankTransactions: [],
    salesEntries: [],
    importBatches: [],
  } as unknown as WorkspaceData;
}

function receiptFor(file: File, attachmentId: string, fingerprint: string, extra: Partial<Receipt> = {}): Receipt {
  return {
    id: `receipt-${file.name}-${attachmentId || "ohne"}`,
    periodId: "2026-03",
    source: "extracted",
    inbox: true,
    fileName: file.name,
    attachmentId,
    attachmentFingerprint: fingerprint,
    supplier: "Lieferant",
    invoiceDate: "2026-03-10",
    grossAmount: 11.9,
    netAmount: 10,
    vatAmount: 1.9,
    vatRate: 19,
    category: "Sonstiges",
    status: "new",
    note: "",
    ...extra,
  };
}

interface Harness {
  /** The job's clock: only what a test moves it by passes. */
  clock: { ms: number };
  storage: MemoryStorage;
  events: { name: string; detail: unknown }[];
  /** The job's status at each announcement of its end (kept apart from the other events). */
  ended: (string | undefined)[];
  notes: { title: string; body: string }[];
  env: Partial<ReceiptUploadEnvironment>;
  history: (BackgroundJob | null)[];
  stored(): WorkspaceData;
}

function harness(initial?: WorkspaceData): Harness {
  const storage = new MemoryStorage();
  if (initial) storage.setItem(key, JSON.stringify(initial));
  const events: Harness["events"] = [];
  const ended: Harness["ended"] = [];
  const notes: Harness["notes"] = [];
  const history: (BackgroundJob | null)[] = [];
  const unsubscribe = subscribeReceiptUploadJob((job) => history.push(job));
  cleanups.push(unsubscribe);
  let counter = 0;
  const clock = { ms: 0 };
  return {
    clock,
    storage,
    events,
    ended,
    notes,
    history,
    stored: () => JSON.parse(storedWholeText(storage, key) ?? "null") as WorkspaceData,
    env: {
      storage: () => storage,
      dispatch: (name, detail) => {
        if (name !== longJobEndedEvent) events.push({ name, detail });
        else if ((detail as { job: string }).job === "receipt-upload") ended.push(currentReceiptUploadJob()?.status);
      },
      notify: (title, body) => notes.push({ title, body }),
      changesPersisted: async () => true,
      now: () => clock.ms,
      // No window here; the test of a closing window uses the page's hook.
      onClosing: () => () => undefined,
      saveFile: async (file) => {
        counter += 1;
        return {
          id: `receipt-${counter}`,
          kind: "receipt",
          fileName: file.name,
          mimeType: file.type,
          size: file.size,
          fingerprint: `fp-${await file.text()}`,
          createdAt: "2026-03-10T10:00:00.000Z",
          dataUrl: "",
        } satisfies LocalVaultFile;
      },
    },
  };
}

const cleanups: (() => void)[] = [];

afterEach(() => {
  while (cleanups.length > 0) cleanups.pop()?.();
  dismissReceiptUploadJob();
  vi.unstubAllGlobals();
});

const readByFingerprint: ReceiptUploadJobOptions["extractReceipt"] = (file, attachmentId, storedFile) => ({
  receipt: receiptFor(file, attachmentId, storedFile?.fingerprint ?? ""),
  warnings: [],
});

const unreadable: ReceiptUploadJobOptions["createUnreadableReceipt"] = (file, attachmentId, storedFile, reason) =>
  receiptFor(file, attachmentId, storedFile?.fingerprint ?? "", {
    supplier: "Nicht ausgelesen",
    grossAmount: 0,
    netAmount: 0,
    vatAmount: 0,
    vatRate: 0,
    note: reason,
  });

const pdf = (name: string, content: string) => new File([content], name, { type: "application/pdf" });

describe("receipt upload job", () => {
  it.each([
    ["done", false],
    ["failed", true],
  ])("announces its end once, after its final status %s", async (status, failingWrite) => {
    const h = harness(documentWith());
    const full: KeyValueStorage = {
      getItem: (k) => h.storage.getItem(k),
      removeItem: (k) => h.storage.removeItem(k),
      setItem: () => {
        throw new Error("Speicher ist voll.");
      },
    };
    const env = { ...h.env, ...(failingWrite ? { storage: () => full } : {}) };
    const options = { dataStorageKey: key, extractReceipt: readByFingerprint, createUnreadableReceipt: unreadable };
    await startReceiptUploadJob([pdf("a.pdf", "a"), pdf("b.pdf", "b")], options, env);
    expect(h.ended).toEqual([status]);
    // A batch that does not start (nothing given) announces nothing.
    await startReceiptUploadJob([], options, env);
    expect(h.ended).toHaveLength(1);
  });

  it("starts nothing for an empty list or a list of empty entries", async () => {
    const h = harness(documentWith());
    await startReceiptUploadJob([], { extractReceipt: readByFingerprint, createUnreadableReceipt: unreadable }, h.env);
    await startReceiptUploadJob(
      [null, undefined],
      { extractReceipt: readByFingerprint, createUnreadableReceipt: unreadable },
      h.env,
    );
    expect(currentReceiptUploadJob()).toBeNull();
    expect(h.history).toEqual([null]);
  });

  it("skips a stored duplicate, re-reads the document before its write and reports the counts", async () => {
    const h = harness(documentWith([receiptFor(pdf("alt.pdf", "b"), "receipt-alt", "fp-b")]));
    const files = [pdf("a.pdf", "a"), pdf("b.pdf", "b"), pdf("c.pdf", "c")];
    const settled: [string, string, string][] = [];
    await startReceiptUploadJob(
      files,
      {
        dataStorageKey: key,
        extractReceipt: (file, attachmentId, storedFile) => {
          if (file.name === "c.pdf") {
            // A change made in a view while the job runs.
            const now = h.stored();
            h.storage.setItem(key, JSON.stringify({ ...now, salesEntries: [{ id: "sale-1" }] }));
          }
          return readByFingerprint(file, attachmentId, storedFile);
        },
        createUnreadableReceipt: unreadable,
        finalizeOriginalFile: (file, attachmentId, state) => {
          settled.push([file.name, attachmentId, state]);
        },
      },
      h.env,
    );
    const data = h.stored();
    expect(data.receipts.map((receipt) => receipt.fileName)).toEqual(["c.pdf", "a.pdf", "alt.pdf"]);
    expect(data.salesEntries).toEqual([{ id: "sale-1" }]);
    // The batch's receipts went in with one write, laid onto the change made meanwhile.
    expect(h.events).toEqual([
      {
        name: receiptUploadDataChangedEvent,
        detail: { receiptId: "receipt-c.pdf-receipt-3", periodId: "2026-03", written: expect.anything() },
      },
    ]);
    // The event hands over the text written and the document it is the text of.
    const { written } = h.events[0].detail as { written: { text: string; document: unknown } };
    expect(written.text).toBe(h.storage.getItem(key));
    expect(JSON.stringify(written.document)).toBe(JSON.stringify(data));
    expect(settled).toEqual([
      ["a.pdf", "receipt-1", "processed"],
      ["b.pdf", "receipt-2", "processed"],
      ["c.pdf", "receipt-3", "processed"],
    ]);
    expect(currentReceiptUploadJob()).toMatchObject({
      status: "done",
      message:
        "2 Beleg(e) im aktuellen Monat gespeichert. 1 bereits vorhandene Beleg(e) wurden übersprungen. Jetzt im Kontoauszug automatisch zuordnen.",
      step: "Beleg-Upload abgeschlossen.",
      savedCount: 2,
      totalCount: 3,
      skippedDuplicateCount: 1,
      warningCount: 0,
    });
    expect(h.history.map((job) => job?.message)).toContain(
      "1 von 3 Beleg(en) gespeichert. 1 bereits vorhandene Beleg(e) übersprungen.",
    );
    expect(h.history[1]).toMatchObject({
      status: "accepted",
      message: "3 Beleg(e) wurden angenommen. Du kannst währenddessen weiterarbeiten.",
      step: "Beleg-Upload wird vorbereitet.",
      savedCount: 0,
      totalCount: 3,
    });
    expect(h.history[1]?.id).toMatch(/^receipt-inbox-upload-\d+$/);
    expect(h.history.map((job) => job?.step)).toContain("Datei 2 von 3: b.pdf wird gelesen...");
    expect(h.notes).toEqual([
      {
        title: "Belege gespeichert",
        body: "2 Beleg(e) wurden im aktuellen Monat fertig verarbeitet. 1 bereits vorhandene Beleg(e) wurden übersprungen.",
      },
    ]);
  });

  it("parses the stored document once per batch while no one else writes it", async () => {
    const h = harness(documentWith([receiptFor(pdf("alt.pdf", "z"), "receipt-alt", "fp-z")]));
    const files = ["a", "b", "c", "d", "e"].map((name) => pdf(`${name}.pdf`, name));
    const parse = vi.spyOn(JSON, "parse");
    try {
      await startReceiptUploadJob(
        files,
        { dataStorageKey: key, extractReceipt: readByFingerprint, createUnreadableReceipt: unreadable },
        h.env,
      );
      const documentParses = parse.mock.calls.filter(
        // A whole document, not the small head a write reads to find its parts.
        ([text]) => typeof text === "string" && text.includes('"activePeriodId"') && text.includes('"receipts":['),
      );
      expect(documentParses).toHaveLength(1);
    } finally {
      parse.mockRestore();
    }
    // The batch's base document is let go with the batch.
    expect(heldJobDocumentKeys()).not.toContain(key);
    expect(h.stored().receipts.map((receipt) => receipt.fileName)).toEqual([
      "e.pdf",
      "d.pdf",
      "c.pdf",
      "b.pdf",
      "a.pdf",
      "alt.pdf",
    ]);
  });

  it("refuses the same file twice in one batch (given as a file list), and takes the caller's copy when nothing is stored", async () => {
    const h = harness();
    const fileList = { length: 2, 0: pdf("a.pdf", "same"), 1: pdf("a.pdf", "same") };
    await startReceiptUploadJob(
      fileList,
      {
        dataStorageKey: key,
        currentData: documentWith(),
        extractReceipt: readByFingerprint,
        createUnreadableReceipt: unreadable,
      },
      h.env,
    );
    expect(h.stored().receipts).toHaveLength(1);
    expect(currentReceiptUploadJob()).toMatchObject({ savedCount: 1, skippedDuplicateCount: 1 });
  });

  it("makes an unreadable receipt for a file that cannot be read and goes on", async () => {
    const h = harness(documentWith());
    const settled: string[] = [];
    await startReceiptUploadJob(
      [pdf("kaputt.pdf", "1"), pdf("leer.pdf", "2"), pdf("gut.pdf", "3")],
      {
        dataStorageKey: key,
        extractReceipt: (file, attachmentId, storedFile) => {
          if (file.name === "kaputt.pdf") throw new Error("Belegauslesung unplausibel: Betrag fehlt");
          if (file.name === "leer.pdf") throw new Error("");
          return {
            receipt: receiptFor(file, attachmentId, storedFile?.fingerprint ?? ""),
            warnings: ["Datum geschätzt."],
          };
        },
        createUnreadableReceipt: unreadable,
        finalizeOriginalFile: (file, _id, state) => {
          settled.push(`${file.name}:${state}`);
        },
      },
      h.env,
    );
    expect(settled).toEqual(["kaputt.pdf:error", "leer.pdf:error", "gut.pdf:processed"]);
    expect(h.stored().receipts.map((receipt) => [receipt.supplier, receipt.note])).toEqual([
      ["Lieferant", ""],
      ["Nicht ausgelesen", "konnte nicht sicher gelesen werden."],
      ["Nicht ausgelesen", "Belegauslesung unplausibel: Betrag fehlt"],
    ]);
    expect(currentReceiptUploadJob()).toMatchObject({
      status: "done",
      savedCount: 3,
      warningCount: 3,
      unreadCount: 2,
      // The banner ends once the receipts its notes are about are settled.
      flaggedIds: [...h.stored().receipts].reverse().map((receipt) => receipt.id),
      message:
        "3 Beleg(e) im aktuellen Monat gespeichert, davon 2 nicht ausgelesen. Hinweis: kaputt.pdf: Belegauslesung unplausibel: Betrag fehlt leer.pdf: konnte nicht sicher gelesen werden.",
    });
  });

  it("says so when no file of the batch was read, and keeps the refusals of the batch in its final message", async () => {
    const h = harness(documentWith());
    await startReceiptUploadJob(
      [pdf("a.pdf", "1"), pdf("b.pdf", "2"), pdf("c.pdf", "3")],
      {
        dataStorageKey: key,
        extractReceipt: () => {
          throw new Error("Provider antwortete mit Status 500.");
        },
        createUnreadableReceipt: unreadable,
        refusals: [
          "bild.png: Die Datei enthält HTML/SVG-Code statt eines PDF oder Fotos und wird weder gespeichert noch ausgelesen.",
        ],
      },
      h.env,
    );
    expect(currentReceiptUploadJob()).toMatchObject({ status: "done", savedCount: 3, totalCount: 3, unreadCount: 3 });
    expect(currentReceiptUploadJob()?.message).toBe(
      "Keine der 3 Datei(en) konnte ausgelesen werden; 3 offene Teilbeleg(e) im aktuellen Monat angelegt, Werte bitte unter Bearbeiten erfassen." +
        " Nicht angenommen: bild.png: Die Datei enthält HTML/SVG-Code statt eines PDF oder Fotos und wird weder gespeichert noch ausgelesen." +
        " Hinweis: a.pdf: Provider antwortete mit Status 500. b.pdf: Provider antwortete mit Status 500.",
    );
    expect(h.notes[0].title).toBe("Belege nicht ausgelesen");
  });

  it("lists two distinct warnings but counts all of them", async () => {
    const h = harness(documentWith());
    await startReceiptUploadJob(
      [pdf("a.pdf", "1")],
      {
        dataStorageKey: key,
        extractReceipt: (file, attachmentId, storedFile) => ({
          receipt: receiptFor(file, attachmentId, storedFile?.fingerprint ?? ""),
          warnings: ["Datum fehlt.", "Datum fehlt.", "  ", "Steuersatz geschätzt.", "Lieferant unsicher."],
        }),
        createUnreadableReceipt: unreadable,
        receiptFolderContext: {
          businessId: "business-nord",
          businessName: "Nord GmbH",
          year: 2026,
          month: 3,
          monthLabel: "März",
        },
      },
      h.env,
    );
    // The business and month are named, so the message still says where the receipt went after a switch.
    expect(currentReceiptUploadJob()).toMatchObject({
      warningCount: 4,
      message:
        "1 Beleg(e) in Nord GmbH, März 2026 gespeichert. Hinweis: a.pdf: Datum fehlt. a.pdf: Steuersatz geschätzt.",
    });
    expect(h.notes).toEqual([
      { title: "Belege gespeichert", body: "1 Beleg(e) wurden in Nord GmbH, März 2026 fertig verarbeitet." },
    ]);
  });

  it("goes on without attachment when the default store fails, and says which originals are missing", async () => {
    const h = harness(documentWith());
    const seen: string[] = [];
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const readingNote = "KI-Belegauslesung ist nicht erreichbar. Originaldatei wurde gespeichert; Werte bitte prüfen.";
    const causes: Record<string, string> = {
      "a.pdf": "Datei konnte nicht gespeichert werden: Kein Speicherplatz mehr frei.",
      "c.pdf": "Keine Berechtigung",
    };
    const store = h.env.saveFile!;
    await startReceiptUploadJob(
      [pdf("a.pdf", "1"), pdf("b.pdf", "2"), pdf("c.pdf", "3")],
      {
        dataStorageKey: key,
        extractReceipt: (file, attachmentId, storedFile) => {
          seen.push(`${file.name}|${attachmentId}|${storedFile === undefined}`);
          if (file.name === "c.pdf") throw new Error("Datei ist beschädigt.");
          return {
            receipt: { ...receiptFor(file, attachmentId, storedFile?.fingerprint ?? ""), note: readingNote },
            warnings: [],
          };
        },
        createUnreadableReceipt: unreadable,
      },
      {
        ...h.env,
        saveFile: async (file, ...rest) => {
          if (causes[file.name]) throw new Error(causes[file.name]);
          return store(file, ...rest);
        },
      },
    );
    warn.mockRestore();
    expect(seen).toEqual(["a.pdf||true", "b.pdf|receipt-1|false", "c.pdf||true"]);
    const job = currentReceiptUploadJob();
    expect(job).toMatchObject({ status: "done", savedCount: 3 });
    expect(job?.message).toContain(
      "Originaldatei nicht gespeichert bei: a.pdf (Datei konnte nicht gespeichert werden: Kein Speicherplatz mehr frei), c.pdf (Keine Berechtigung).",
    );
    const notes = Object.fromEntries(h.stored().receipts.map((receipt) => [receipt.fileName, receipt.note]));
    expect(notes).toEqual({
      "a.pdf":
        "KI-Belegauslesung ist nicht erreichbar. Originaldatei konnte nicht gespeichert werden: Datei konnte nicht gespeichert werden: Kein Speicherplatz mehr frei; Werte bitte prüfen.",
      "b.pdf": readingNote,
      "c.pdf": expect.stringMatching(/ Originaldatei konnte nicht gespeichert werden: Keine Berechtigung\.$/),
    });
    for (const note of [notes["a.pdf"], notes["c.pdf"]]) expect(note).not.toContain("Originaldatei wurde gespeichert");
  });

  it.each([
    {
      name: "no stored document and no caller copy",
      initial: undefined,
      finalize: undefined,
      message: "Lokale App-Daten konnten für den Beleg-Upload nicht geladen werden.",
    },
    {
      name: "a failing finalisation",
      initial: documentWith(),
      finalize: () => {
        throw new Error("Datei konnte nicht verschoben werden.");
      },
      message: "Datei konnte nicht verschoben werden.",
    },
    {
      name: "a failure without message",
      initial: documentWith(),
      finalize: () => {
        throw new Error();
      },
      message: "Belege konnten nicht vollständig hochgeladen werden.",
    },
  ])("fails the job on $name", async ({ initial, finalize, message }) => {
    const h = harness(initial);
    await startReceiptUploadJob(
      [pdf("a.pdf", "1")],
      {
        dataStorageKey: key,
        extractReceipt: readByFingerprint,
        createUnreadableReceipt: unreadable,
        finalizeOriginalFile: finalize,
      },
      h.env,
    );
    expect(currentReceiptUploadJob()).toMatchObject({
      status: "failed",
      message,
      step: "Beleg-Upload nicht abgeschlossen.",
    });
    expect(currentReceiptUploadJob()?.finishedAt).toBeTruthy();
    expect(h.notes).toEqual([{ title: "Beleg-Upload nicht abgeschlossen", body: message }]);
  });

  it("settles a file only after its receipt was written and leaves it unsettled when the write fails", async () => {
    const h = harness(documentWith());
    const order: string[] = [];
    const settled: string[] = [];
    let writes = 0;
    const failingSecondWrite: KeyValueStorage = {
      getItem: (k) => h.storage.getItem(k),
      removeItem: (k) => h.storage.removeItem(k),
      setItem: (k, v) => {
        if (k !== key) return h.storage.setItem(k, v);
        writes += 1;
        if (writes === 2) throw new Error("Speicher ist voll.");
        h.storage.setItem(k, v);
        order.push(
          `geschrieben:${(JSON.parse(storedWholeText(h.storage, key) as string) as WorkspaceData).receipts[0]?.fileName}`,
        );
      },
    };
    await startReceiptUploadJob(
      [pdf("a.pdf", "1"), pdf("b.pdf", "2"), pdf("c.pdf", "3")],
      {
        dataStorageKey: key,
        extractReceipt: (file, attachmentId, storedFile) => {
          // Each file takes long enough for a write after it.
          h.clock.ms += receiptWriteSpacing.maxMs;
          return readByFingerprint(file, attachmentId, storedFile);
        },
        createUnreadableReceipt: unreadable,
        finalizeOriginalFile: (file) => {
          order.push(`verschoben:${file.name}`);
          settled.push(file.name);
        },
      },
      { ...h.env, storage: () => failingSecondWrite },
    );
    expect(order).toEqual(["geschrieben:a.pdf", "verschoben:a.pdf"]);
    expect(settled).toEqual(["a.pdf"]);
    expect(h.stored().receipts.map((receipt) => receipt.fileName)).toEqual(["a.pdf"]);
    expect(currentReceiptUploadJob()).toMatchObject({ status: "failed", message: "Speicher ist voll." });
  });

  it("writes no receipt into a month locked while the batch was read, and its inbox files stay", async () => {
    const march = {
      ...documentWith(),
      periods: [{ id: "2026-03", label: "März 2026", year: 2026, month: 3, status: "ready_for_elster" }],
    } as unknown as WorkspaceData;
    for (const action of [undefined, receiptInboxAction]) {
      dismissReceiptUploadJob();
      const h = harness(march);
      const settled: string[] = [];
      await startReceiptUploadJob(
        [pdf("a.pdf", "1"), pdf("b.pdf", "2"), pdf("c.pdf", "3")],
        {
          dataStorageKey: key,
          ...(action ? { action } : {}),
          extractReceipt: (file, attachmentId, storedFile) => {
            h.clock.ms += receiptWriteSpacing.maxMs;
            // The month is locked in another view once the first file is written.
            if (file.name === "b.pdf") {
              const stored = h.stored();
              h.storage.setItem(
                key,
                JSON.stringify({ ...stored, periods: [{ ...stored.periods[0], status: "submitted" }] }),
              );
            }
            return readByFingerprint(file, attachmentId, storedFile);
          },
          createUnreadableReceipt: unreadable,
          finalizeOriginalFile: (file) => void settled.push(file.name),
        },
        h.env,
      );
      const refusal = `${action ?? receiptUploadAction} ist nicht möglich, solange März 2026 abgeschlossen ist. Bitte im Monatsabschluss zuerst die Sperre lösen.`;
      expect(h.stored().receipts.map((receipt) => receipt.fileName)).toEqual(["a.pdf"]);
      expect(settled).toEqual(["a.pdf"]);
      expect(h.events).toHaveLength(1);
      expect(currentReceiptUploadJob()).toMatchObject({ status: "failed", message: refusal });
      expect(h.notes).toEqual([{ title: "Beleg-Upload nicht abgeschlossen", body: refusal }]);
    }
  });

  it("writes no receipt into a month of a business deleted while the batch was read", async () => {
    const first = createInitialWorkspaceData(normalizeCompanyProfile({ name: "Haupt GmbH" }), {
      now: new Date(2026, 2, 5),
    });
    const withSecond = selectPeriod(addBusiness(first, "Zweit").data, 2026, 3, "business-zweit").data;
    const periodId = withSecond.activePeriodId;
    const h = harness(withSecond);
    const settled: string[] = [];
    await startReceiptUploadJob(
      [pdf("a.pdf", "1"), pdf("b.pdf", "2")],
      {
        dataStorageKey: key,
        extractReceipt: (file, attachmentId, storedFile) => {
          h.clock.ms += receiptWriteSpacing.maxMs;
          // The business is deleted on the account page once the first file is written.
          if (file.name === "b.pdf") {
            h.storage.setItem(key, JSON.stringify(removeBusiness(h.stored(), "business-zweit").data));
          }
          return { receipt: receiptFor(file, attachmentId, storedFile?.fingerprint ?? "", { periodId }), warnings: [] };
        },
        createUnreadableReceipt: unreadable,
        finalizeOriginalFile: (file) => void settled.push(file.name),
      },
      h.env,
    );
    const refusal = `${receiptUploadAction} ist nicht möglich: ${deletedBusinessReason}`;
    expect(h.stored().receipts).toEqual([]);
    expect(settled).toEqual(["a.pdf"]);
    expect(currentReceiptUploadJob()).toMatchObject({ status: "failed", message: refusal });
    const again = selectPeriod(addBusiness(h.stored(), "Zweit").data, 2026, 3, "business-zweit");
    expect(again.period.id).toBe(periodId);
    expect(again.data.receipts).toEqual([]);
  });

  it("refuses a second start while running, runs on silently after a dismiss, and a later start replaces", async () => {
    const h = harness(documentWith());
    let release: () => void = () => undefined;
    const gate = new Promise<void>((resolve) => {
      release = resolve;
    });
    const options: ReceiptUploadJobOptions = {
      dataStorageKey: key,
      extractReceipt: async (file, attachmentId, storedFile) => {
        await gate;
        return readByFingerprint(file, attachmentId, storedFile);
      },
      createUnreadableReceipt: unreadable,
    };
    const first = startReceiptUploadJob([pdf("a.pdf", "1"), pdf("b.pdf", "2")], options, h.env);
    await Promise.resolve();
    const running = currentReceiptUploadJob();
    expect(running?.status).toBe("running");
    await startReceiptUploadJob([pdf("c.pdf", "3")], options, h.env);
    expect(currentReceiptUploadJob()?.id).toBe(running?.id);

    dismissReceiptUploadJob();
    release();
    await first;
    expect(currentReceiptUploadJob()).toBeNull();
    expect(h.events).toHaveLength(1);
    expect(h.stored().receipts).toHaveLength(2);

    await startReceiptUploadJob([pdf("c.pdf", "3")], options, h.env);
    expect(currentReceiptUploadJob()).toMatchObject({ status: "done", totalCount: 1 });
    expect(currentReceiptUploadJob()?.id).not.toBe(running?.id);
  });
});

describe("receipt upload job with a receipt the storage cannot take", () => {
  const files = () => [pdf("a.pdf", "1"), pdf("b.pdf", "2"), pdf("c.pdf", "3")];
  // The middle file's reading holds a value no bound cuts (the texts are cut before this).
  const readLarge =
    (length: number): ReceiptUploadJobOptions["extractReceipt"] =>
    (file, attachmentId, storedFile) => {
      const read = readByFingerprint(file, attachmentId, storedFile) as { receipt: Receipt };
      if (file.name !== "b.pdf") return read;
      return { receipt: { ...read.receipt, lines: "x".repeat(length) } as Receipt };
    };
  // The engine's refusal of a write beyond its quota.
  const quota = () =>
    new DOMException("Failed to execute 'setItem' on 'Storage': exceeded the quota.", "QuotaExceededError");

  it.each([
    {
      name: "too large to store even after its texts were cut",
      length: 300_000,
      limit: Infinity,
      reason: receiptTooLargeReason,
      order: ["c.pdf", "b.pdf", "a.pdf"],
    },
    {
      // Written together the batch is refused; each receipt alone, only the middle one is.
      name: "refused by the full storage",
      length: 150_000,
      limit: 100_000,
      reason: receiptStorageFullReason,
      order: ["b.pdf", "c.pdf", "a.pdf"],
    },
  ])(
    "stores the file's unreadable receipt when its receipt is $name, and reads the next file",
    async ({ length, limit, reason, order }) => {
      const h = harness(documentWith([receiptFor(pdf("alt.pdf", "0"), "alt", "fp-alt")]));
      const limited: KeyValueStorage = {
        getItem: (k) => h.storage.getItem(k),
        removeItem: (k) => h.storage.removeItem(k),
        setItem: (k, v) => {
          if (v.length > limit) throw quota();
          h.storage.setItem(k, v);
        },
      };
      const settled: string[] = [];
      await startReceiptUploadJob(
        files(),
        {
          dataStorageKey: key,
          extractReceipt: readLarge(length),
          createUnreadableReceipt: unreadable,
          finalizeOriginalFile: (file, _id, state) => {
            settled.push(`${file.name}:${state}`);
          },
        },
        { ...h.env, storage: () => limited },
      );
      const stored = h.stored().receipts;
      expect(stored.map((receipt) => receipt.fileName)).toEqual([...order, "alt.pdf"]);
      expect(stored.find((receipt) => receipt.fileName === "b.pdf")).toMatchObject({
        supplier: "Nicht ausgelesen",
        note: reason,
      });
      expect(JSON.stringify(stored)).not.toContain("xxxxxxxx");
      expect(settled).toEqual(["a.pdf:processed", "b.pdf:error", "c.pdf:processed"]);
      expect(currentReceiptUploadJob()).toMatchObject({
        status: "done",
        savedCount: 3,
        unreadCount: 1,
        flaggedIds: [stored.find((receipt) => receipt.fileName === "b.pdf")?.id],
        message: `3 Beleg(e) im aktuellen Monat gespeichert, davon 1 nicht ausgelesen. Hinweis: b.pdf: ${reason}`,
      });
    },
  );

  it("ends in German when the storage takes not even the unreadable receipt, and keeps what was saved", async () => {
    const h = harness(documentWith([receiptFor(pdf("alt.pdf", "0"), "alt", "fp-alt")]));
    let full = false;
    const filling: KeyValueStorage = {
      getItem: (k) => h.storage.getItem(k),
      removeItem: (k) => h.storage.removeItem(k),
      setItem: (k, v) => {
        if (full) throw quota();
        h.storage.setItem(k, v);
      },
    };
    const settled: string[] = [];
    await startReceiptUploadJob(
      files(),
      {
        dataStorageKey: key,
        extractReceipt: (file, attachmentId, storedFile) => {
          // Each file takes long enough for a write after it; the storage is full after the first.
          h.clock.ms += receiptWriteSpacing.maxMs;
          full = file.name === "b.pdf";
          return readByFingerprint(file, attachmentId, storedFile);
        },
        createUnreadableReceipt: unreadable,
        finalizeOriginalFile: (file, _id, state) => {
          settled.push(`${file.name}:${state}`);
        },
      },
      { ...h.env, storage: () => filling },
    );
    expect(h.stored().receipts.map((receipt) => receipt.fileName)).toEqual(["a.pdf", "alt.pdf"]);
    expect(settled).toEqual(["a.pdf:processed"]);
    expect(currentReceiptUploadJob()).toMatchObject({ status: "failed", message: storageFullMessage });
    expect(h.notes.at(-1)).toEqual({ title: "Beleg-Upload nicht abgeschlossen", body: storageFullMessage });
  });
});

describe("receipt upload job writing a batch", () => {
  const names = (count: number) => Array.from({ length: count }, (_, n) => pdf(`f${n + 1}.pdf`, String(n + 1)));

  it.each([
    { name: "a batch read at once is written once, at its end", fileMs: 0, writeMs: 0, sizes: [16] },
    // Spacing: 6 x the last write's cost up to the frame after it, at least 1 s, at most 2 s.
    { name: "quick writes follow the least spacing", fileMs: 500, writeMs: 0, sizes: [2, 2, 2, 2, 2, 2, 2, 2] },
    { name: "a slower write spaces the next ones by its cost", fileMs: 500, writeMs: 250, sizes: [2, 3, 3, 3, 3, 2] },
    {
      name: "a write the views take long to draw spaces the next ones by it",
      fileMs: 500,
      writeMs: 0,
      drawMs: 250,
      sizes: [2, 3, 3, 3, 3, 2],
    },
    {
      name: "a slow write waits no longer than the longest spacing",
      fileMs: 500,
      writeMs: 1000,
      sizes: [2, 4, 4, 4, 2],
    },
  ])("$name", async ({ fileMs, writeMs, drawMs = 0, sizes }) => {
    const h = harness(documentWith());
    const timed: KeyValueStorage = {
      getItem: (k) => h.storage.getItem(k),
      removeItem: (k) => h.storage.removeItem(k),
      setItem: (k, v) => {
        if (k === key) h.clock.ms += writeMs;
        h.storage.setItem(k, v);
      },
    };
    const written: number[] = [];
    await startReceiptUploadJob(
      names(16),
      {
        dataStorageKey: key,
        extractReceipt: (file, attachmentId, storedFile) => {
          h.clock.ms += fileMs;
          return readByFingerprint(file, attachmentId, storedFile);
        },
        createUnreadableReceipt: unreadable,
      },
      {
        ...h.env,
        storage: () => timed,
        dispatch: (name, detail) => {
          if (name !== receiptUploadDataChangedEvent) return;
          const { document } = (detail as { written: { document: WorkspaceData } }).written;
          written.push(document.receipts.length);
        },
        // The frame after a write comes once the views have drawn what it wrote.
        afterFrame: (task) =>
          void Promise.resolve().then(() => {
            h.clock.ms += drawMs;
            task();
          }),
      },
    );
    expect(written.map((count, index) => count - (written[index - 1] ?? 0))).toEqual(sizes);
    expect(h.stored().receipts.map((receipt) => receipt.fileName)).toEqual(
      names(16)
        .map((file) => file.name)
        .reverse(),
    );
    expect(currentReceiptUploadJob()).toMatchObject({ status: "done", savedCount: 16 });
  });

  it("writes the held receipts when the window closes, and moves their inbox files only after a persisted write", async () => {
    const h = harness(documentWith());
    // The page's own hook: the window event the desktop's close hook sends before its last save.
    vi.stubGlobal("window", new EventTarget());
    const { onClosing: _harnessHook, ...env } = h.env;
    const settled: string[] = [];
    let persists = 0;
    let storedAtClose: (string | undefined)[] = [];
    await startReceiptUploadJob(
      [pdf("a.pdf", "1"), pdf("b.pdf", "2"), pdf("c.pdf", "3")],
      {
        dataStorageKey: key,
        extractReceipt: (file, attachmentId, storedFile) => {
          if (file.name === "c.pdf") {
            dispatchWindowEvent(windowClosingEvent, null);
            storedAtClose = h.stored().receipts.map((receipt) => receipt.fileName);
          }
          return readByFingerprint(file, attachmentId, storedFile);
        },
        createUnreadableReceipt: unreadable,
        finalizeOriginalFile: (file) => {
          settled.push(`${file.name}@${persists}`);
        },
      },
      {
        ...env,
        changesPersisted: async () => {
          persists += 1;
          return true;
        },
      },
    );
    expect(storedAtClose).toEqual(["b.pdf", "a.pdf"]);
    expect(settled).toEqual(["a.pdf@1", "b.pdf@1", "c.pdf@1"]);
    expect(h.stored().receipts.map((receipt) => receipt.fileName)).toEqual(["c.pdf", "b.pdf", "a.pdf"]);
    // Once done, a closing window writes nothing more.
    const text = h.storage.getItem(key);
    dispatchWindowEvent(windowClosingEvent, null);
    expect(h.storage.getItem(key)).toBe(text);
  });

  it("writes what it holds once it has waited the longest spacing, also while a file takes long", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    try {
      const h = harness(documentWith());
      let release: () => void = () => undefined;
      const slow = new Promise<void>((resolve) => {
        release = resolve;
      });
      let reading = false;
      const done = startReceiptUploadJob(
        [pdf("a.pdf", "1"), pdf("b.pdf", "2")],
        {
          dataStorageKey: key,
          extractReceipt: async (file, attachmentId, storedFile) => {
            if (file.name === "b.pdf") {
              reading = true;
              await slow;
            }
            return readByFingerprint(file, attachmentId, storedFile);
          },
          createUnreadableReceipt: unreadable,
        },
        h.env,
      );
      await vi.waitFor(() => expect(reading).toBe(true));
      expect(h.stored().receipts).toEqual([]);
      await vi.advanceTimersByTimeAsync(receiptWriteSpacing.maxMs);
      expect(h.stored().receipts.map((receipt) => receipt.fileName)).toEqual(["a.pdf"]);
      release();
      await done;
      expect(h.stored().receipts.map((receipt) => receipt.fileName)).toEqual(["b.pdf", "a.pdf"]);
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    {
      name: "the batch's one save fails: no file moves, its receipts are taken out again",
      spaced: false,
      persisted: [false],
      failMove: "",
      settled: [],
      stored: [],
      message: receiptNotPersistedMessage,
    },
    {
      name: "a later save fails: the files saved before have moved",
      spaced: true,
      persisted: [true, false],
      failMove: "",
      settled: ["a.pdf"],
      stored: ["a.pdf"],
      message: receiptNotPersistedMessage,
    },
    {
      name: "a move fails: the files after it keep no receipt",
      spaced: false,
      persisted: [true],
      failMove: "b.pdf",
      settled: ["a.pdf"],
      stored: ["b.pdf", "a.pdf"],
      message: "Datei konnte nicht verschoben werden.",
    },
  ])("keeps inbox files in place when $name", async ({ spaced, persisted, failMove, settled, stored, message }) => {
    const h = harness(documentWith());
    const moved: string[] = [];
    const answers = [...persisted];
    await startReceiptUploadJob(
      [pdf("a.pdf", "1"), pdf("b.pdf", "2"), pdf("c.pdf", "3")],
      {
        dataStorageKey: key,
        extractReceipt: (file, attachmentId, storedFile) => {
          if (spaced) h.clock.ms += receiptWriteSpacing.maxMs;
          return readByFingerprint(file, attachmentId, storedFile);
        },
        createUnreadableReceipt: unreadable,
        finalizeOriginalFile: (file) => {
          if (file.name === failMove) throw new Error("Datei konnte nicht verschoben werden.");
          moved.push(file.name);
        },
      },
      { ...h.env, changesPersisted: async () => answers.shift() ?? true },
    );
    expect(moved).toEqual(settled);
    expect(h.stored().receipts.map((receipt) => receipt.fileName)).toEqual(stored);
    expect(currentReceiptUploadJob()).toMatchObject({ status: "failed", message });
  });
});
