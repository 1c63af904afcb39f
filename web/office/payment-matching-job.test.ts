import { afterEach, describe, expect, it } from "vitest";
import type { BackgroundJob } from "../store/background-job";
import type { ProviderResponse } from "../extraction/provider-client";
import { loadPaymentMatches, paymentMatchesKey } from "../invoicing/payment-matching";
import { createCustomer, type Invoice } from "../invoicing/records";
import { testInvoice } from "../invoicing/test-fixtures";
import {
  clearPaymentMatchJob,
  currentPaymentMatchJob,
  readPaymentMatches,
  startPaymentMatchJob,
  subscribePaymentMatchJob,
  type PaymentMatchServices,
} from "./payment-matching-job";

class MemoryStorage {
  values = new Map<string, string>();
  getItem(key: string) {
    return this.values.has(key) ? this.values.get(key)! : null;
  }
  setItem(key: string, value: string) {
    this.values.set(key, String(value));
  }
  removeItem(key: string) {
    this.values.delete(key);
  }
}

const customer = { ...createCustomer(1), id: "qv-cust-1", companyName: "Muster GmbH" };
const invoice: Invoice = testInvoice({
  id: "qv-inv-a",
  invoiceNumber: "RE-2026-001",
  status: "sent",
  invoiceDate: "2026-05-10",
  items: [{ id: "i", description: "Leistung", quantity: 1, unitPrice: 1000, vatRate: 19 }],
});
const options = { invoices: [invoice], customers: [customer], today: new Date("2026-05-20T10:00:00Z") };
const paying = "2026-05-17 GUTSCHRIFT Muster GmbH Rechnung RE-2026-001 +1.190,00 EUR";

function answer(status: number, body: unknown): ProviderResponse {
  return {
    status,
    ok: status >= 200 && status < 300,
    headers: new Headers(),
    json: async () => body,
    text: async () => JSON.stringify(body),
    arrayBuffer: async () => new ArrayBuffer(0),
    blob: async () => new Blob([]),
  };
}

type Request = (form: FormData, signal: AbortSignal) => Promise<ProviderResponse>;

function services(storage: MemoryStorage, text: string, request: Request, timeoutMs = 180000) {
  const sent: FormData[] = [];
  const value: PaymentMatchServices = {
    storage: () => storage,
    readDocumentText: async () => ({ text, warnings: [] }),
    requestStatementExtraction: (form, signal) => {
      sent.push(form);
      return request(form, signal);
    },
    timeoutMs,
  };
  return { value, sent };
}

const noRequest: Request = async () => {
  throw new Error("keine Anfrage erwartet");
};

function watch(): BackgroundJob[] {
  const seen: BackgroundJob[] = [];
  subscribePaymentMatchJob((job) => {
    if (job) seen.push(job);
  });
  return seen;
}

afterEach(() => clearPaymentMatchJob());

