import { unreadableCopyKey } from "../store/data-store";
import fc from "fast-check";
import { describe, expect, it } from "vitest";
import type { Customer, Invoice } from "./records";
import { createCustomer } from "./records";
import {
  buildTestStatement,
  isScannedStatementFile,
  loadPaymentMatches,
  matchPaymentsFromRows,
  matchPaymentsFromText,
  paymentMatchesKey,
  savePaymentMatches,
  statementEntriesFromFileText,
  statementLineAmount,
} from "./payment-matching";
import { MemoryStorage } from "../store/memory-storage";
import { testCreditNote, testInvoice } from "./test-fixtures";

const now = new Date("2026-05-20T10:00:00Z");

function customer(id: string, companyName: string): Customer {
  return { ...createCustomer(1), id, companyName };
}

function sent(
  id: string,
  invoiceNumber: string,
  gross: number,
  customerId = "qv-cust-1",
  overrides: Partial<Invoice> = {},
): Invoice {
  return testInvoice({
    id,
    invoiceNumber,
    customerId,
    status: "sent",
    invoiceDate: "2026-05-10",
    items: [{ id: `item-${id}`, description: "Leistung", quantity: 1, unitPrice: gross, vatRate: 0 }],
    ...overrides,
  });
}

const muster = customer("qv-cust-1", "Muster GmbH");
const other = customer("qv-cust-2", "Beispiel AG");

describe("matchPaymentsFromText", () => {
  it("finds the invoice number and amount with high confidence at the entry's position", () => {
    const text = "Kontoauszug Mai\n\n2026-05-17 GUTSCHRIFT Muster GmbH Rechnung RE-2026-001 +1.190,00 EUR\n";
    const matches = matchPaymentsFromText(text, [sent("a", "RE-2026-001", 1190)], [muster], now);
    expect(matches).toHaveLength(1);
    expect(matches[0]).toMatchObject({
      id: "payment-match-a-1",
      statementPosition: 2,
      amount: 1190,
      confidence: "high",
      reason: "Rechnungsnummer + Betrag",
      customer: { id: "qv-cust-1" },
    });
    // The booking as read (date, purpose), not the file's raw line.
    expect(matches[0]).toMatchObject({
      line: "17.05.2026 · Muster GmbH Rechnung RE-2026-001",
      date: "2026-05-17",
      purpose: "Muster GmbH Rechnung RE-2026-001",
    });
  });

  it.each([
    [
      "customer name and amount",
      "2026-05-18 Zahlung Muster GmbH Projekt +500,00",
      [sent("a", "RE-2026-004", 500)],
      "Kunde + Betrag",
    ],
    [
      "a unique amount without invoice words",
      "2026-05-18 Eingang Sonstiges +321,09",
      [sent("a", "RE-2026-004", 321.09, "qv-cust-2")],
      "Eindeutiger Betrag",
    ],
  ])("suggests with medium confidence for %s", (_label, text, invoices, reason) => {
    const matches = matchPaymentsFromText(text, invoices, [muster, other], now);
    expect(matches.map((match) => [match.confidence, match.reason])).toEqual([["medium", reason]]);
  });

  it("does not match a unique amount when two invoices or two entries share it, or the line names an invoice", () => {
    const twoInvoices = [sent("a", "RE-2026-004", 321.09, "qv-cust-2"), sent("b", "RE-2026-005", 321.09, "qv-cust-2")];
    expect(matchPaymentsFromText("2026-05-18 Eingang +321,09", twoInvoices, [other], now)).toEqual([]);
    const single = [sent("a", "RE-2026-004", 321.09, "qv-cust-2")];
    expect(
      matchPaymentsFromText("2026-05-18 Eingang +321,09\n2026-05-19 Eingang +321,09", single, [other], now),
    ).toEqual([]);
    const unknown = [sent("a", "RE-2026-004", 478.98, "qv-cust-2")];
    expect(
      matchPaymentsFromText(
        "2026-05-28 GUTSCHRIFT Unbekannter Kunde Rechnung 2026-9999 +478,98 EUR",
        unknown,
        [other],
        now,
      ),
    ).toEqual([]);
  });

  it("never finds a customer whose company name is empty", () => {
    const nameless = customer("qv-cust-3", "");
    const invoices = [sent("a", "", 50, "qv-cust-3"), sent("b", "", 50, "qv-cust-3")];
    expect(matchPaymentsFromText("2026-05-18 Zahlung  +50,00", invoices, [nameless], now)).toEqual([]);
  });

  it("matches equal amounts and a cent apart, not two cents apart", () => {
    const invoices = [sent("a", "RE-2026-010", 12.5)];
    expect(matchPaymentsFromText("2026-05-18 RE-2026-010 +12,51 EUR", invoices, [], now)).toHaveLength(1);
    expect(matchPaymentsFromText("2026-05-18 RE-2026-010 +12,50 EUR", invoices, [], now)).toHaveLength(1);
    expect(matchPaymentsFromText("2026-05-18 RE-2026-010 +12,52 EUR", invoices, [], now)).toEqual([]);
  });

  it("never suggests drafts, paid or cancelled invoices, but an issued one like a sent one", () => {
    const invoices = (["draft", "finalized", "paid", "cancelled"] as const).map((status, index) =>
      sent(`x${index}`, `RE-2026-00${index}`, 100 + index, "qv-cust-1", { status }),
    );
    const text = invoices
      .map((invoice, index) => `2026-05-18 Muster GmbH ${invoice.invoiceNumber} +${100 + index},00 EUR`)
      .join("\n");
    expect(
      matchPaymentsFromText(text, invoices, [muster], now).map((match) => [match.invoice.id, match.confidence]),
    ).toEqual([["x1", "high"]]);
  });

  it("keeps the first suggestion per invoice but lets one entry serve two invoices", () => {
    const invoices = [sent("a", "RE-2026-001", 100), sent("b", "RE-2026-002", 100)];
    const matches = matchPaymentsFromText(
      "2026-05-18 Muster GmbH +100,00\n2026-05-19 Muster GmbH +100,00",
      invoices,
      [muster],
      now,
    );
    expect(matches.map((match) => match.id)).toEqual(["payment-match-a-0", "payment-match-b-0"]);
  });

  it("reads the trailing digits of the invoice number from the line without blanks", () => {
    const matches = matchPaymentsFromText(
      "2026-05-18 Überweisung Nr 2026 017 +80,00",
      [sent("a", "RE-2026-017", 80, "qv-cust-2")],
      [other],
      now,
    );
    expect(matches[0].confidence).toBe("high");
  });
});

