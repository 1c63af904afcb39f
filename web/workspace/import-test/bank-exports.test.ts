import { readFileSync } from "node:fs";
import { afterEach, describe, expect, it } from "vitest";
import type { BankTransaction } from "../../accounting/records";
import { readDocumentText } from "../../extraction/document-text";
import {
  currentStatementImportJob,
  dismissStatementImportJob,
  startStatementImportJob,
} from "../../extraction/statement-import-job";
import { MemoryStorage } from "../../store/memory-storage";
import type { WorkspaceData } from "../../store/types";
import { parseStatementText } from "../../extraction/statement-text-parser";
import { decodeTextBytes } from "../../extraction/text-decoding";
import { statementEntriesFromFileText } from "../../invoicing/payment-matching";
import { runImportTest, type ImportTestReaders } from "./import-test-report";
import { storedWholeText } from "../../store/stored-parts";

// Exports in the shapes German banks produce, read the way the bank statements view reads an
// upload: the file's bytes through the statement import job into the stored month.

const key = "zantor-data-v1:bank-exports";
const fixtures = new URL("../../extraction/fixtures/bank-exports/", import.meta.url);

afterEach(() => dismissStatementImportJob());

const monthLabels: Record<string, string> = { "2026-03": "März 2026", "2027-01": "Januar 2027" };

function monthOf(periodId: string) {
  return { prefix: `${periodId}-`, label: monthLabels[periodId] };
}

function monthStorage(periodId: string): MemoryStorage {
  const storage = new MemoryStorage();
  const [year, month] = periodId.split("-").map(Number);
  const march = {
    activePeriodId: periodId,
    periods: [{ id: periodId, label: monthLabels[periodId], year, month, status: "open" }],
    receipts: [],
    bankTransactions: [],
    importBatches: [],
    salesEntries: [],
  } as unknown as WorkspaceData;
  storage.setItem(key, JSON.stringify(march));
  return storage;
}

async function importFixture(
  name: string,
  periodId = "2026-03",
  storage = monthStorage(periodId),
  bytes: Uint8Array<ArrayBuffer> = new Uint8Array(readFileSync(new URL(name, fixtures))),
): Promise<{ bookings: BankTransaction[]; message: string }> {
  dismissStatementImportJob();
  const type = name.endsWith(".csv") ? "text/csv" : "text/plain";
  const file = new File([bytes], name, { type });
  await startStatementImportJob(
    file,
    { periodId, dataStorageKey: key },
    {
      storage: () => storage,
      dispatch: () => undefined,
      notify: () => undefined,
      saveFile: async () => ({
        id: "statement-1",
        kind: "statement",
        fileName: name,
        mimeType: type,
        size: file.size,
        fingerprint: null,
        createdAt: "",
        dataUrl: "",
      }),
      readDocumentText,
    },
  );
  const stored = JSON.parse(storedWholeText(storage, key) ?? "{}") as WorkspaceData;
  return { bookings: stored.bankTransactions ?? [], message: currentStatementImportJob()?.message ?? "" };
}

type Row = [date: string, amount: number, partner: string, bookingText: string, iban: string];

interface Expected {
  periodId?: string;
  bookings: Row[];
  /** The sentences naming the rows left out, as the notice and the import test give them. */
  named?: string[];
  /** The columns that hold values but feed no field of a booking, named after the rows. */
  unused?: string[];
}

const unusedSentence = (columns: readonly string[]) =>
  columns.length === 0
    ? []
    : [
        `${columns.length === 1 ? "Spalte" : "Spalten"} ${columns.map((column) => `„${column}“`).join(", ")} nicht übernommen.`,
      ];

const balance = (count: number) =>
  `${count} Saldo- oder Kontostandszeile(n) sind keine Buchungen und wurden übergangen.`;
const pending = (count: number) =>
  `${count} vorgemerkte Buchung(en) sind von der Bank noch nicht gebucht und wurden nicht importiert.`;
const declined = (count: number) =>
  `${count} abgelehnte oder zurückgenommene Zahlung(en) wurden nicht ausgeführt und nicht importiert.`;
const zero = (count: number) => `${count} Buchung(en) über 0,00 € wurden nicht importiert.`;
const foreign = (count: number, codes: string) =>
  `${count} Buchung(en) in anderer Währung als Euro (${codes}) wurden nicht importiert, da Beträge nicht umgerechnet werden.`;