describe("startPaymentMatchJob", () => {
  it("reads a text statement, stores the suggestions of the business and reports each step", async () => {
    const storage = new MemoryStorage();
    const seen = watch();
    await startPaymentMatchJob(
      new File([paying], "mai.txt", { type: "text/plain" }),
      options,
      services(storage, "", noRequest).value,
    );
    expect(seen.map((job) => [job.status, job.step])).toEqual([
      ["accepted", "Zahlungseingänge werden vorbereitet."],
      ["running", "Kontoauszug wird lokal gelesen."],
      ["done", "Abgleich abgeschlossen."],
    ]);
    expect(seen[0].message).toBe('Datei "mai.txt" wurde angenommen. Du kannst währenddessen weiterarbeiten.');
    expect(seen[0].id).toMatch(/^payment-match-\d+$/);
    const done = currentPaymentMatchJob()!;
    expect(done).toMatchObject({
      matchCount: 1,
      highMatchCount: 1,
      message: "1 mögliche Zahlungseingänge gefunden.",
      fileName: "mai.txt",
    });
    expect(done.finishedAt).toBeTruthy();
    expect(loadPaymentMatches(storage, "business-default").map((match) => match.invoice.id)).toEqual(["qv-inv-a"]);
  });

  it("ignores a start while one runs and replaces a finished job", async () => {
    const storage = new MemoryStorage();
    let release: (value: ProviderResponse) => void = () => undefined;
    const slow = services(storage, "", () => new Promise((resolve) => (release = resolve)));
    const first = startPaymentMatchJob(new File(["x"], "scan.pdf", { type: "application/pdf" }), options, slow.value);
    const firstId = currentPaymentMatchJob()!.id;
    await startPaymentMatchJob(new File([paying], "b.txt"), options, services(storage, "", noRequest).value);
    expect(currentPaymentMatchJob()!.id).toBe(firstId);
    release(answer(200, { ok: true, extraction: { transactions: [] } }));
    await first;
    expect(currentPaymentMatchJob()!.status).toBe("failed");
    await startPaymentMatchJob(new File([paying], "b.txt"), options, services(storage, "", noRequest).value);
    expect(currentPaymentMatchJob()).toMatchObject({ fileName: "b.txt", status: "done" });
    expect(currentPaymentMatchJob()!.id).not.toBe(firstId);
  });

  it("keeps running after the slot was cleared and still stores its suggestions", async () => {
    const storage = new MemoryStorage();
    const running = startPaymentMatchJob(
      new File([paying], "mai.txt"),
      options,
      services(storage, "", noRequest).value,
    );
    clearPaymentMatchJob();
    await running;
    expect(currentPaymentMatchJob()).toBeNull();
    expect(loadPaymentMatches(storage, "business-default")).toHaveLength(1);
  });

  it("fails with the first noted message and stores the empty list", async () => {
    const storage = new MemoryStorage();
    storage.setItem(paymentMatchesKey(storage, "business-default"), JSON.stringify([{ stale: true }]));
    const failing = services(storage, "", async () =>
      answer(501, { ok: false, message: "Kontoauszug-Auslesung ist nicht verbunden." }),
    );
    await startPaymentMatchJob(new File(["x"], "foto.jpg", { type: "image/jpeg" }), options, failing.value);
    expect(currentPaymentMatchJob()).toMatchObject({
      status: "failed",
      message: "Kontoauszug-Auslesung ist nicht verbunden.",
      step: "Zahlungsabgleich abgebrochen.",
    });
    expect(storage.getItem(paymentMatchesKey(storage, "business-default"))).toBe("[]");
  });
});

describe("readPaymentMatches for scanned files", () => {
  const pdf = () => new File(["%PDF"], "auszug.pdf", { type: "application/pdf" });

  it("sends the PDF text first and matches the provider's rows", async () => {
    const rows = [{ date: "2026-05-17", partner: "Muster GmbH", reference: "RE-2026-001", amount: 1190 }];
    const run = services(new MemoryStorage(), "Seite 1 Text", async () =>
      answer(200, { ok: true, extraction: { transactions: rows } }),
    );
    const matches = await readPaymentMatches(pdf(), options, run.value);
    expect(run.sent).toHaveLength(1);
    expect(run.sent[0].get("text")).toBe("Seite 1 Text");
    expect(run.sent[0].get("sourceName")).toBe("auszug.pdf");
    expect(matches.map((match) => match.line)).toEqual(["17.05.2026 · Muster GmbH - 2026-001"]);
  });

  it("falls back to the local text when the provider fails, then sends the file, then gives no suggestions", async () => {
    const failing = async () => answer(500, "keine JSON-Antwort");
    const local = services(new MemoryStorage(), paying, failing);
    expect(await readPaymentMatches(pdf(), options, local.value)).toHaveLength(1);
    expect(local.sent).toHaveLength(1);

    const nothing = services(new MemoryStorage(), "Kontoauszug ohne Beträge", failing);
    expect(await readPaymentMatches(pdf(), options, nothing.value)).toEqual([]);
    expect(nothing.sent.map((form) => [form.has("text"), form.has("file")])).toEqual([
      [true, false],
      [false, true],
    ]);
  });

  it("uses the German fall-backs: a missing provider is not reported, no text gives the no-bookings message", async () => {
    const missing = services(new MemoryStorage(), "", async () =>
      answer(200, { ok: false, message: "Kein externer Kontoauszug-Provider konfiguriert." }),
    );
    await expect(readPaymentMatches(pdf(), options, missing.value)).rejects.toThrow(
      "Keine Buchungen erkannt. Bitte Kontoauszug prüfen oder CSV verwenden.",
    );
    const broken = services(new MemoryStorage(), "", async () => answer(200, "kein Objekt"));
    await expect(readPaymentMatches(pdf(), options, broken.value)).rejects.toThrow(
      "PDF-Kontoauszug konnte nicht gelesen werden.",
    );
  });

  it("reports a request that the time limit aborted", async () => {
    const hanging: Request = (_form, signal) =>
      new Promise((_resolve, reject) =>
        signal.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError"))),
      );
    const run = services(new MemoryStorage(), "", hanging, 5);
    await expect(readPaymentMatches(pdf(), options, run.value)).rejects.toThrow(
      "Zahlungsabgleich dauert zu lange. Bitte Datei erneut prüfen oder CSV verwenden.",
    );
  });
});

