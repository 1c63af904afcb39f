import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import type { BankTransaction } from "../accounting/records";
import {
  buildBookingText,
  chooseReference,
  cleanStatementBookingText,
  hasMeaningfulBookingText,
  isSummaryBookingText,
  referenceCandidates,
  referenceTokens,
} from "./statement-booking-text";
import { removeStoredStatementDuplicates, wordSetSimilarity } from "./statement-duplicates";
import { readStatementDate } from "./statement-line-text";
import {
  importableStatementTransactions,
  incompleteBookingTextError,
  lostColumnSignError,
  noBookingError,
  parseStatementText,
  previewFromExtractedRows,
} from "./statement-text-parser";
import { splitStatementRows } from "./statement-text-rows";

const options = { periodId: "2026-03", statementFileName: "auszug-03.txt" };

function single(line: string) {
  const preview = parseStatementText(line, options);
  expect(preview.rows).toHaveLength(1);
  return preview.rows[0];
}

function stored(
  partial: Partial<BankTransaction> & Pick<BankTransaction, "id" | "date" | "amount" | "bookingText">,
): BankTransaction {
  return {
    periodId: "2026-03",
    direction: partial.amount >= 0 ? "incoming" : "outgoing",
    category: "Sonstiges",
    status: "new",
    importSource: "statement_pdf",
    ...partial,
  } as BankTransaction;
}

describe("parseStatementText: one booking line", () => {
  it.each([
    ["12.03.2026 Kartenzahlung Bäckerei 4,50 EUR SOLL", "2026-03-12", -4.5, "Kartenzahlung Bäckerei"],
    ["12.03.2026 Kartenzahlung Bäckerei 4,50 EUR HABEN", "2026-03-12", 4.5, "Kartenzahlung Bäckerei"],
    ["12.03.2026 Miete 850,00-", "2026-03-12", -850, "Miete"],
    ["12.03.2026 Honorar Projekt Nord 1.234,56+", "2026-03-12", 1234.56, "Honorar Projekt Nord"],
    ["12.03.26 Überweisung an Müller -99,90 €", "2026-03-12", -99.9, "Überweisung an Müller"],
    ["2026-03-12 Lastschrift Stadtwerke 120,00 BELASTUNG", "2026-03-12", -120, "Lastschrift Stadtwerke"],
    ["12/03/2026 Gutschrift Kunde Berg 19.99 EUR GUTSCHRIFT", "2026-03-12", 19.99, "Gutschrift Kunde Berg"],
    ["12.03.2026 Wertst. 13.03.2026, Zinsen 1,00 EUR", "2026-03-12", 1, "Wertst. Zinsen"],
    // A purpose of an invoice number only is a booking of its own.
    ["05.03.2026 RE-2026-016 1.190,00 H", "2026-03-05", 1190, "RE-2026-016"],
    // Thousands grouped by a blank.
    ["16.03.2026 Gutschrift Weißmann 1 785,00 H", "2026-03-16", 1785, "Gutschrift Weißmann"],
    // A number without thousands dot is read whole, never as its last three digits.
    ["12.03.2026 Miete Büro 1234,56 EUR SOLL", "2026-03-12", -1234.56, "Miete Büro"],
    ["12.03.2026 Dauerauftrag M|ete Lager 2O,5O EUR SOLL", "2026-03-12", -20.5, "Dauerauftrag MIete Lager"],
  ])("%s", (line, date, amount, text) => {
    const row = single(line);
    expect(row.errors).toEqual([]);
    expect(row.transaction).toMatchObject({ date, amount, bookingText: text });
  });

  it("fills the booking fields by direction", () => {
    const outgoing = single("12.03.2026 Miete 850,00-").transaction;
    expect(outgoing).toMatchObject({
      id: "bank-statement-2026-03-1-1-850.00",
      periodId: "2026-03",
      direction: "outgoing",
      status: "receipt_missing",
      importSource: "statement_pdf",
      statementFileName: "auszug-03.txt",
      statementRawText: "12.03.2026 Miete 850,00-",
      reviewNote: "Ausgang erkannt. Beleg und Steuersatz müssen geklärt werden.",
    });
    expect(typeof outgoing?.category).toBe("string");
    // A 0,00 booking moves no money: it is left out, and named as such.
    const zero = single("12.03.2026 Zinsgutschrift Quartal 0,00 EUR");
    expect(zero.transaction).toBeUndefined();
    expect(zero.leftOut).toBe("zero");
  });

  it.each([
    ["12.03.2026 Überweisung 12.50", noBookingError],
    ["12.03.2026 Überweisung ohne Betrag", noBookingError],
    ["Kontoinhaber Erika Beispiel", noBookingError],
    ["12.03.2026 4,50 EUR SOLL", noBookingError],
    ["12.03.2026 DATUM 12.03.2026, 10.15 UHR 4,50 EUR", incompleteBookingTextError],
  ])("%s is no booking", (line, error) => {
    const row = single(line);
    expect(row.errors).toEqual([error]);
    expect(row.transaction).toBeUndefined();
  });

  it("reports a date that is no calendar day as a row error instead of storing it", () => {
    const preview = parseStatementText("31.02.2026 Miete 850,00-\n01.03.2026 Strom 80,00-", options);
    expect(preview.rows[0].transaction).toBeUndefined();
    expect(preview.rows[0].errors).toEqual(['Datum ungültig: "31.02.2026". Kein gültiges Kalenderdatum.']);
    expect(preview.errors[0]).toBe('Zeile 1: Datum ungültig: "31.02.2026". Kein gültiges Kalenderdatum.');
    expect(preview.rows[1].transaction?.date).toBe("2026-03-01");
    expect(preview.invalidRows).toHaveLength(1);
  });
});