// Each export with the bookings a bookkeeper expects from it: date, signed amount, the other
// party, the booking text (purpose with the booking type) and the other party's IBAN; and the
// rows left out, each named. New bookings are stored in front, in the order of the file.
const expected: Record<string, Expected> = {
  "sparkasse-csv-camt.csv": {
    unused: ["Auftragskonto", "BIC (SWIFT-Code)", "Glaeubiger ID", "Mandatsreferenz"],
    bookings: [
      ["2026-03-31", -9.9, "", "ENTGELTABSCHLUSS - Entgeltabrechnung siehe Anlage", ""],
      [
        "2026-03-10",
        -42.17,
        "Baumarkt Süd GmbH & Co. KG",
        "KARTENZAHLUNG - Baumarkt Süd Filiale 12/Nordheim 2026-03-09T16:12",
        "DE89370400440532013000",
      ],
      [
        "2026-03-05",
        1190,
        "Bäckerei Krümel OHG",
        "GUTSCHR. UEBERWEISUNG - RE-2026-004 Fliesenarbeiten Bad",
        "DE12500105170648489890",
      ],
      [
        "2026-03-03",
        -85,
        "Stadtwerke Nordheim GmbH",
        "FOLGELASTSCHRIFT - Abschlag Strom März Vertragskonto 4711",
        "DE02120300000000202051",
      ],
    ],
  },
  "volksbank.csv": {
    unused: ["Auftraggeber/Zahlungsempfänger", "BIC"],
    bookings: [
      ["2026-03-02", -900, "Hausverwaltung Krause", "Dauerauftrag Miete Werkstatt März", "DE02100100100006820101"],
      [
        "2026-03-16",
        1785,
        "Jörg Weißmann",
        "Überweisungsgutschrift RE-2026-008 Reparatur Heizung",
        "DE75512108001245126199",
      ],
      ["2026-03-24", -68.3, "Tankstelle Nordring", "Kartenzahlung girocard Tankstelle Nordring 24.03. 08:12", ""],
    ],
    named: [balance(2)],
  },
  "deutsche-bank.csv": {
    unused: ["BIC", "Mandatsreferenz", "Gläubiger ID"],
    bookings: [
      [
        "2026-03-04",
        -39.95,
        "Telekom Deutschland GmbH",
        "SEPA-Lastschrift von - Rechnung 03/2026 Kundennr 55512",
        "DE76300200900010049933",
      ],
      [
        "2026-03-12",
        2380,
        "Schmidt & Söhne GbR",
        "SEPA-Überweisung von - RE-2026-007 Fenstermontage",
        "DE27100777770209299700",
      ],
      [
        "2026-03-20",
        -615.5,
        "Großhandel Öztürk KG",
        "SEPA-Überweisung an - Rechnung 4471 Material",
        "DE91100000000123456789",
      ],
    ],
    named: [balance(1)],
  },
  "ing.csv": {
    bookings: [
      ["2026-03-28", -312.4, "Versicherung Nord AG", "Lastschrift - Betriebshaftpflicht 2026 Vers.-Nr. 778-12", ""],
      ["2026-03-15", 1785, "Müller Elektro e.K.", "Gutschrift - RE-2026-005 Elektroinstallation", ""],
      ["2026-03-02", -72.6, "Büro & Co Versand", "Lastschrift - Kundennr. 90210 Druckerpapier", ""],
    ],
  },
  "dkb.csv": {
    unused: ["Umsatztyp", "Gläubiger-ID", "Mandatsreferenz"],
    bookings: [
      ["2026-03-30", -1249, "Büromöbel Weiß GmbH", "Rechnung 2026-118 Schreibtisch", "DE44500105175407324931"],
      ["2026-03-20", 2975, "Özdemir Gastronomie", "RE-2026-006 Catering-Ausstattung", "DE02500105170137075030"],
      ["2026-03-09", -96.12, "Kfz-Versicherung Süd", "Beitrag März Vertrag 8812", "DE88100900001234567890"],
    ],
  },
  "comdirect.csv": {
    bookings: [
      ["2026-03-16", 476, "Fahrschule Brückner", "Übertrag / Überweisung - RE-2026-016 Ref. 2X3C4V5B", ""],
      ["2026-03-09", -39.99, "Netzwerk Kiel AG", "Lastschrift / Belastung - Kundennummer 33412 Internet März", ""],
      ["2026-03-02", -58.12, "", "Kartenverfügung - Tankhof Süd 01.03.2026", ""],
    ],
    named: [pending(1), balance(1)],
  },
  "n26.csv": {
    unused: ["Account Name", "Original Amount", "Original Currency", "Exchange Rate"],
    bookings: [
      [
        "2026-03-03",
        -240,
        "Coworking Hafen GmbH",
        "Debit Transfer - Miete Arbeitsplatz März",
        "DE75120300001020304050",
      ],
      ["2026-03-12", 1190, "Atelier Sonnberg", "Credit Transfer - RE-2026-016", "DE54500105170111222333"],
      ["2026-03-21", -3.5, "Kiosk am Markt", "Presentment", ""],
    ],
  },
  "erste-george.csv": {
    unused: ["Partner BIC"],
    bookings: [
      ["2026-03-05", -1450, "Tischlerei Aigner KG", "Werkbank Eiche", "AT263200000012345678"],
      ["2026-03-11", 2280, "Weinhof Gruber", "Rechnung 2026-031", "AT871200052066543301"],
    ],
  },
  "raiffeisen-elba.csv": {
    unused: ["Spalte 6"],
    bookings: [
      ["2026-03-02", -1100, "", "Miete Geschäftslokal März", ""],
      ["2026-03-09", 864, "", "Überweisung Hofer Design OG RE-2026-012", ""],
      ["2026-03-17", -47.3, "", "Bezahlung Karte MC/000001234 Baumarkt Wörgl", ""],
    ],
  },
  "postbank-alt.csv": {
    bookings: [
      ["2026-03-04", -49, "Fitnessstudio Kraftwerk GmbH", "Lastschrift - Referenz 4471 Mandat M-881 Beitrag März", ""],
      ["2026-03-10", 850, "Familie Rosenthal", "Gutschrift - RE-2026-009 Gartenplanung", ""],
    ],
  },
  "hypovereinsbank.csv": {
    unused: ["Kontonummer"],
    bookings: [
      ["2026-03-03", -112, "Stadtwerke Ostheim", "Abschlag Gas 03/2026", ""],
      ["2026-03-13", 2142, "Kanzlei Voß & Partner", "2026-0147", ""],
      ["2026-03-20", -318.4, "Druckerei Färber", "Flyer Frühjahr", ""],
    ],
  },
  "sparkasse-csv-mt940.csv": {
    unused: ["Auftragskonto", "BLZ"],
    bookings: [
      ["2026-03-19", 1190, "Elektro Stübner GmbH", "GUTSCHR. UEBERWEISUNG - RE-2026-016", "DE55700202700015566778"],
      ["2026-03-06", -64.35, "Baustoffe Rehm", "KARTENZAHLUNG - Baustoffe Rehm 05.03/14.22", ""],
    ],
    named: [pending(1), zero(1)],
  },
  "kontoauszug-s-h.txt": {
    named: [balance(2)],
    bookings: [
      ["2026-03-03", -85, "", "Lastschrift Stadtwerke Nordheim Abschlag Strom", ""],
      ["2026-03-05", 1190, "", "Überweisung Bäckerei Krümel RE-2026-004", ""],
      ["2026-03-07", -900, "", "Dauerauftrag Miete Werkstatt März", ""],
    ],
  },
  "kontoauszug-soll-haben.txt": {
    named: [balance(2)],
    bookings: [
      ["2026-03-11", 1785, "", "Gutschrift Müller Elektro e.K. RE-2026-005", ""],
      ["2026-03-14", -312.4, "", "Werkzeughandel Groß Rechnung 4471", ""],
      ["2026-03-21", 595, "", "Honorar Beratung Özkan", ""],
    ],
  },
  // Dates without year, thousands grouped by a blank, balance lines before and after.
  "kontoauszug-ohne-jahr.txt": {
    bookings: [
      ["2026-03-02", -80, "", "Basislastschrift Stadtwerke Ostheim Abschlag Strom März", ""],
      ["2026-03-09", 1785, "", "Überweisung Gutschrift Holzbau Brenner RE-2026-016", ""],
      ["2026-03-24", -68.3, "", "Kartenzahlung Tankstelle Nordring 08:12", ""],
    ],
    named: [balance(2)],
  },
  // A January statement: "31.12." is the December before, so it belongs to another month.
  "kontoauszug-jahreswechsel.txt": {
    periodId: "2027-01",
    bookings: [["2027-01-04", 1000, "", "Gutschrift Brenner RE-2026-099", ""]],
    named: [
      "1 Buchung(en) außerhalb von Januar 2027 wurden nicht importiert (31.12.2026). Bitte im passenden Monat importieren.",
      balance(2),
    ],
  },
  // Further banks and layouts: Soll/Haben and S/H columns, signs and "EUR" around the amount,
  // two-digit, slashed and dashed years, tab and comma separators, English business exports with
  // pending and declined rows, a headerless export with the own IBAN first, purposes over numbered
  // columns; statement text with signs behind the figure, a running balance column, Soll and Haben
  // columns, page headers and carry-overs between pages.
  "1822direkt.csv": {
    unused: ["Kontonummer"],
    bookings: [
      ["2026-03-02", -18.4, "Versand Logistik", "Lastschrift - Porto Februar Kd 5567", ""],
      ["2026-03-19", 3000, "Architekt Roth", "Gutschrift - RE-2026-101", ""],
    ],
  },
  "bank-austria.csv": {
    unused: ["BIC/BLZ"],
    bookings: [
      ["2026-03-02", -1200, "Immobilien Huber GmbH", "Miete März", "AT291200000123456789"],
      ["2026-03-16", 3600, "Gastro Wimmer KG", "RE-2026-080", "AT666000000987654321"],
    ],
  },
  "bawag-psk.csv": {
    unused: ["Spalte 1"],
    bookings: [
      ["2026-03-03", -23.45, "", "Bezahlung Maestro 12345 Nahmarkt Lindner Wien", ""],
      ["2026-03-17", 1080, "", "Gutschrift RE-2026-090 Elektro Pichler", ""],
    ],
  },
  "commerzbank.csv": {
    unused: ["Auftraggeberkonto", "Bankleitzahl Auftraggeberkonto", "IBAN Auftraggeberkonto", "Kategorie"],
    bookings: [
      ["2026-03-31", -95, "", "Lastschrift - Stadtwerke Lindau Abschlag Gas März End-to-End-Ref.: 4471", ""],
      ["2026-03-16", 1547, "", "Gutschrift - Tischlerei Brandt RE-2026-021", ""],
      ["2026-03-05", -230.5, "", "Überweisung - Büro Kaiser Rechnung 88", ""],
    ],
  },
  "consorsbank.csv": {
    unused: ["BIC / BLZ"],
    bookings: [
      ["2026-03-03", -29.99, "Mobilfunk Süd GmbH", "Lastschrift - Rechnung März 2026", "DE11760100850011223344"],
      ["2026-03-12", 1190, "Gärtnerei Öhler", "Gutschrift - RE-2026-030", "DE18430609671234567800"],
    ],
  },
  "gls-s-h.csv": {
    bookings: [
      ["2026-03-02", -120, "Ökostrom eG", "Abschlag", ""],
      ["2026-03-20", 88, "Hofladen Kern", "RE-2026-041", ""],
    ],
  },
  // English exports: "Paid out"/"Paid in" columns, a Debit/Credit code column and no purpose column.
  "english-paid-in-out.csv": {
    bookings: [
      ["2026-03-02", -12.4, "", "Card Cafe Linde", ""],
      ["2026-03-10", 1500, "", "Studio Weiss GmbH RE-2026-180", ""],
    ],
  },
  "debit-credit-codes.csv": {
    bookings: [
      ["2026-03-02", -15, "Hosting Nord", "Hosting Nord Server", ""],
      ["2026-03-11", 700, "Kunde Lenz", "Kunde Lenz RE-2026-181", ""],
    ],
  },
  // Column names that hold a known word ("Buchungstag (Datum)", "Umsatz in EUR (Soll/Haben)"),
  // beside a balance column that is no amount.
  "unbekannte-spaltennamen.csv": {
    unused: ["Gegenkonto Name"],
    bookings: [
      ["2026-03-02", -900, "", "Miete", ""],
      ["2026-03-05", 300, "", "RE-2026-190", ""],
    ],
  },
  // Dates with the month's name, German, Austrian and English, amounts with "€" before or behind.
  "kontoauszug-monatsnamen.txt": {
    bookings: [
      ["2026-03-02", -12.4, "", "Kartenzahlung Café Linde", ""],
      ["2026-03-10", 1500, "", "Gutschrift Studio Weiss GmbH RE-2026-200", ""],
      ["2026-03-15", -1, "", "Gebühr", ""],
    ],
  },
  "kontoauszug-jaenner.txt": {
    periodId: "2027-01",
    bookings: [
      ["2027-01-02", -1100, "", "Miete Geschäftslokal", ""],
      ["2027-01-15", 864, "", "Gutschrift Hofer Design OG RE-2027-001", ""],
    ],
  },
  "statement-english-named.txt": {
    bookings: [
      ["2026-03-02", -12.4, "", "Card payment Cafe Linde", ""],
      ["2026-03-10", 1500, "", "Transfer from Studio Weiss GmbH", ""],
    ],
    named: [balance(2)],
  },
  // A table saved as UTF-16 "Unicode text" with tabs, under a .txt name.
  "unicode-text-export.txt": {
    bookings: [
      ["2026-03-03", -900, "", "Miete Büro", ""],
      ["2026-03-16", 1785, "", "RE-2026-210 Gärtnerei Öhler", ""],
    ],
  },
  // Amounts without any sign in the whole file: the booking type says which are debits; an
  // "Überweisung" may go either way, so it waits for the user.
  "betrag-ohne-vorzeichen.csv": {
    bookings: [
      ["2026-03-02", -80, "Stadtwerke Ost", "Lastschrift - Abschlag", ""],
      ["2026-03-05", 300, "Kunde Beck", "Gutschrift - RE-2026-220", ""],
    ],
    named: [
      "1 Buchung(en) stehen ohne Vorzeichen in der Datei, und weder eine Soll/Haben-Angabe noch ein Saldo noch der Buchungstext zeigt, ob es eine Gutschrift oder eine Belastung ist; sie wurden nicht importiert. Betroffen: Zeile 4 (07.03.2026, Überweisung - RE-2026-221, Kunde Arndt, +150,00 €). Bitte prüfen: wie gelesen (als Gutschrift) importieren oder weglassen.",
    ],
  },
  // The purpose on a line of its own that starts with the value date.
  "kontoauszug-valuta-zeile.txt": {
    bookings: [
      ["2026-03-02", -80, "", "Lastschrift Stadtwerke Ost Abschlag Strom März", ""],
      ["2026-03-05", 300, "", "Gutschrift Kunde Beck RE-2026-230", ""],
    ],
    named: [balance(1)],
  },
  // Purpose lines below the amount that name other figures.
  "kontoauszug-betrag-im-zweck.txt": {
    bookings: [
      ["2026-03-05", 300, "", "Gutschrift Kunde Beck RE-2026-151 Teilzahlung von 1.190,00", ""],
      ["2026-03-09", -412.5, "", "Lastschrift Leasing Nord Vertrag 7781 Rate 3 von 36 Restwert 9.870,00 EUR", ""],
    ],
  },
  "kontoauszug-minus-nachgestellt.txt": {
    bookings: [
      ["2026-03-02", -80, "", "Lastschrift Stadtwerke Lindau Abschlag Vertragskonto 55123 März", ""],
      ["2026-03-05", 1547, "", "Gutschrift Tischlerei Brandt RE-2026-021", ""],
      ["2026-03-12", -45.9, "", "Kartenzahlung Baumarkt Nord", ""],
      ["2026-03-20", 600, "", "Gutschrift 2026-0147", ""],
    ],
    named: [balance(3)],
  },
  "kontoauszug-saldospalte.txt": {
    bookings: [
      ["2026-03-02", -45.9, "", "Kartenzahlung Baumarkt Nord", ""],
      ["2026-03-05", 300, "", "Überweisung Kunde Beck RE-2026-150", ""],
      ["2026-03-08", -900, "", "Dauerauftrag Miete", ""],
      ["2026-03-20", -74, "", "Lastschrift Energie Nord", ""],
    ],
    named: [balance(1)],
  },
  "kontoauszug-seitenkopf.txt": {
    bookings: [
      ["2026-03-02", -39, "", "SEPA-Lastschrift Fitness Plus Beitrag", ""],
      ["2026-03-04", 1250, "", "Gutschrift Kunde Arndt RE-2026-099", ""],
      ["2026-03-11", -357, "", "Überweisung Steuerbüro Klee Rechnung 12", ""],
    ],
    named: [balance(1)],
  },
  "kontoauszug-soll-haben-spalten.txt": {
    bookings: [
      ["2026-03-03", -850, "", "Dauerauftrag Miete Büro", ""],
      ["2026-03-10", 595, "", "Überweisung Kunde Fink", ""],
    ],
  },
  // Signs by column under other names: "zu Ihren Lasten" and "zu Ihren Gunsten" over two pages
  // with carry-overs, "Abgang EUR" and "Zugang" with the currency in one name only.
  "kontoauszug-zu-ihren-lasten.txt": {
    bookings: [
      ["2026-03-02", -80, "", "Lastschrift Stadtwerke Nord Abschlag", ""],
      ["2026-03-03", -850, "", "Dauerauftrag Miete Büro", ""],
      ["2026-03-05", 1428, "", "Gutschrift Kunde Süd AG RE-2026-041", ""],
      ["2026-03-06", -45.9, "", "Kartenzahlung Bürobedarf Meier", ""],
      ["2026-03-09", -357, "", "Überweisung Steuerbüro Klein", ""],
      ["2026-03-12", 595, "", "Gutschrift Kunde Nord GmbH RE-2026-042", ""],
      ["2026-03-16", -39.95, "", "Lastschrift Telefon Kundennr 55512", ""],
      ["2026-03-18", 120, "", "Rücküberweisung Hotel Seeblick", ""],
      ["2026-03-23", -68.3, "", "Kartenzahlung Tankstelle Ring", ""],
      ["2026-03-27", -312.4, "", "Lastschrift Versicherung Nord", ""],
      ["2026-03-31", -9.9, "", "Abschluss Entgelte März", ""],
    ],
    named: [balance(4)],
  },
  "kontoauszug-abgang-zugang.txt": {
    bookings: [
      ["2026-03-02", -80, "", "Lastschrift Stadtwerke Nord Abschlag", ""],
      ["2026-03-03", -850, "", "Dauerauftrag Miete Büro", ""],
      ["2026-03-05", 1428, "", "Gutschrift Kunde Süd AG RE-2026-041", ""],
      ["2026-03-06", -45.9, "", "Kartenzahlung Bürobedarf Meier", ""],
      ["2026-03-09", -357, "", "Überweisung Steuerbüro Klein", ""],
      ["2026-03-12", 595, "", "Gutschrift Kunde Nord GmbH RE-2026-042", ""],
    ],
    named: [balance(2)],
  },
  "postbank-neu.csv": {
    unused: ["BIC", "Mandatsreferenz", "Gläubiger ID"],
    bookings: [
      ["2026-03-03", -74, "Energie Nord AG", "Lastschrift - Abschlag 03/2026", "DE14100100109876543210"],
      ["2026-03-20", 1428, "Reisebüro Sommer", "Gutschrift - RE-2026-095", "DE12200411550012345678"],
    ],
    named: [balance(1)],
  },
  "psd-soll-haben.csv": {
    bookings: [
      ["2026-03-04", -19.99, "Telefon AG", "Grundgebühr", ""],
      ["2026-03-09", 595, "Kunde Fink", "RE-2026-040", ""],
    ],
    named: [balance(1)],
  },
  "revolut-business.csv": {
    unused: ["Date started (UTC)", "ID", "Payer", "Card number", "Orig currency", "Orig amount", "Account"],
    bookings: [
      ["2026-03-02", -12.4, "", "CARD_PAYMENT - Cafe Linde", ""],
      ["2026-03-10", 1500, "", "TRANSFER - Studio Weiss GmbH", "DE24120300009988776655"],
    ],
    named: [pending(1), declined(1)],
  },
  "santander.csv": {
    bookings: [
      ["2026-03-01", -4.9, "", "Kontoführung", ""],
      ["2026-03-12", 990, "", "RE-2026-120 Kunde Ziegler", ""],
    ],
  },
  "sparda.csv": {
    bookings: [
      ["2026-03-02", -850, "", "Miete Büro März, Hausverwaltung Wendt", ""],
      ["2026-03-14", 420, "", 'Gutschrift "Weber" RE-2026-033', ""],
    ],
    named: [balance(1)],
  },
  "statement-english.txt": {
    bookings: [
      ["2026-03-02", -12.4, "", "Card payment Café Linde", ""],
      ["2026-03-10", 1500, "", "Transfer from Studio Weiss GmbH", ""],
      ["2026-03-15", -1, "", "Fee", ""],
    ],
    named: [balance(1)],
  },
  "targobank.csv": {
    bookings: [
      ["2026-03-03", -45.2, "Versicherung Alpha", "Beitrag 03/26", ""],
      ["2026-03-18", 2380, "Maler Strauß", "RE-2026-031", ""],
    ],
  },
  "triodos.csv": {
    bookings: [
      ["2026-03-02", -1050, "Vermieter Ost", "Überweisung - Miete, März", "DE62370400440532013001"],
      ["2026-03-25", 640, "Yoga Studio Hell", "Gutschrift - RE-2026-110", "DE60500400000123456789"],
    ],
  },
  "umsaetze-tab.csv": {
    bookings: [
      ["2026-03-02", -15, "Hosting Nord", "Server März", ""],
      ["2026-03-11", 700, "Kunde Lenz", "RE-2026-060", ""],
    ],
  },
  "volksbank-at.csv": {
    unused: ["IBAN", "Auszugsnummer", "Umsatzzeit"],
    bookings: [
      ["2026-03-03", -56, "", "Bezahlung - Baumarkt Linz", ""],
      ["2026-03-18", 1900, "", "Gutschrift - Spedition Auer", ""],
    ],
  },
  "wise.csv": {
    unused: ["TransferWise ID", "Total fees"],
    bookings: [
      ["2026-03-05", -250, "Druckhaus Berger", "INV 77", "DE24120300009988776655"],
      ["2026-03-19", 980, "Nordlicht UG", "RE-2026-050", ""],
    ],
  },
  // Business accounts and payment services: an older export in Windows-1252 with a semicolon at
  // each line's end, payer and payee columns with their account numbers and IBANs, a partner
  // column holding the IBAN beside a "Name" column, named-month dates, refused and reversed card
  // payments, a PayPal activity with fees, holds and a conversion (its USD rows named, the euro
  // side booked), a card account with the original currency beside the euro amount, and two
  // genuine payments alike in every cell. Odd cells: amounts in parentheses, Excel's ="…" cells,
  // "1.500" for fifteen hundred, a row's currency in the first column; UTF-16 without byte-order
  // mark and Mac Roman. Statement text laid out as a PDF's text layer, amounts in Belastung and
  // Gutschrift columns.
  "amazon-visa.csv": {
    unused: ["Kartennummer", "Umsatzdatum", "Betrag Originalwährung", "Originalwährung", "Kurs"],
    bookings: [
      ["2026-03-03", -29.99, "", "AMAZON.DE Marketplace", ""],
      ["2026-03-09", -18.45, "", "CLOUD HOSTING INC", ""],
      ["2026-03-15", 29.99, "", "Gutschrift AMAZON.DE Rücksendung", ""],
      ["2026-03-31", -18.45, "", "Lastschrift Abrechnung Kreditkarte", ""],
    ],
  },
  "bunq.csv": {
    unused: ["Interest Date", "Account"],
    bookings: [
      ["2026-03-02", -12.4, "Cafe Linde", "Kartenzahlung", ""],
      ["2026-03-10", 1500, "Studio Weiss GmbH", "RE-2026-140", "DE60500400000123456789"],
      ["2026-03-11", -1250, "Hausverwaltung Krause", "Miete, März", "DE02100100100006820101"],
    ],
  },
  "dkb-alt.csv": {
    unused: ["BLZ", "Gläubiger-ID", "Mandatsreferenz"],
    bookings: [
      ["2026-03-30", -85, "Stadtwerke Ost GmbH", "Lastschrift - Abschlag Strom April", "DE02100100100006820101"],
      ["2026-03-16", 2380, "Schreinerei Böhm", "Gutschrift - RE-2026-031 Einbauschrank", "DE89370400440532013000"],
      ["2026-03-05", -42.17, "Baumarkt Süd", "Kartenzahlung - 2026-03-04 Debitk.1 VISA Debit", ""],
    ],
  },
  "excel-gleich-zellen.csv": {
    bookings: [
      ["2026-03-02", -80, "Stadtwerke Ost", "Abschlag", "DE02100100100006820101"],
      ["2026-03-05", 300, "Kunde Beck", "RE-2026-220", "DE60500400000123456789"],
    ],
  },
  "fremdwaehrung.csv": {
    bookings: [
      ["2026-03-02", -80, "Stadtwerke Ost", "Abschlag", ""],
      ["2026-03-09", 300, "Kunde Beck", "RE-2026-220", ""],
    ],
    named: [foreign(2, "CHF, USD")],
  },
  "fyrst-doppelte-zahlung.csv": {
    unused: ["BIC", "Mandatsreferenz", "Gläubiger ID"],
    bookings: [
      [
        "2026-03-02",
        -80,
        "Stadtwerke Ost GmbH",
        "SEPA-Lastschrift von - Abschlag Strom März",
        "DE02100100100006820101",
      ],
      ["2026-03-05", 1190, "Bäckerei Krümel OHG", "SEPA-Überweisung von - RE-2026-004", "DE89370400440532013000"],
      ["2026-03-05", 1190, "Bäckerei Krümel OHG", "SEPA-Überweisung von - RE-2026-004", "DE89370400440532013000"],
    ],
    named: [balance(1)],
  },
  "holvi.csv": {
    unused: ["Payment date", "Filing ID"],
    bookings: [
      ["2026-03-02", -42.17, "Baumarkt Süd", "Kartenzahlung", ""],
      ["2026-03-05", 1190, "Bäckerei Krümel OHG", "RE-2026-004", ""],
      ["2026-03-20", -900, "Hausverwaltung Krause", "Miete März", ""],
    ],
  },
  "klammer-minus.csv": {
    bookings: [
      ["2026-03-03", -85, "Stadtwerke Ost", "Abschlag", ""],
      ["2026-03-05", 300, "Kunde Beck", "RE-2026-220", ""],
      ["2026-03-07", -1249, "Hosting Nord", "Server", ""],
    ],
  },
  // Two accounts in one export: the card's table below the current account's, with its own header.
  "comdirect-zwei-konten.csv": {
    unused: ["Umsatztag"],
    bookings: [
      ["2026-03-16", 2380, "Hofmann Bau GmbH", "Übertrag / Überweisung - RE-2026-031 Ref. 7Q8W9E", ""],
      ["2026-03-03", -85, "Stadtwerke Kiel AG", "Lastschrift / Belastung - Abschlag Strom März", ""],
      ["2026-03-20", -112, "", "Visa-Umsatz - HOTEL ALTSTADT HAMBURG", ""],
      ["2026-03-11", -49.49, "", "Visa-Umsatz - BAHN.DE TICKET", ""],
      ["2026-03-31", 100, "", "Visa-Kartenabrechnung - Ausgleich Kreditkarte", ""],
    ],
    named: [pending(1), balance(3)],
  },
  // A card statement: charges positive, the payment to the card and a refund negative.
  "amex.csv": {
    unused: ["Erscheint auf Ihrer Abrechnung als", "Adresse", "Stadt", "PLZ", "Land", "Kategorie"],
    bookings: [
      ["2026-03-03", -412.8, "", "LUFTHANSA FRANKFURT LH 1234 FRA-MUC", ""],
      ["2026-03-09", -64.9, "", "BUEROBEDARF LINDNER", ""],
      ["2026-03-15", 500, "", "ZAHLUNG ERHALTEN. BESTEN DANK.", ""],
      ["2026-03-20", 12.5, "", "GUTSCHRIFT BUEROBEDARF LINDNER", ""],
    ],
  },
  "sparkasse-camt-vorgemerkt.csv": {
    unused: ["Auftragskonto", "Glaeubiger ID", "Mandatsreferenz", "BIC (SWIFT-Code)"],
    bookings: [
      [
        "2026-03-30",
        75,
        "Jana Köhler",
        "GUTSCHR. UEBERW. DAUERAUFTR - Miete Stellplatz 3; April 2026 Objekt Hafenstr. 12",
        "DE12500105170648489890",
      ],
      [
        "2026-03-12",
        -1234.56,
        "Fliesen Schäfer GmbH",
        "ONLINE-UEBERWEISUNG - Rechnung 2026-118; Kd.-Nr. 4471 Fliesen und Kleber",
        "DE89370400440532013000",
      ],
    ],
    named: [pending(1)],
  },
  "easybank.csv": {
    unused: ["Spalte 1"],
    bookings: [
      ["2026-03-04", -23.18, "", "Bezahlung Karte MC/000001234|BILLA DANKT 1234 WIEN 1100", ""],
      [
        "2026-03-12",
        1560,
        "",
        "Gutschrift Überweisung FE/000000211|Tischlerei Brunner OG RE-2026-077|AT611904300234573201",
        "",
      ],
      ["2026-03-23", -49.9, "", "Abbuchung Einzugsermächtigung IG/000000945|A1 Telekom Austria AG 123456789", ""],
    ],
  },
  "vorzeichen-spalte.csv": {
    bookings: [
      ["2026-03-02", -80, "Stadtwerke Ost", "Abschlag März", ""],
      ["2026-03-09", 1300, "Kunde Beck", "RE-2026-220", ""],
      ["2026-03-12", -900, "Hausverwaltung Krause", "Miete", ""],
    ],
  },
  // Two real postage payments of the same day and amount stay two; the booking date, not the
  // value date in April, gives the month.
  "gleicher-betrag-gleicher-tag.csv": {
    bookings: [
      ["2026-03-31", -8.5, "Deutsche Post AG", "Porto", ""],
      ["2026-03-31", -8.5, "Deutsche Post AG", "Porto", ""],
      ["2026-03-31", 250, "Kunde Beck", "RE-2026-221", ""],
    ],
  },
  // Two pages: the carry-over at the foot of one and the head of the next are no bookings.
  "kontoauszug-uebertrag.txt": {
    bookings: [
      ["2026-03-03", -85, "", "Lastschrift Stadtwerke Nordheim GmbH Abschlag Strom März", ""],
      ["2026-03-05", 1190, "", "Gutschrift Bäckerei Krümel OHG RE-2026-004 Fliesenarbeiten Bad", ""],
      ["2026-03-10", -42.17, "", "Kartenzahlung Baumarkt Süd Filiale 12/Nordheim", ""],
      ["2026-03-31", -9.9, "", "Entgeltabschluss Entgeltabrechnung siehe Anlage", ""],
    ],
    named: [balance(4)],
  },
  // A card account's export: charges as debits, the settlement from the current account a credit.
  "dkb-visa.csv": {
    unused: ["Umsatz abgerechnet und nicht im Saldo enthalten", "Ursprünglicher Betrag"],
    bookings: [
      ["2026-03-02", -29.99, "", "AMAZON.DE Marketplace", ""],
      ["2026-03-09", -18.45, "", "CLOUD HOSTING INC", ""],
      ["2026-03-19", -72.06, "", "HOTEL ALTSTADT HAMBURG", ""],
      ["2026-03-31", 100, "", "Ausgleich Kreditkartenabrechnung", ""],
    ],
  },
  // An empty "Verwendungszweck" gives way to the "Buchungs-Info" beside it.
  "george.csv": {
    unused: ["Partner BIC", "Buchungsreferenz"],
    bookings: [
      ["2026-03-05", -1450, "Tischlerei Aigner KG", "Werkbank Eiche", "AT263200000012345678"],
      ["2026-03-11", 2280, "Weinhof Gruber", "Rechnung 2026-031", "AT871200052066543301"],
      ["2026-03-31", -6.9, "", "Kontoführung", ""],
    ],
  },
  "n26-alt.csv": {
    unused: ["Kategorie", "Betrag (Fremdwährung)", "Fremdwährung", "Wechselkurs"],
    bookings: [
      ["2026-03-03", -240, "Coworking Hafen GmbH", "Lastschrift - Miete Arbeitsplatz März", "DE75120300001020304050"],
      ["2026-03-12", 1190, "Atelier Sonnberg", "Gutschrift - RE-2026-016", "DE54500105170111222333"],
      ["2026-03-21", -18.45, "CLOUD HOSTING INC", "MasterCard Zahlung", ""],
    ],
  },
  "kontist.csv": {
    unused: ["category"],
    bookings: [
      ["2026-03-02", -80, "Stadtwerke Ost GmbH", "Abschlag Strom März", "DE02100100100006820101"],
      ["2026-03-05", 1190, "Bäckerei Krümel OHG", "RE-2026-004", "DE89370400440532013000"],
    ],
  },
  // A card statement printing charges positive and the payment to the card negative.
  "kreditkarte-belastung-positiv.txt": {
    bookings: [
      ["2026-03-03", -412.8, "", "LUFTHANSA FRANKFURT", ""],
      ["2026-03-09", -64.9, "", "BUEROBEDARF LINDNER KIEL", ""],
      ["2026-03-15", 500, "", "ZAHLUNG ERHALTEN. BESTEN DANK.", ""],
      ["2026-03-20", 12.5, "", "BUEROBEDARF LINDNER", ""],
    ],
    named: [balance(2)],
  },
  "kreditkartenabrechnung-fremdwaehrung.txt": {
    bookings: [
      ["2026-03-02", -29.99, "", "AMAZON.DE Marketplace", ""],
      ["2026-03-07", -18.45, "", "CLOUD HOSTING INC USD Kurs 1,0840", ""],
      // The fee on a foreign payment is in euros; the code belongs to the figure before it.
      ["2026-03-07", -0.37, "", "AUSLANDSEINSATZENTGELT USD", ""],
      ["2026-03-15", 29.99, "", "Gutschrift AMAZON.DE Rücksendung", ""],
    ],
    named: [foreign(1, "CHF")],
  },
  "kontoauszug-dkb-layout.txt": {
    bookings: [
      ["2026-03-02", -80, "", "Überweisung Stadtwerke Ost GmbH Abschlag Strom März", ""],
      ["2026-03-05", 1190, "", "Zahlungseingang Bäckerei Krümel OHG RE-2026-004", ""],
      ["2026-03-12", -900, "", "Dauerauftrag Hausverwaltung Krause Miete Werkstatt", ""],
    ],
    named: [balance(2)],
  },
  // Page headers that start with the statement's date, a subtotal at a page's foot.
  "kontoauszug-dkb-seiten.txt": {
    bookings: [
      ["2026-03-02", -80, "", "Lastschrift Stadtwerke Ost GmbH Abschlag Strom März", ""],
      ["2026-03-05", 1190, "", "Zahlungseingang Bäckerei Krümel OHG RE-2026-004", ""],
    ],
    named: [balance(3)],
  },
  "kontoauszug-ing-layout.txt": {
    bookings: [
      ["2026-03-02", -80, "", "Lastschrift Stadtwerke Ost GmbH Abschlag Strom März Mandat: M-4471", ""],
      ["2026-03-05", 1190, "", "Gutschrift Bäckerei Krümel OHG RE-2026-004", ""],
      ["2026-03-12", -900, "", "Ueberweisung Hausverwaltung Krause Miete Werkstatt", ""],
    ],
    named: [balance(3)],
  },
  "kontoauszug-n26-layout.txt": {
    bookings: [
      ["2026-03-02", -80, "", "Stadtwerke Ost GmbH", ""],
      ["2026-03-05", 1190, "", "Bäckerei Krümel OHG", ""],
      ["2026-03-09", -18.45, "", "Cloud Hosting Inc.", ""],
    ],
  },
  "kontoauszug-postbank-layout.txt": {
    bookings: [
      ["2026-03-02", -80, "", "Lastschrift Stadtwerke Ost GmbH Abschlag Strom März", ""],
      ["2026-03-05", 1190, "", "Gutschrift Bäckerei Krümel OHG RE-2026-004", ""],
      ["2026-03-12", -900, "", "Dauerauftrag Hausverwaltung Krause Miete Werkstatt", ""],
    ],
    named: [balance(2)],
  },
  "kontoauszug-sparkasse-layout.txt": {
    bookings: [
      [
        "2026-03-03",
        -85,
        "",
        "Lastschrift Stadtwerke Nordheim GmbH Abschlag Strom März Vertragskonto 4711 Mandat M-2231 Gläubiger-ID DE98ZZZ09999999999",
        "",
      ],
      ["2026-03-05", 1190, "", "Gutschrift Bäckerei Krümel OHG RE-2026-004 Fliesenarbeiten Bad", ""],
      ["2026-03-10", -42.17, "", "Kartenzahlung Baumarkt Süd Filiale 12/Nordheim", ""],
      ["2026-03-31", -9.9, "", "Entgeltabschluss Entgeltabrechnung siehe Anlage", ""],
    ],
    named: [balance(2)],
  },
  // Dates without year, S/H behind the figures, carry-overs between the pages.
  "kontoauszug-volksbank-seiten.txt": {
    bookings: [
      ["2026-03-02", -900, "", "Dauerauftrag Hausverwaltung Krause Miete Werkstatt März", ""],
      ["2026-03-16", 1785, "", "Überweisungsgutschrift Jörg Weißmann RE-2026-008 Reparatur Heizung", ""],
      ["2026-03-24", -68.3, "", "Kartenzahlung girocard Tankstelle Nordring", ""],
      ["2026-03-31", -12.5, "", "Abschluss Abrechnung", ""],
    ],
    named: [balance(4)],
  },
  "kontoauszug-erste-at.txt": {
    bookings: [
      ["2026-03-05", -1450, "", "Tischlerei Aigner KG Werkbank Eiche R-2026-044", ""],
      ["2026-03-11", 2280, "", "Weinhof Gruber Rechnung 2026-031", ""],
      ["2026-03-20", -8.9, "", "Kontoführung", ""],
    ],
    named: [balance(2)],
  },
  "mac-roman.csv": {
    bookings: [
      ["2026-03-02", -80, "Stadtwerke Ost", "Abschlag März", ""],
      ["2026-03-09", 1300, "Kunde Böhm", "RE-2026-220", ""],
    ],
  },
  "paypal.csv": {
    unused: [
      "Uhrzeit",
      "Zeitzone",
      "Brutto",
      "Absender E-Mail-Adresse",
      "Empfänger E-Mail-Adresse",
      "Transaktionscode",
      "Zugehöriger Transaktionscode",
    ],
    bookings: [
      ["2026-03-02", -49.9, "Druckerei Färber", "Handyzahlung - Flyer", ""],
      ["2026-03-05", 291.03, "Kunde Beck", "Zahlung im Einzugsverfahren - RE-2026-150", ""],
      ["2026-03-09", -46.2, "", "Allgemeine Währungsumrechnung", ""],
      ["2026-03-14", -25, "", "Kontoeinbehalt für offene Autorisierung", ""],
      ["2026-03-15", 25, "", "Rückbuchung allgemeiner Kontoeinbehalt", ""],
      ["2026-03-20", -500, "", "Allgemeine Abbuchung – Bankkonto", ""],
    ],
    named: [pending(1), foreign(2, "USD")],
  },
  // A hold still pending that "Guthaben" took at once, and its release: both booked, as the
  // balance moved by both; a pending payment the balance did not take is left out.
  "paypal-einbehaltung.csv": {
    unused: ["Uhrzeit", "Zeitzone", "Brutto", "Transaktionscode"],
    bookings: [
      ["2026-03-03", -20, "Shop Nord", "Handyzahlung - Etiketten", ""],
      ["2026-03-04", -13.21, "", "Einbehaltung für offene Autorisierung", ""],
      ["2026-03-10", 48.15, "Kunde Beck", "Zahlung im Einzugsverfahren - RE-2026-160", ""],
      ["2026-03-12", 13.21, "", "Rückbuchung allgemeiner Einbehaltung", ""],
    ],
    named: [pending(1)],
  },
  // The same, newest first, in English with point decimals.
  "paypal-hold-englisch.csv": {
    unused: ["Time", "TimeZone", "Gross", "Transaction ID"],
    bookings: [
      ["2026-03-25", 8.9, "", "General Authorization Release", ""],
      ["2026-03-18", 116.21, "Kunde Lenz", "Express Checkout Payment - RE-2026-170", ""],
      ["2026-03-09", -8.9, "", "Account Hold for Open Authorization", ""],
      ["2026-03-02", -49.9, "Druckerei Färber", "Mobile Payment - Flyer", ""],
    ],
  },
  // Without a balance column a pending hold and its release are left out together.
  "paypal-ohne-guthaben.csv": {
    unused: ["Uhrzeit", "Zeitzone", "Brutto", "Transaktionscode"],
    bookings: [
      ["2026-03-05", 77.23, "Kunde Vogt", "Zahlung im Einzugsverfahren - RE-2026-180", ""],
      ["2026-03-23", -35, "Büro Kamp", "Handyzahlung - Toner", ""],
    ],
    named: [pending(2)],
  },
  // Card exports: the card holder's column is no amount; the euro booking amount is.
  "kreditkarte-umsatz-getaetigt-von.csv": {
    unused: ["Umsatz getätigt von", "Belegdatum", "Originalbetrag", "Originalwährung", "Umrechnungskurs"],
    bookings: [
      ["2026-03-03", -42.17, "", "BAUMARKT SUED NORDHEIM", ""],
      ["2026-03-06", -19.37, "", "AMAZON WEB SERVICES SEATTLE", ""],
      ["2026-03-13", -255.18, "", "SBB CFF FFS BERN", ""],
      ["2026-03-31", 316.72, "", "ZAHLUNG ERHALTEN DANKE", ""],
    ],
  },
  "kreditkarte-karteninhaber-vorn.csv": {
    unused: ["Karteninhaber", "Kartennummer", "Transaktionsdatum", "Betrag in Originalwährung", "Originalwährung"],
    bookings: [
      ["2026-03-02", -62.4, "TANKSTELLE NORD KIEL", "TANKSTELLE NORD KIEL", ""],
      ["2026-03-09", -124.93, "HOTEL SEEBLICK ZUERICH", "HOTEL SEEBLICK ZUERICH", ""],
      ["2026-03-30", 187.33, "LASTSCHRIFT AUSGLEICH KARTENKONTO", "LASTSCHRIFT AUSGLEICH KARTENKONTO", ""],
    ],
  },
  // Broken quoting read leniently: the stray quote is no part of the name.
  "dkb-kaputte-anfuehrungszeichen.csv": {
    unused: ["Umsatztyp"],
    bookings: [
      ["2026-03-18", -450, "Firma", "Rechnung 2026-131 Beratung", "DE44500105175407324931"],
      ["2026-03-09", 1190, "Kunde Nord GmbH", "RE-2026-012", "DE02500105170137075030"],
    ],
  },
  // Without a header line: Soll and Haben told apart by their signs, or by the balance beside them.
  "ohne-kopfzeile-soll-haben.csv": {
    unused: ["Spalte 7"],
    bookings: [
      ["2026-03-02", -5, "", "Kartenzahlung Baeckerei Kruemel", ""],
      ["2026-03-04", -85, "", "Lastschrift Stadtwerke Abschlag Maerz", ""],
      ["2026-03-09", 83.16, "", "Gutschrift Kunde Nord GmbH RE-2026-021", ""],
      ["2026-03-17", -450, "", "Dauerauftrag Miete Lager", ""],
    ],
  },
  "ohne-kopfzeile-saldo.csv": {
    bookings: [
      ["2026-03-03", 1428, "", "Ueberweisung Kunde Sued AG RE-2026-030", ""],
      ["2026-03-10", -312.4, "", "Lastschrift Versicherung Nord", ""],
      ["2026-03-24", -68.3, "", "Kartenzahlung Tankstelle Ring", ""],
    ],
  },
  "paypal-englisch.csv": {
    unused: ["Time", "TimeZone", "Gross", "From Email Address", "To Email Address", "Transaction ID"],
    bookings: [
      ["2026-03-02", -49.9, "Druckerei Färber", "Mobile Payment - Flyer", ""],
      ["2026-03-05", 1261.13, "Kunde Beck", "Express Checkout Payment - RE-2026-150", ""],
    ],
    named: [pending(1)],
  },
  "penta.csv": {
    unused: ["Category"],
    bookings: [
      ["2026-03-02", -80, "Stadtwerke Ost GmbH", "Stadtwerke Ost GmbH Abschlag Strom März", "DE02100100100006820101"],
      ["2026-03-05", 1190, "Bäckerei Krümel OHG", "Bäckerei Krümel OHG RE-2026-004", "DE89370400440532013000"],
    ],
    named: [pending(1)],
  },
  "qonto.csv": {
    unused: [
      "Operation date (UTC)",
      "Payment method",
      "Initiator",
      "Category",
      "VAT amount",
      "VAT rate",
      "Local amount",
      "Local currency",
    ],
    bookings: [
      ["2026-03-02", -42.17, "Baumarkt Süd", "Baumarkt Süd", ""],
      ["2026-03-05", 1190, "Bäckerei Krümel OHG", "Bäckerei Krümel OHG RE-2026-004", "DE89370400440532013000"],
      ["2026-03-09", -18.45, "Cloud Hosting Inc.", "Cloud Hosting Inc.", ""],
    ],
    named: [pending(1), declined(2)],
  },
  "status-storniert.csv": {
    bookings: [
      ["2026-03-02", -80, "Stadtwerke Ost", "Abschlag", ""],
      ["2026-03-09", 300, "Kunde Beck", "RE-2026-220", ""],
    ],
    named: [declined(1)],
  },
  "tausender-ohne-komma.csv": {
    bookings: [
      ["2026-03-02", -80.5, "Stadtwerke Ost", "Abschlag", ""],
      ["2026-03-09", 1500, "Kunde Beck", "RE-2026-220", ""],
      ["2026-03-12", -1100, "Hausverwaltung", "Miete", ""],
    ],
  },
  // Online banking's printed list: the pending booking under its heading and with its status line.
  "umsatzanzeige-vorgemerkt.txt": {
    bookings: [
      ["2026-03-16", 1785, "", "Gutschrift Jörg Weißmann RE-2026-008 Reparatur Heizung", ""],
      ["2026-03-02", -900, "", "Dauerauftrag Hausverwaltung Krause Miete Werkstatt März", ""],
    ],
    named: [pending(1), balance(1)],
  },
  // The bank's pending bookings under their own heading, booked ones above or below.
  "postbank-vorgemerkte-umsaetze.csv": {
    unused: ["BIC"],
    bookings: [
      ["2026-03-03", -74, "Energie Nord AG", "Lastschrift - Abschlag 03/2026", "DE14100100109876543210"],
      ["2026-03-20", 1428, "Reisebüro Sommer", "Gutschrift - RE-2026-095", "DE12200411550012345678"],
    ],
    named: [pending(2), balance(1)],
  },
  "umsatzanzeige-vorgemerkt-zuerst.txt": {
    bookings: [
      ["2026-03-16", 1785, "", "Gutschrift Jörg Weißmann RE-2026-008 Reparatur Heizung", ""],
      ["2026-03-02", -900, "", "Dauerauftrag Hausverwaltung Krause Miete Werkstatt März", ""],
    ],
    named: [pending(2), balance(1)],
  },
  // A spreadsheet's header with "Umsatz" merged over "Soll" and "Haben", repeated on a second page.
  "soll-haben-zweizeilig.csv": {
    bookings: [
      ["2026-03-02", -900, "Hausverwaltung Krause", "Miete Werkstatt März", ""],
      ["2026-03-05", 1190, "Bäckerei Krümel OHG", "RE-2026-004", ""],
      ["2026-03-17", -85, "Stadtwerke Nordheim", "Abschlag Strom", ""],
      ["2026-03-24", 476, "Jörg Weißmann", "RE-2026-008", ""],
    ],
    named: [balance(1)],
  },
  // Month before day, as American exports write dates: told by the 18th.
  "us-datum-monat-zuerst.csv": {
    unused: ["Posted Date"],
    bookings: [
      ["2026-03-02", -49.99, "", "SOFTWARE SUBSCRIPTION", ""],
      ["2026-03-09", 1500, "", "CLIENT PAYMENT INV-2026-031", ""],
      ["2026-03-18", -112.4, "", "OFFICE SUPPLIES", ""],
    ],
  },
  // ISO-8859-15: the euro sign is the byte 0xA4.
  "iso-8859-15-euro.csv": {
    bookings: [
      ["2026-03-02", -48.9, "Bürobedarf Weiß", "Druckerpatronen Größe XL", ""],
      ["2026-03-09", 1190, "Jörg Müller", "RE-2026-031 Reparatur", ""],
    ],
  },
  // A page break inside a booking: its invoice number stands on the next page, after the carry-overs.
  "kontoauszug-seitenwechsel-im-text.txt": {
    bookings: [
      ["2026-03-02", -85, "", "Lastschrift Stadtwerke Nordheim GmbH Abschlag Strom März", ""],
      ["2026-03-05", 1190, "", "Gutschrift Bäckerei Krümel OHG RE-2026-004 Fliesenarbeiten Bad", ""],
      ["2026-03-10", -42.17, "", "Kartenzahlung Baumarkt Süd", ""],
    ],
    named: [balance(4)],
  },
  "utf16-ohne-bom.csv": {
    bookings: [
      ["2026-03-02", -80, "Stadtwerke Ost", "Abschlag März", ""],
      ["2026-03-09", 1300, "Kunde Böhm", "RE-2026-220", ""],
    ],
  },
  "volksbank-neu.csv": {
    unused: [
      "Bezeichnung Auftragskonto",
      "IBAN Auftragskonto",
      "BIC Auftragskonto",
      "Bankname Auftragskonto",
      "BIC (SWIFT-Code) Zahlungsbeteiligter",
      "Kategorie",
    ],
    bookings: [
      ["2026-03-31", -12.5, "", "Abschluss - Abrechnung 31.03.2026", ""],
      ["2026-03-16", 1785, "Jörg Weißmann", "Gutschrift - RE-2026-008 Reparatur Heizung", "DE55700202700015566778"],
      ["2026-03-02", -900, "Hausverwaltung Krause", "Dauerauftrag - Miete Werkstatt März", "DE02100100100006820101"],
    ],
  },
  "vr-soll-haben.csv": {
    unused: ["Textschlüssel", "Primanota", "ZahlungsempfängerKto", "ZahlungsempfängerBLZ", "ZahlungsempfängerBIC"],
    bookings: [
      ["2026-03-02", -900, "Hausverwaltung Krause", "Dauerauftrag Miete Werkstatt März", "DE02100100100006820101"],
      ["2026-03-16", 1785, "Jörg Weißmann", "Überweisungsgutschrift RE-2026-008", "DE55700202700015566778"],
    ],
  },
  "waehrung-vorn.csv": {
    bookings: [
      ["2026-03-02", -80, "Stadtwerke Ost", "Abschlag", ""],
      ["2026-03-09", 300, "Kunde Beck", "RE-2026-220", ""],
    ],
    named: [foreign(1, "USD")],
  },
  // A card statement with the foreign figure in a first "Betrag" column and the euro one in a
  // second: the euro figure is booked, a row with only a foreign figure is named.
  "karte-fremdbetrag-spalte.csv": {
    unused: ["Kurs"],
    bookings: [
      ["2026-03-03", -19.37, "", "AMAZON WEB SERVICES SEATTLE", ""],
      ["2026-03-10", -255.18, "", "SBB CFF FFS BERN", ""],
      ["2026-03-14", -62.4, "", "TANKSTELLE NORD KIEL", ""],
      ["2026-03-31", 337, "", "ZAHLUNG ERHALTEN DANKE", ""],
    ],
    named: [foreign(1, "CHF")],
  },
  // A business account whose fees stand beside the amount: the account moved by both.
  "geschaeftskonto-gebuehr.csv": {
    bookings: [
      ["2026-03-02", -505, "Druckhaus Berger", "Invoice 77", ""],
      ["2026-03-09", 1200, "Studio Weiss GmbH", "RE-2026-140", ""],
      ["2026-03-16", -202, "Lieferant Ost KG", "Order 12", ""],
    ],
    named: [balance(1)],
  },
  // An Austrian export naming payer and payee: the partner and the IBAN are the other party's; the purpose is
  // in "Zahlungsgrund", a card payment's merchant in "Belegdaten".
  "oesterreich-auftraggeber-empfaenger.csv": {
    bookings: [
      ["2026-03-03", 1234, "Tischlerei Holz GmbH", "Re 2026/041", "AT611904300234573201"],
      ["2026-03-05", -89, "Energie Steiermark AG", "Abschlag März Vertrag 5512", "AT026000000001349870"],
      ["2026-03-12", -45.6, "", "BILLA DANKT 1234 GRAZ 12.03. 10:14", ""],
    ],
  },
  // A payment service's export: the invoice number column is the booking's reference.
  "paypal-rechnungsnummer.csv": {
    unused: ["Uhrzeit", "Zeitzone", "Brutto"],
    bookings: [
      ["2026-03-03", 1154.3, "Kunde Beck", "Handyzahlung", ""],
      ["2026-03-09", -49.9, "Druckerei Färber", "Zahlung - Flyer A5", ""],
    ],
  },
  // The purpose under a name of its own.
  "buchungsinformationen.csv": {
    bookings: [
      ["2026-03-02", -80, "", "Lastschrift Stadtwerke Abschlag März", "DE44500105175407324931"],
      ["2026-03-06", 1190, "", "Gutschrift Kunde Nord GmbH RE-2026-001", "DE89370400440532013000"],
    ],
  },
  // Statement text copied without its layout, from a statement with Soll and Haben columns: the
  // figures follow their lines in blocks, the balances give the signs the columns gave.
  "kontoauszug-ohne-layout.txt": {
    periodId: "2026-04",
    bookings: [
      ["2026-04-01", -80, "", "Lastschrift Stadtwerke Nord Abschlag April", ""],
      ["2026-04-02", 1428, "", "Gutschrift Kunde Süd AG RE-2026-014", ""],
      ["2026-04-07", -1190, "", "Rücklastschrift Kunde Nord GmbH RE-2026-001", ""],
      ["2026-04-15", -45.9, "", "Kartenzahlung Bürobedarf Meier", ""],
      ["2026-04-30", -9.9, "", "Abschluss Entgelte April", ""],
    ],
    named: [balance(2)],
  },
};