describe("dates without year in a statement read on a day", () => {
  const two = (value: number) => String(value).padStart(2, "0");

  it("lie in the year before the day read or up to a week after it, in text and CSV", () => {
    fc.assert(
      fc.property(
        fc.integer({ min: Date.UTC(2024, 0, 1) / 60_000, max: Date.UTC(2031, 0, 1) / 60_000 - 1 }),
        fc.integer({ min: -7, max: 350 }),
        (minute, daysBack) => {
          const read = new Date(minute * 60_000);
          // The booking day counted back from the local day read, in calendar days.
          const day = new Date(Date.UTC(read.getFullYear(), read.getMonth(), read.getDate() - daysBack));
          const [year, month, date] = [day.getUTCFullYear(), day.getUTCMonth() + 1, day.getUTCDate()];
          const iso = `${year}-${two(month)}-${two(date)}`;
          const printed = `${two(date)}.${two(month)}.`;
          const invoice = sent("qv-inv-1", "RE-2026-014", 1190, "qv-cust-1", { invoiceDate: "2024-01-01" });
          const text = `${printed} ${printed} Gutschrift Studio Weiss RE-2026-014 1.190,00 H`;
          const [match] = matchPaymentsFromText(text, [invoice], [], read);
          expect(match?.date).toBe(iso);
          const csv = `Buchungstag;Verwendungszweck;Betrag\n${printed};Gutschrift RE-2026-014;1.190,00\n`;
          const read2 = statementEntriesFromFileText(csv, { name: "umsaetze.csv", type: "text/csv" }, read);
          expect(read2.entries.map((entry) => entry.date)).toEqual([iso]);
        },
      ),
      { numRuns: 300 },
    );
  });

  it.each([
    // A December statement read in February, a November one in January, last January's read in December.
    [new Date(2027, 1, 10), "28.12.", "2026-12-28"],
    [new Date(2027, 0, 5), "15.11.", "2026-11-15"],
    [new Date(2026, 11, 30), "05.01.", "2027-01-05"],
    [new Date(2026, 11, 20), "05.01.", "2026-01-05"],
  ])("read on %s, %s is %s", (read, printed, iso) => {
    const invoice = sent("qv-inv-1", "RE-2026-014", 1190, "qv-cust-1", { invoiceDate: "2024-01-01" });
    const [match] = matchPaymentsFromText(
      `${printed} ${printed} Gutschrift RE-2026-014 1.190,00 H`,
      [invoice],
      [],
      read,
    );
    expect(match?.date).toBe(iso);
  });
});