describe("balance lines, dates without year and grouped thousands", () => {
  it.each([
    // A balance behind a card payment, on its own line or on the payment's line, changes nothing.
    ["24.03.2026 Kartenzahlung Tankstelle 68,30 S\nneuer Kontostand vom 31.03.2026 1.003.041,70 H", [-68.3], 1],
    ["24.03.2026 Kartenzahlung Tankstelle 68,30 S neuer Kontostand vom 31.03.2026 1.003.041,70 H", [-68.3], 1],
    ["alter Kontostand vom 28.02.2026 2.000,00 H\n03.03.2026 Miete 850,00 S", [-850], 1],
    [
      "03.03.2026 Miete 850,00 S\nKontostand am 31.03.2026 1.150,00 H\nSaldo vom 31.03.2026 1.150,00 H\nEndsaldo 1.150,00 H\nÜbertrag 1.150,00 H",
      [-850],
      4,
    ],
    // Balance words inside a booking's own text do not cut it.
    ["05.03.2026 Gebühr Kontostand Mitteilung 2,00 S", [-2], 0],
    // A dated carry-over to another account is a booking.
    ["05.03.2026 Übertrag auf Tagesgeld 500,00 S", [-500], 0],
    // The digits of a reference before an amount are not its thousands.
    ["05.03.2026 Gutschrift RE-2026-016 785,00 H", [785], 0],
    ["05.03.2026 Gutschrift Kunde 1 785,00 H", [1785], 0],
    // Figures in English form and with the currency before them.
    ["2026-03-10 Transfer from Studio Weiss +1,500.00 EUR", [1500], 0],
    ["2026-03-02 Card payment -€12.40\n2026-03-03 Fee €-1.00", [-12.4, -1], 0],
    ["05.03.2026 Gutschrift 12,40 € 2026-0147", [12.4], 0],
  ])("%j gives the bookings %j and %i balance line(s)", (text, amounts, balances) => {
    const preview = parseStatementText(text, options);
    expect(preview.rows.flatMap((row) => (row.transaction ? [row.transaction.amount] : []))).toEqual(amounts);
    expect(preview.leftOutRows.filter((row) => row.leftOut === "balance")).toHaveLength(balances);
    expect(preview.errors).toEqual([]);
  });

  it.each([
    ["02.03.", { year: 2026, month: 3 }, "2026-03-02"],
    ["31.12.", { year: 2027, month: 1 }, "2026-12-31"],
    ["02.01.", { year: 2026, month: 12 }, "2027-01-02"],
    ["30.02.", { year: 2026, month: 3 }, undefined],
    ["02.03.", undefined, undefined],
    ["2. März 2026", undefined, "2026-03-02"],
    ["02. Jän. 2027", undefined, "2027-01-02"],
    ["15. Maerz 2026", undefined, "2026-03-15"],
    ["10 Oct 2026", undefined, "2026-10-10"],
    ["Dec 31, 2026", undefined, "2026-12-31"],
    ["30. Feber 2026", undefined, undefined],
  ])("%s in the month %j is %s", (text, month, iso) => {
    expect(readStatementDate(text, month)).toBe(iso);
  });

  it("names a year-less date it cannot place, instead of losing the row", () => {
    const preview = parseStatementText("02.03. 02.03. Basislastschrift Stadtwerke 80,00 S", { periodId: "import" });
    expect(preview.unreadRows.map((row) => row.errors)).toEqual([
      ['Datum ohne Jahr: "02.03.". Der Monat des Imports ist nicht bekannt.'],
    ]);
  });
});