describe("bank exports read through the statement upload", () => {
  it.each(Object.keys(expected))("%s gives its bookings and names every row left out", async (name) => {
    const { periodId = "2026-03", bookings: rows, named = [], unused = [] } = expected[name];
    const { bookings, message } = await importFixture(name, periodId);
    expect(bookings.map((b): Row => [b.date, b.amount, b.partner ?? "", b.bookingText, b.iban ?? ""])).toEqual(rows);
    expect(bookings.every((b) => b.status === (b.amount < 0 ? "receipt_missing" : "new"))).toBe(true);
    const read =
      named.length > 0
        ? ` Gelesen: ${rows.length + named.reduce((sum, sentence) => sum + Number(sentence.split(" ")[0]), 0)} Buchungszeile(n).`
        : "";
    expect(message).toBe(
      [
        `${rows.length} Buchung(en) wurden ausgewertet und automatisch importiert.`,
        ...named,
        ...unusedSentence(unused),
      ].join(" ") + read,
    );
  });

  it.each(Object.keys(expected))("%s imported a second time adds nothing", async (name) => {
    const { periodId = "2026-03", bookings: rows } = expected[name];
    const storage = monthStorage(periodId);
    await importFixture(name, periodId, storage);
    const again = await importFixture(name, periodId, storage);
    expect(again.bookings).toHaveLength(rows.length);
    expect(again.message).toContain(
      `Keine neuen Buchungen importiert. ${rows.length} Buchung(en) waren bereits vorhanden.`,
    );
  });

  it.each(Object.keys(expected))("%s shows the same split in the import test", async (name) => {
    const { periodId = "2026-03", bookings: rows, named = [], unused = [] } = expected[name];
    const type = name.endsWith(".csv") ? "text/csv" : "text/plain";
    const file = new File([readFileSync(new URL(name, fixtures))], name, { type });
    const readers = {
      readDocumentText,
      parseStatementText,
      askReceiptConsent: () => false,
    } as unknown as ImportTestReaders;
    const report = await runImportTest(
      file,
      { kind: "kontoauszug", notes: "", periodId, month: monthOf(periodId), existingTransactions: [] },
      readers,
    );
    expect(report).toMatchObject({ recognizedRows: rows.length, errorRows: 0, duplicateRows: 0 });
    expect((report.details ?? []).slice(0, -1)).toEqual([...named, ...unusedSentence(unused)]);
  });

  it.each(Object.keys(expected))("%s offers the payments view exactly its incoming bookings", (name) => {
    const { periodId = "2026-03", bookings: rows } = expected[name];
    const type = name.endsWith(".csv") ? "text/csv" : "text/plain";
    const text = decodeTextBytes(new Uint8Array(readFileSync(new URL(name, fixtures))));
    const [year, month] = periodId.split("-").map(Number);
    const read = statementEntriesFromFileText(text, { name, type }, new Date(year, month - 1, 28));
    const incoming = rows.filter((row) => row[1] > 0);
    expect(read.entries.map((entry) => [entry.date, entry.amount, entry.partner ?? ""])).toEqual(
      incoming.map((row) => [row[0], row[1], row[2]]),
    );
  });
});