describe("statementLineAmount", () => {
  it.each([
    ["Zahlung 12.50 EUR", 12.5],
    ["Gutschrift +1.190,00", 1190],
    ["Betrag 99,90 €", 99.9],
    ["Lastschrift -45,00 EUR", -45],
    ["Miete 1.190,00-", -1190],
    ["Miete 1.190,00 S", -1190],
    ["Honorar 1.190,00 Haben", 1190],
    ["SEPA-Lastschrift Telekom 39,95", -39.95],
    ["Zeitraum: 01.03.2026 - 31.03.2026", undefined],
    ["Keine Zahl hier 2026-05-17", undefined],
  ])("%s gives %s", (line, amount) => {
    expect(statementLineAmount(line)).toBe(amount);
  });
});

describe("debits and invoice-number tokens", () => {
  const invoices = [sent("a", "RE-2026-004", 1190), sent("b", "RE-2026-001", 500, "qv-cust-2")];
  it.each([
    ["a debit with a minus matches nothing", "2026-05-18 Lastschrift Miete Whg 004 -1.190,00 EUR", []],
    ["a trailing minus matches nothing", "2026-05-18 Muster GmbH RE-2026-004 1.190,00-", []],
    ["a trailing S matches nothing", "2026-05-18 Muster GmbH RE-2026-004 1.190,00 S", []],
    ["a debit word matches nothing", "2026-05-18 Lastschrift Muster GmbH RE-2026-004 1.190,00", []],
    ["the number inside a date is no evidence", "10.01.2026 Zahlung Projekt +500,00 EUR", [["b", "medium"]]],
    [
      "the digits inside another number are no evidence",
      "2026-05-18 Gutschrift Auftrag 4711001 +500,00 EUR",
      [["b", "medium"]],
    ],
    ["a credit naming the number", "2026-05-18 Gutschrift Muster GmbH RE-2026-004 1.190,00 H", [["a", "high"]]],
    ["the number without dashes", "2026-05-18 Gutschrift RE2026004 +1.190,00 EUR", [["a", "high"]]],
    ["its trailing digits alone", "2026-05-18 Gutschrift Rg 004 +1.190,00 EUR", [["a", "high"]]],
  ])("%s", (_label, text, expected) => {
    const matches = matchPaymentsFromText(text, invoices, [muster, other], now);
    expect(matches.map((match) => [match.invoice.id, match.confidence])).toEqual(expected);
  });

  // Laid-out statement text whose only sign is the column: the Soll column's name ends at 70,
  // the Haben column's starts at 75; figures drift past their column's name.
  const laidOut = (figure: string, end: number) =>
    [
      `${"Datum      Wert       Vorgang".padEnd(62)}Soll EUR     Haben EUR`,
      `${"18.05.2026 18.05.2026 Rücklastschrift Muster GmbH RE-2026-004".padEnd(end - figure.length)}${figure}`,
    ].join("\n");
  it.each([
    ["a debit in the Soll column drifting right", laidOut("1.190,00", 74), []],
    ["a figure between both columns", laidOut("1.190,00", 79), []],
    ["a credit in the Haben column", laidOut("1.190,00", 84), [["a", "high"]]],
  ])("%s", (_label, text, expected) => {
    const matches = matchPaymentsFromText(text, invoices, [muster, other], now);
    expect(matches.map((match) => [match.invoice.id, match.confidence])).toEqual(expected);
  });
});

describe("matchPaymentsFromRows", () => {
  it("builds the line from the row, skips rows without a positive amount and keeps their index", () => {
    const rows = [
      { date: "2026-05-17", amount: -30, bookingText: "Miete" },
      { date: "2026-05-18", partner: "Muster GmbH", bookingText: "Gutschrift", reference: "RE-2026-001", amount: 1190 },
    ];
    const matches = matchPaymentsFromRows(rows, [sent("a", "RE-2026-001", 1190)], [muster], now);
    expect(matches).toHaveLength(1);
    expect(matches[0]).toMatchObject({
      statementPosition: 2,
      line: "18.05.2026 · Muster GmbH - 2026-001",
      partner: "Muster GmbH",
      confidence: "high",
    });
  });
});