describe("splitStatementRows", () => {
  it("skips noise lines and keeps text before the first booking as rows of its own", () => {
    const text = [
      "Kontoinhaber Erika Beispiel",
      "Kontoauszug Nr. 3/2026",
      "Buchungstag Wertstellung Verwendungszweck Betrag",
      "Alter Saldo 1.000,00 EUR",
      "12.03.2026 Kartenzahlung Bäckerei 4,50 EUR SOLL",
      "--- Seite 2 ---",
      "Seite 2 von 3",
      "S Kreissparkasse",
      "Sparkassen-Finanzgruppe",
      "13.03.2026 Miete 850,00-",
      "Neuer Saldo 145,50 EUR",
      "Summe der Umsätze 854,50",
    ].join("\n");
    const rows = splitStatementRows(text);
    expect(rows.map((row) => [row.rowNumber, row.balance === true])).toEqual([
      [1, false],
      [4, true],
      [5, false],
      [10, false],
      [11, true],
      [12, true],
    ]);
    expect(rows[3].raw).toBe("13.03.2026 Miete 850,00-");
    const preview = parseStatementText(text, options);
    expect(preview.errors).toEqual([`Zeile 1: ${noBookingError}`]);
    expect(preview.outgoingRows).toHaveLength(2);
    expect(preview.leftOutRows.map((row) => [row.rowNumber, row.leftOut])).toEqual([
      [4, "balance"],
      [11, "balance"],
      [12, "balance"],
    ]);
  });

  it("appends continuation lines and opens new rows otherwise", () => {
    const text = [
      "12.03.2026 Kartenzahlung Bäckerei Sonnenschein 4,50 EUR SOLL",
      "12.03.26 Bäckerei Sonnenschein -4,50 EUR Karte 77812",
      "12.03.2026 10.15 UHR",
      "Referenz RE-2026-0147",
      "12.03.2026 Kartenzahlung Kiosk 4,50 EUR SOLL",
      "12.03.26 Kiosk 5,00 EUR Beleg 99112",
    ].join("\r\n");
    const rows = splitStatementRows(text);
    expect(rows.map((row) => row.raw)).toEqual([
      "12.03.2026 Kartenzahlung Bäckerei Sonnenschein 4,50 EUR SOLL 12.03.26 Bäckerei Sonnenschein -4,50 EUR Karte 77812 12.03.2026 10.15 UHR Referenz RE-2026-0147",
      "12.03.2026 Kartenzahlung Kiosk 4,50 EUR SOLL",
      "12.03.26 Kiosk 5,00 EUR Beleg 99112",
    ]);
    const preview = parseStatementText(text, options);
    expect(preview.rows[0].transaction?.amount).toBe(-4.5);
    expect(preview.rows[0].transaction?.bookingText).toContain("Kartenzahlung Bäckerei Sonnenschein");
  });
});

describe("pending and booked sections", () => {
  // Online banking's printed turnover list with the pending bookings first: the heading over the
  // booked ones ends their section, with or without the account or period behind it.
  it.each([
    "Umsätze",
    "Gebuchte Umsätze:",
    "Umsätze Girokonto DE12 5001 0517 0123 4567 89",
    "Umsätze vom 01.03.2026 bis 31.03.2026",
  ])("books the bookings below %s", (heading) => {
    const text = [
      "Vorgemerkte Umsätze",
      "30.03.2026 Kartenzahlung Tankstelle Nordring -68,30 EUR",
      heading,
      "16.03.2026 Gutschrift Jörg Weißmann RE-2026-008 1.785,00 EUR",
    ].join("\n");
    const preview = parseStatementText(text, options);
    expect(preview.rows.map((row) => [row.leftOut, row.transaction?.amount])).toEqual([
      ["pending", undefined],
      [undefined, 1785],
    ]);
  });
});