describe("an export over two months", () => {
  // Each booking goes to the month of its booking date, whatever its value date; imported into
  // one month, the other month's rows are named, and imported into that month they land there.
  it("lands each booking in the month of its booking date, once", async () => {
    const storage = new MemoryStorage();
    const period = (month: number, label: string) => ({
      id: `2026-0${month}`,
      label,
      year: 2026,
      month,
      status: "open",
    });
    storage.setItem(
      key,
      JSON.stringify({
        activePeriodId: "2026-03",
        periods: [period(2, "Februar 2026"), period(3, "März 2026")],
        receipts: [],
        bankTransactions: [],
        importBatches: [],
        salesEntries: [],
      }),
    );
    const march = await importFixture("zwei-monate.csv", "2026-03", storage);
    expect(march.message).toBe(
      "2 Buchung(en) wurden ausgewertet und automatisch importiert. 2 Buchung(en) außerhalb von März 2026 wurden nicht importiert (27.02.2026, 28.02.2026). Bitte im passenden Monat importieren. Gelesen: 4 Buchungszeile(n).",
    );
    const february = await importFixture("zwei-monate.csv", "2026-02", storage);
    expect(february.message).toContain("2 Buchung(en) wurden ausgewertet und automatisch importiert.");
    const again = await importFixture("zwei-monate.csv", "2026-03", storage);
    expect(again.message).toContain("Keine neuen Buchungen importiert. 2 Buchung(en) waren bereits vorhanden.");
    expect(again.bookings.map((b) => [b.periodId, b.date, b.amount])).toEqual([
      ["2026-02", "2026-02-27", 450],
      ["2026-02", "2026-02-28", -900],
      ["2026-03", "2026-03-02", -80],
      ["2026-03", "2026-03-31", -6.9],
    ]);
  });
});