describe("payments against credited invoices", () => {
  // 1.000,00 € at 0 %, 150,00 € of it credited by an issued credit note; the draft and the
  // cancelled one credit nothing.
  const invoices = [sent("a", "RE-2026-001", 1000), sent("b", "RE-2026-002", 480, "qv-cust-2")];
  const credit = (id: string, invoiceId: string, gross: string, status: "draft" | "sent" | "cancelled") =>
    testCreditNote({ id, invoiceId, draft: { gross, vatRate: "0", reason: "Nachlass" }, status });
  const notes = [
    credit("g1", "a", "150,00", "sent"),
    credit("g2", "a", "100,00", "draft"),
    credit("g3", "a", "50,00", "cancelled"),
    credit("g4", "b", "480,00", "sent"),
  ];

  it("matches a payment of what is still owed, and never an invoice credited in full", () => {
    const text = [
      "2026-05-17 GUTSCHRIFT Muster GmbH Rechnung RE-2026-001 +850,00 EUR",
      "2026-05-18 GUTSCHRIFT Beispiel AG Rechnung RE-2026-002 +480,00 EUR",
    ].join("\n");
    const matches = matchPaymentsFromText(text, invoices, [muster, other], now, notes);
    expect(matches.map((match) => [match.invoice.id, match.amount, match.confidence])).toEqual([["a", 850, "high"]]);
    // The full gross no longer settles the credited invoice.
    expect(
      matchPaymentsFromText(
        "2026-05-17 GUTSCHRIFT Muster GmbH Rechnung RE-2026-001 +1.000,00 EUR",
        invoices,
        [muster],
        now,
        notes,
      ),
    ).toEqual([]);
  });

  it("compares with the rest after bank payments, and never suggests an invoice they paid in full", () => {
    const paidInFull = sent("c", "RE-2026-003", 300, "qv-cust-2");
    const received = new Map([
      ["a", 35000],
      ["c", 30000],
    ]);
    const text = [
      "2026-05-17 GUTSCHRIFT Muster GmbH Rechnung RE-2026-001 +850,00 EUR",
      "2026-05-18 GUTSCHRIFT Muster GmbH Rechnung RE-2026-001 +500,00 EUR",
      "2026-05-19 GUTSCHRIFT Beispiel AG +300,00 EUR",
    ].join("\n");
    const all = [...invoices, paidInFull];
    const matches = matchPaymentsFromText(text, all, [muster, other], now, notes, received);
    expect(matches.map((match) => [match.invoice.id, match.statementPosition, match.amount])).toEqual([["a", 2, 500]]);
    expect(buildTestStatement([invoices[0]], [muster], notes, received)).toContain("RE-2026-001 +500,00 EUR");
  });

  it("writes the amount still owed into the test statement", () => {
    const text = buildTestStatement(invoices.slice(0, 1), [muster], notes);
    expect(text).toContain("Rechnung RE-2026-001 +850,00 EUR");
    expect(matchPaymentsFromText(text, invoices, [muster, other], now, notes).map((match) => match.invoice.id)).toEqual(
      ["a"],
    );
  });
});

describe("buildTestStatement", () => {
  it("writes one payment per invoice (at most eight) and three lines that match nothing", () => {
    const invoices = Array.from({ length: 9 }, (_, index) =>
      sent(`i${index}`, `RE-2026-${String(index + 1).padStart(3, "0")}`, 1190),
    );
    const text = buildTestStatement(invoices, [muster]);
    const lines = text.split("\n");
    expect(text.endsWith("\n")).toBe(true);
    expect(lines.slice(0, 5)).toEqual([
      "ZANTOR Test-Kontoauszug Zahlungseingänge",
      "Nur künstliche Daten. Keine echten Bankdaten.",
      "",
      "2026-05-17 GUTSCHRIFT Muster GmbH Rechnung RE-2026-001 +1.190,00 EUR",
      "2026-05-18 GUTSCHRIFT Muster GmbH Zahlung Projekt 2 +1.190,00 EUR",
    ]);
    expect(lines[10]).toBe("2026-05-24 GUTSCHRIFT Muster GmbH Zahlung Projekt 8 +1.190,00 EUR");
    expect(lines.slice(11, 14)).toEqual([
      "2026-05-27 GUTSCHRIFT Privat Umbuchung +250,00 EUR",
      "2026-05-28 GUTSCHRIFT Unbekannter Kunde Rechnung 2026-9999 +478,98 EUR",
      "2026-05-29 GUTSCHRIFT Teilzahlung Musterrechnung +200,00 EUR",
    ]);
  });

  it("is matched back to the open invoices it was built from", () => {
    const invoices = [sent("a", "RE-2026-001", 1190), sent("b", "RE-2026-002", 240, "qv-cust-2")];
    const matches = matchPaymentsFromText(
      buildTestStatement(invoices, [muster, other]),
      invoices,
      [muster, other],
      now,
    );
    expect(matches.map((match) => [match.invoice.id, match.confidence, match.reason])).toEqual([
      ["a", "high", "Rechnungsnummer + Betrag"],
      ["b", "medium", "Kunde + Betrag"],
    ]);
  });
});