describe("booking texts", () => {
  it("cuts statement footers and date noise", () => {
    expect(cleanStatementBookingText("Miete März Amtsgericht Falkenried HRA 1234")).toBe("Miete März");
    expect(cleanStatementBookingText("Kartenzahlung Kiosk DATUM 12.03.2026, 10.15 UHR")).toBe("Kartenzahlung Kiosk");
    expect(cleanStatementBookingText("Zahlung - Sparkasse Nord Vorstand: A. B.")).toBe("Zahlung");
  });

  it.each([
    ["DATUM 12.03.2026, 10.15 UHR", true, false],
    ["12345678", true, true],
    ["Miete", false, true],
    ["", true, false],
  ])("%s: summary %s, meaningful %s", (text, summary, meaningful) => {
    expect(isSummaryBookingText(text)).toBe(summary);
    expect(hasMeaningfulBookingText(text)).toBe(meaningful);
  });

  it("replaces generic booking types and several-reference phrases", () => {
    const base = { date: "2026-03-12", amount: -4.5, rawFromMatchedLine: false };
    expect(
      buildBookingText({
        ...base,
        bookingText: "Sammelzahlung - mehrere Rechnungsnummern",
        reference: "RE-2026-001, RE-2026-002",
      }),
    ).toBe("Sammelzahlung - RE-2026-001, RE-2026-002");
    expect(buildBookingText({ ...base, bookingText: "SEPA-Lastschrift", partner: "Stadtwerke", reference: "" })).toBe(
      "Stadtwerke",
    );
    expect(
      buildBookingText({
        ...base,
        bookingText: "Kartenzahlung",
        rawText: "12.03.2026 Kartenzahlung Tankstelle Ost 4,50 EUR SOLL",
        rawFromMatchedLine: true,
      }),
    ).toBe("Kartenzahlung Tankstelle Ost");
  });
});

describe("references", () => {
  it.each([
    ["Rechnungsnummer 2026-0147", "reference", { value: "2026-0147", score: 130, order: 0 }],
    ["Zahlung Rechnungsnummer 2026-0147", "bookingText", { value: "2026-0147", score: 125, order: 0 }],
    ["Ausgleich RE 4711 und RE 4712", "raw", { value: "4711, 4712", score: 125, order: 0 }],
    ["Sammelzahlung 100234, 100235", "raw", { value: "100234, 100235", score: 105, order: 50 }],
    ["Sammelzahlung 100234, 100235", "bookingText", { value: "100234, 100235", score: 95, order: 50 }],
    ["KARTENZAHLUNG BAECKEREI 4711223 DATUM 12.03.2026", "raw", { value: "4711223", score: 90, order: 70 }],
    ["Abo Nordlicht", "reference", { value: "Abo Nordlicht", score: 65, order: 100 }],
  ] as const)("%s (%s)", (text, kind, first) => {
    expect(referenceCandidates(text, kind, "2026-03-12", -4.5)[0]).toEqual(first);
  });

  it("rejects tokens that are years, dates, IBANs or transaction ids", () => {
    expect(referenceTokens("RE-2026", true)).toEqual([]);
    expect(referenceTokens("12032026 DE02120300000000202051", true)).toEqual([]);
    expect(referenceTokens("202603121234567", true)).toEqual([]);
    expect(referenceTokens("Rechnung 4711", false)).toEqual([]);
    expect(referenceTokens("Rechnung 4711 und 4712", false)).toEqual(["4711", "4712"]);
    expect(referenceCandidates("Zahlung mehrere Rechnungsnummern 4711", "raw", "2026-03-12", 1)).toEqual([]);
  });

  it("chooses the best candidate over all sources", () => {
    expect(chooseReference("Kundennr 55", "Zahlung Rechnungsnummer 2026-0147", "", "2026-03-12", 100)).toBe(
      "2026-0147",
    );
    expect(chooseReference("mehrere Referenzen", "Sammelzahlung", "", "2026-03-12", 100)).toBe("");
    expect(chooseReference("", "", "", "2026-03-12", 100)).toBe("");
  });
});