describe("files that are no statement text", () => {
  const workbook = new Uint8Array(readFileSync(new URL("xlsx-als-csv.csv", fixtures)));
  const oldWorkbook = new Uint8Array([0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1, 0, 0, 0, 0, 0, 0, 0, 0]);
  const pdf = new TextEncoder().encode("%PDF-1.7\n1 0 obj << /Type /Catalog >> endobj\n");
  const binary = new Uint8Array(Array.from({ length: 512 }, (_, index) => (index * 37) % 32));
  it.each([
    ["umsaetze.csv", workbook, "ist eine Arbeitsmappe (Excel-XLSX oder ODS), keine CSV- oder Textdatei."],
    ["umsaetze.txt", workbook, "ist eine Arbeitsmappe (Excel-XLSX oder ODS), keine CSV- oder Textdatei."],
    ["umsaetze.csv", oldWorkbook, "ist eine ältere Excel-Arbeitsmappe (XLS), keine CSV- oder Textdatei."],
    ["auszug.txt", pdf, "ist eine PDF-Datei mit der Endung einer Textdatei."],
    ["umsaetze.csv", binary, "enthält keinen lesbaren Text"],
  ])("%s holding %#: refused in German, nothing stored", async (name, bytes, says) => {
    const { bookings, message } = await importFixture(name, "2026-03", monthStorage("2026-03"), bytes);
    expect(message).toContain(`Kontoauszug nicht importiert: Die Datei ${says}`);
    expect(currentStatementImportJob()?.status).toBe("failed");
    expect(bookings).toEqual([]);
  });

  it.each([
    ["an empty file", new Uint8Array(0)],
    ["blank lines and a byte-order mark", new TextEncoder().encode("\uFEFF \r\n\r\n")],
  ])("a CSV of %s: refused as empty, nothing stored", async (_label, bytes) => {
    const { bookings, message } = await importFixture("umsaetze.csv", "2026-03", monthStorage("2026-03"), bytes);
    expect(message).toBe("Kontoauszug-CSV nicht importiert: Die Datei ist leer und enthält keine Buchungen.");
    expect(currentStatementImportJob()?.status).toBe("failed");
    expect(bookings).toEqual([]);
  });
});