describe("isScannedStatementFile", () => {
  it.each([
    [{ name: "auszug.PDF", type: "" }, true],
    [{ name: "foto", type: "image/heic" }, true],
    [{ name: "scan.webp", type: "" }, true],
    [{ name: "auszug.csv", type: "text/csv" }, false],
    [{ name: "auszug.txt", type: "" }, false],
  ])("%o gives %s", (file, expected) => {
    expect(isScannedStatementFile(file)).toBe(expected);
  });
});

describe("stored suggestions", () => {
  it("round-trips, keeps unreadable text and values that are not lists aside, skips entries that are no suggestion", () => {
    const storage = new MemoryStorage();
    const key = paymentMatchesKey(storage, "business-default");
    expect(key).toBe("melkar-data-v1:quorvel:business-default:payment-matches");
    const matches = matchPaymentsFromText("RE-2026-001 +100,00 EUR", [sent("a", "RE-2026-001", 100)], [], now);
    savePaymentMatches(storage, matches, "business-default");
    expect(loadPaymentMatches(storage, "business-default")).toEqual(matches);
    const kept: string[] = [];
    for (const text of ["{kaputt", JSON.stringify({ a: 1 })]) {
      storage.setItem(key, text);
      expect(loadPaymentMatches(storage, "business-default")).toEqual([]);
      // Kept under the kept-copies key the account page lists; a later save cannot overwrite it.
      const copyKey = unreadableCopyKey(storage, key);
      expect(copyKey).not.toBeNull();
      expect(storage.getItem(copyKey!)).toBe(text);
      savePaymentMatches(storage, matches, "business-default");
      expect(storage.getItem(copyKey!)).toBe(text);
      kept.push(copyKey!);
    }
    // Both copies kept, also when set aside within one millisecond.
    expect(new Set(kept).size).toBe(2);
    storage.setItem(key, JSON.stringify([null, { id: "x" }, ...matches]));
    expect(loadPaymentMatches(storage, "business-default")).toEqual(matches);
  });

  it("reports a refused write in German", () => {
    const storage = new MemoryStorage();
    storage.setItem = () => {
      throw new Error("QuotaExceededError");
    };
    expect(() => savePaymentMatches(storage, [], "business-default")).toThrow(
      "Zahlungsvorschläge konnten nicht gespeichert werden.",
    );
  });
});

describe("a returned direct debit in the statement", () => {
  it("leaves its payment unmatched, while a payment not returned is matched", () => {
    const text = [
      "2026-05-12 LASTSCHRIFT Muster GmbH RE-2026-033 +595,00 EUR",
      "2026-05-19 RUECKLASTSCHRIFT Muster GmbH RE-2026-033 -595,00 EUR",
      "2026-05-19 LASTSCHRIFT Beispiel AG RE-2026-034 +100,00 EUR",
    ].join("\n");
    const invoices = [sent("a", "RE-2026-033", 595), sent("b", "RE-2026-034", 100, "qv-cust-2")];
    expect(matchPaymentsFromText(text, invoices, [muster, other], now).map((match) => match.invoice.id)).toEqual(["b"]);
    // Another amount or another invoice is no return of it.
    const unrelated = text.replace("-595,00", "-594,00");
    expect(matchPaymentsFromText(unrelated, invoices, [muster, other], now).map((m) => m.invoice.id)).toEqual([
      "a",
      "b",
    ]);
  });
});