describe("duplicates against stored bookings", () => {
  const existing = [
    stored({ id: "bank-a", date: "2026-03-12", amount: -4.5, bookingText: "Kartenzahlung Bäckerei" }),
    stored({ id: "bank-b", date: "2026-03-13", amount: 120, bookingText: "Zahlung Rechnung 4711 Mueller" }),
    stored({
      id: "bank-c",
      date: "2026-03-14",
      amount: 80,
      bookingText: "Strom Stadtwerke Nord März",
      periodId: "2026-02",
    }),
  ];

  it.each([
    ["12.03.2026 Kartenzahlung Bäckerei 4,50 EUR SOLL", "bank-a"],
    ["13.03.2026 Zahlung Rechnung 4711 Müller 120,00 EUR HABEN", undefined],
    ["13.03.2026 Mueller Zahlung Rechnung 4711 120,00 EUR HABEN", "bank-b"],
    ["14.03.2026 Stadtwerke Nord Strom März 80,00 EUR HABEN", undefined],
    ["12.03.2026 Kartenzahlung Bäckerei 4,60 EUR SOLL", undefined],
  ])("%s -> %s", (line, duplicateOf) => {
    const preview = parseStatementText(line, { ...options, existingTransactions: existing });
    const row = preview.rows[0];
    expect(row.duplicateOf).toBe(duplicateOf);
    if (duplicateOf) {
      expect(row.errors).toEqual([`Mögliches Duplikat zu ${duplicateOf}. Bitte vor dem Import prüfen.`]);
      expect(row.transaction).toBeDefined();
      expect(preview.duplicateRows).toHaveLength(1);
      expect(preview.incomingRows.length + preview.outgoingRows.length + preview.invalidRows.length).toBe(0);
      expect(importableStatementTransactions(preview)).toEqual([]);
    } else {
      expect(importableStatementTransactions(preview)).toHaveLength(1);
    }
    const unchecked = parseStatementText(line, { ...options, existingTransactions: existing, checkDuplicates: false });
    expect(unchecked.rows[0].duplicateOf).toBeUndefined();
  });

  it("measures word-set similarity", () => {
    const a = new Set(["zahlung", "rechnung", "4711", "muller"]);
    const b = new Set(["zahlung", "rechnung", "4711", "mueller"]);
    expect(wordSetSimilarity(a, b)).toBeCloseTo(0.6);
    expect(wordSetSimilarity(a, new Set())).toBe(0);
  });

  it("imports a statement read twice only once, and only the extra equal bookings", () => {
    const text = "12.03.2026 Kaffee 3,00 EUR SOLL\n12.03.2026 Kaffee 3,00 EUR SOLL\n13.03.2026 Miete 850,00-";
    const first = importableStatementTransactions(parseStatementText(text, options));
    expect(first).toHaveLength(3);
    expect(removeStoredStatementDuplicates(first, first, "2026-03")).toEqual({ transactions: [], skipped: 3 });
    const three = importableStatementTransactions(
      parseStatementText(`${text}\n12.03.2026 Kaffee 3,00 EUR SOLL`, options),
    );
    const result = removeStoredStatementDuplicates(three, first.slice(0, 2));
    expect(result.skipped).toBe(2);
    expect(result.transactions.map((entry) => entry.bookingText)).toEqual(["Miete", "Kaffee"]);
    const manual = first.map((entry) => ({ ...entry, importSource: "manual" }));
    expect(removeStoredStatementDuplicates(first, manual).skipped).toBe(0);
    expect(removeStoredStatementDuplicates(first, first, "2026-04").skipped).toBe(0);
  });
});