describe("readPaymentMatches for CSV exports", () => {
  // Windows-1252 bytes, as most bank exports are written.
  const cp1252 = (text: string) =>
    new Uint8Array(
      [...text].map(
        (character) =>
          ({ ä: 0xe4, ö: 0xf6, ü: 0xfc, ß: 0xdf, Ä: 0xc4, Ö: 0xd6, Ü: 0xdc })[character] ?? character.charCodeAt(0),
      ),
    );
  const supplier = { ...createCustomer(2), id: "qv-cust-2", companyName: "Bäckerei Krümel OHG" };
  const owed = (id: string, number: string, customerId: string): Invoice => ({
    ...invoice,
    id,
    invoiceNumber: number,
    customerId,
  });
  const invoices = [owed("qv-inv-a", "RE-2026-001", "qv-cust-1"), owed("qv-inv-b", "RE-2026-002", "qv-cust-2")];
  const read = (name: string, bytes: Uint8Array<ArrayBuffer>) =>
    readPaymentMatches(
      new File([bytes], name, { type: "text/csv" }),
      { invoices, customers: [customer, supplier], today: options.today },
      services(new MemoryStorage(), "", noRequest).value,
    );

  it.each([
    [
      "a Volksbank debit with S in the next cell and a purpose over two lines",
      '"Buchungstag";"Valuta";"Empfänger/Zahlungspflichtiger";"Vorgang/Verwendungszweck";"Währung";"Umsatz";" "\r\n' +
        '"17.05.2026";"17.05.2026";"Muster GmbH";"Lastschrift\r\nRE-2026-001";"EUR";"1.190,00";"S"\r\n',
    ],
    [
      "a Deutsche Bank Soll amount without minus",
      "Buchungstag;Wert;Umsatzart;Begünstigter / Auftraggeber;Verwendungszweck;Soll;Haben;Währung\r\n" +
        "17.05.2026;17.05.2026;SEPA-Lastschrift;Muster GmbH;RE-2026-001;1.190,00;;EUR\r\n",
    ],
  ])("never lets %s pay an invoice", async (_label, csv) => {
    expect(await read("umsaetze.csv", cp1252(csv))).toEqual([]);
  });

  it("reads a Windows-1252 credit, so the customer's name with umlauts is found, and shows the booking as read", async () => {
    const csv =
      "Buchungstag;Auftraggeber/Empfänger;Verwendungszweck;Betrag\r\n18.05.2026;Bäckerei Krümel OHG;Zahlung Mai;1.190,00\r\n";
    const matches = await read("umsaetze.csv", cp1252(csv));
    expect(matches.map((match) => [match.invoice.id, match.reason, match.line, match.statementPosition])).toEqual([
      ["qv-inv-b", "Kunde + Betrag", "18.05.2026 · Bäckerei Krümel OHG · Zahlung Mai", 2],
    ]);
  });

  it("says in the job's message how many rows it read and that only incoming ones can pay", async () => {
    const csv =
      "Buchungstag;Verwendungszweck;Betrag\r\n17.05.2026;Muster GmbH RE-2026-001;-1.190,00\r\n18.05.2026;Bäckerei Krümel OHG Mai;1.190,00\r\n";
    const storage = new MemoryStorage();
    await startPaymentMatchJob(
      new File([cp1252(csv)], "umsaetze.csv", { type: "text/csv" }),
      { invoices, customers: [customer, supplier], today: options.today },
      services(storage, "", noRequest).value,
    );
    expect(currentPaymentMatchJob()?.message).toBe(
      "1 mögliche Zahlungseingänge gefunden. Gelesen: 2 Buchungszeile(n), davon 1 Zahlungseingang/-eingänge; Ausgänge, Salden und nicht lesbare Zeilen begleichen keine Rechnung.",
    );
    expect(loadPaymentMatches(storage, "business-default").map((match) => match.invoice.id)).toEqual(["qv-inv-b"]);
  });

  it("refuses a CSV whose columns it cannot recognise, naming them", async () => {
    await expect(read("liste.csv", cp1252("Spalte A;Spalte B\r\nx;y\r\n"))).rejects.toThrow(
      /Die Datei hat die Spalten „Spalte A“, „Spalte B“/,
    );
  });
});