describe("removeStoredStatementDuplicates across files", () => {
  const booking = (bookingText: string, partner = "", amount = -42.17): BankTransaction =>
    ({
      id: `bank-${bookingText}`,
      periodId: "2026-03",
      date: "2026-03-10",
      bookingText,
      amount,
      importSource: "statement_pdf",
      ...(partner ? { partner } : {}),
    }) as BankTransaction;

  // A booking stored from the bank's CSV, then the same day and amount read from its statement PDF.
  it.each([
    [
      "KARTENZAHLUNG - Baumarkt Süd Filiale 12",
      "Baumarkt Süd GmbH",
      -42.17,
      "Kartenzahlung Baumarkt Süd GmbH Filiale 12 Nordheim",
      1,
    ],
    [
      "FOLGELASTSCHRIFT - Abschlag Strom 4711",
      "Stadtwerke Nordheim",
      -42.17,
      "SEPA-Lastschrift Stadtwerke Nordheim Abschlag Strom 4711",
      1,
    ],
    ["Kartenzahlung", "", -42.17, "Kartenzahlung REWE Markt 2231", 1],
    ["Kartenzahlung - REWE Markt 2231", "", -42.17, "Kartenzahlung ALDI Süd 118", 0],
    ["Lastschrift - Telekom Rechnung 03/2026", "", -42.17, "Lastschrift Versicherung Nord Beitrag 03/2026", 0],
    ["Gutschrift - RE-2026-004", "Bäckerei Krümel", 42.17, "Gutschrift Bäckerei Krümel RE-2026-004", 0],
  ])("stored %s (%s, %d) and new %s: %i skipped", (storedText, partner, amount, text, skipped) => {
    const stored = booking(storedText, partner, amount);
    expect(removeStoredStatementDuplicates([booking(text)], [stored], "2026-03").skipped).toBe(skipped);
  });

  it("lets each stored booking stand for one new booking only", () => {
    const stored = [booking("Kartenzahlung - REWE Markt 2231")];
    const again = [booking("Kartenzahlung REWE Markt 2231 Nordheim"), booking("Kartenzahlung REWE Markt 2231")];
    const result = removeStoredStatementDuplicates(again, stored, "2026-03");
    expect(result.skipped).toBe(1);
    expect(result.transactions).toHaveLength(1);
  });
});

describe("previewFromExtractedRows", () => {
  it("keeps only the warnings about what is missing", () => {
    const preview = previewFromExtractedRows(
      [
        { bookingText: "Miete", amount: -850, warnings: ["Datum nicht lesbar", "Seite unscharf"] },
        { date: "2026-03-12", bookingText: "Strom", amount: -80, warnings: ["Datum nicht lesbar"] },
        { date: "2026-03-12", bookingText: "", amount: Number.NaN },
        { date: "2026-02-31", bookingText: "Wasser", amount: -20 },
      ],
      options,
    );
    expect(preview.rows[0].errors).toEqual(["Datum fehlt.", "Datum nicht lesbar"]);
    expect(preview.rows[0].transaction).toBeUndefined();
    expect(preview.rows[1].errors).toEqual([]);
    expect(preview.rows[1].transaction).toMatchObject({
      id: "bank-statement-2026-03-2-2-80.00",
      date: "2026-03-12",
      statementRawText: "2026-03-12 Strom -80.00",
    });
    expect(preview.rows[1].previewKey).toBe("structured-2-1");
    expect(preview.rows[2].errors).toEqual(["Buchungstext fehlt.", "Betrag fehlt oder ist ungültig."]);
    expect(preview.rows[3].errors).toEqual(['Datum ungültig: "2026-02-31". Kein gültiges Kalenderdatum.']);
  });

  it.each([
    ["2026-03-31T00:00:00Z", "2026-03-31"],
    ["2026-03-31T23:30:00.000+02:00", "2026-03-31"],
    ["2026-03-01 00:00", "2026-03-01"],
    ["31.03.2026 14:05", "2026-03-31"],
    ["2026-02-30T10:00:00Z", undefined],
  ])("reads the provider date %j with a time of day as the day written, %j", (date, day) => {
    const [row] = previewFromExtractedRows(
      [{ date, bookingText: "Lastschrift Stadtwerke", amount: -80 }],
      options,
    ).rows;
    expect(row.transaction?.date).toBe(day);
    if (!day) expect(row.errors).toEqual([`Datum ungültig: "${date}". Kein gültiges Kalenderdatum.`]);
  });

  it("repairs provider rows from the matching statement line", () => {
    const sourceText = [
      "11.03.2026 Kartenzahlung Tankstelle Ost 45,10 EUR SOLL",
      "12.03.2026 Gutschrift Berg GmbH Rechnungsnummer 2026-0147 1.190,00 EUR HABEN",
    ].join("\n");
    const preview = previewFromExtractedRows(
      [
        {
          rowNumber: 7,
          date: "2026-03-12",
          amount: 1190,
          bookingText: "Gutschrift",
          partner: "Berg GmbH",
          statementPage: 2,
          iban: " DE02120300000000202051 ",
        },
        { date: "2026-03-10", amount: -45.1, bookingText: "Kartenzahlung", bookingType: "Kartenzahlung" },
      ],
      { ...options, sourceText },
    );
    expect(preview.rows[0].transaction).toMatchObject({
      date: "2026-03-12",
      amount: 1190,
      bookingText: "Gutschrift Berg GmbH Rechnungsnummer 2026-0147",
      reference: "2026-0147",
      partner: "Berg GmbH",
      iban: "DE02120300000000202051",
      statementPage: 2,
      statementRawText: "12.03.2026 Gutschrift Berg GmbH Rechnungsnummer 2026-0147 1.190,00 EUR HABEN",
    });
    expect(preview.rows[1].transaction).toMatchObject({
      date: "2026-03-11",
      bookingText: "Kartenzahlung Tankstelle Ost",
    });
  });
});

describe("Soll and Haben columns of a laid-out statement", () => {
  // The Soll column's name ends at 70, the Haben column's name runs from 75 to 84; figures are
  // right-aligned and drift a few characters past their column's name.
  const header = `${"Datum      Valuta     Vorgang".padEnd(62)}Soll EUR     Haben EUR`;
  const row = (text: string, figure: string, end: number) => `${text.padEnd(end - figure.length)}${figure}`;
  const amounts = (lines: string[]) =>
    parseStatementText([header, ...lines].join("\n"), { periodId: "2026-04" }).rows.map(
      (entry) => entry.transaction?.amount ?? entry.errors[0],
    );

  it.each([
    ["a Soll figure ending 4 past its column's name", "9,90", 74, -9.9],
    ["a long Soll figure reaching into the gap", "1.190,00", 74, -1190],
    ["a Haben figure under its name", "1.428,00", 84, 1428],
    ["a Haben figure ending past its name", "12.345,67", 87, 12345.67],
  ])("books %s by the column it overlaps most", (_name, figure, end, expected) => {
    expect(amounts([row("30.04.2026 30.04.2026 Abschluss Entgelte April", figure, end)])).toEqual([expected]);
  });

  it("names a figure that straddles both columns alike instead of guessing its sign", () => {
    const [uncertain] = parseStatementText(
      [header, row("07.04.2026 07.04.2026 Rücklastschrift Kunde Nord GmbH RE-2026-001", "1.190,00", 79)].join("\n"),
      { periodId: "2026-04" },
    ).rows;
    expect(uncertain.transaction).toBeUndefined();
    expect(uncertain.unread).toBe(true);
    expect(uncertain.errors[0]).toMatch(/^Soll oder Haben nicht eindeutig/);
  });
});

describe("statement text copied without its layout", () => {
  // As pdftotext without -layout gives a statement with Soll and Haben columns: the figures
  // follow the lines they belong to, in blocks.
  const plain = readFileSync(new URL("./fixtures/bank-exports/kontoauszug-ohne-layout.txt", import.meta.url), "utf8");
  const read = (text: string) =>
    parseStatementText(text, { periodId: "2026-04" })
      .rows.filter((row) => row.leftOut || row.transaction || row.unread)
      .map((row) => [row.leftOut ?? row.transaction?.amount ?? row.errors[0]]);

  it("gives each figure to its line, the balances deciding the signs the columns gave", () => {
    expect(read(plain)).toEqual([["balance"], [-80], [1428], [-1190], [-45.9], [-9.9], ["balance"]]);
  });

  it("names the rows whose sign neither a word nor the balances give", () => {
    const withoutClosing = plain.replace(/Neuer Kontostand[^]*$/, "");
    expect(read(withoutClosing)).toEqual([
      ["balance"],
      [-80],
      [1428],
      [lostColumnSignError],
      [lostColumnSignError],
      [lostColumnSignError],
    ]);
  });

  it("leaves the rows of a block whose figures do not match its lines in number unread", () => {
    const missing = plain.replace("1.428,00\n", "");
    const rows = parseStatementText(missing, { periodId: "2026-04" }).rows;
    const block = rows.filter((row) => /Gutschrift Kunde Süd|Rücklastschrift/.test(row.raw));
    expect(block.map((row) => [row.transaction, row.unread, row.errors[0]?.split(":")[0]])).toEqual([
      [undefined, true, "Betrag nicht zuzuordnen"],
      [undefined, true, "Betrag nicht zuzuordnen"],
    ]);
    expect(block[0].errors[0]).toContain("(1.190,00)");
  });
});
