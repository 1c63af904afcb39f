import { describe, expect, it } from "vitest";
import type { BankTransaction } from "../accounting/records";
import { parseBankCsv } from "./bank-csv";
import { readCsvDate } from "./bank-csv-cells";
import { readAmountCell } from "./statement-amounts";

const options = { periodId: "2026-03" };

describe("parseBankCsv", () => {
  it("reads a semicolon export with quoted fields and German amounts", () => {
    const csv = [
      "Buchungsdatum;Verwendungszweck;Empfänger;IBAN;Betrag;Mandatsreferenz",
      '12.03.2026;"Miete; März";Hausverwaltung Krause;DE02120300000000202051;-1.234,56 €;M-77',
      '13.03.2026;"Honorar ""Projekt A""";Kunde GmbH;;2.500,00;',
      "",
    ].join("\r\n");
    const result = parseBankCsv(csv, options);
    expect(result.delimiter).toBe(";");
    expect(result.mapping).toEqual({
      date: "Buchungsdatum",
      bookingText: "Verwendungszweck",
      amount: "Betrag",
      partner: "Empfänger",
      iban: "IBAN",
      reference: "Mandatsreferenz",
    });
    expect(result.errors).toEqual([]);
    expect(result.validRows.map((row) => row.transaction)).toEqual([
      {
        id: "bank-2026-03-2-1234.56",
        periodId: "2026-03",
        date: "2026-03-12",
        bookingText: "Miete; März",
        amount: -1234.56,
        direction: "outgoing",
        partner: "Hausverwaltung Krause",
        iban: "DE02120300000000202051",
        reference: "M-77",
        status: "new",
        category: expect.any(String),
      },
      {
        id: "bank-2026-03-3-2500.00",
        periodId: "2026-03",
        date: "2026-03-13",
        bookingText: 'Honorar "Projekt A"',
        amount: 2500,
        direction: "incoming",
        partner: "Kunde GmbH",
        status: "new",
        category: expect.any(String),
      },
    ]);
    expect(result.rows[1].raw).toEqual({
      Buchungsdatum: "13.03.2026",
      Verwendungszweck: 'Honorar "Projekt A"',
      Empfänger: "Kunde GmbH",
      IBAN: "",
      Betrag: "2.500,00",
      Mandatsreferenz: "",
    });
  });

  it("reads a comma export with ISO dates and counts blank lines", () => {
    const csv = "Date,Purpose,Name,Amount\n2026-03-12,Coffee,Café Süd,-3.50\n,,,\n2026-03-14,Refund,Shop,12";
    const result = parseBankCsv(csv, options);
    expect(result.delimiter).toBe(",");
    expect(result.skippedEmptyRows).toBe(1);
    expect(result.rows.map((row) => [row.rowNumber, row.transaction?.amount])).toEqual([
      [2, -3.5],
      [4, 12],
    ]);
  });

  it("reads the usual German column names and takes the user's mapping over them", () => {
    const csv = ["Buchungstag;Valuta;Verwendungszweck;Betrag (EUR);Umsatz", "12.03.26;13.03.26;Miete;-850,00;x"].join(
      "\n",
    );
    const guessed = parseBankCsv(csv, options);
    expect(guessed.mapping).toMatchObject({
      date: "Buchungstag",
      valueDate: "Valuta",
      bookingText: "Verwendungszweck",
      amount: "Betrag (EUR)",
    });
    expect(guessed.validRows[0].transaction).toMatchObject({ date: "2026-03-12", amount: -850 });
    const mapped = parseBankCsv(csv, {
      ...options,
      mapping: { date: "Valuta", amount: "Umsatz", reference: "Nicht vorhanden" },
    });
    expect(mapped.mapping).toMatchObject({ date: "Valuta", amount: "Umsatz" });
    expect(mapped.mapping.reference).toBeUndefined();
    expect(mapped.rows[0].errors).toEqual(['Betrag ungültig: "x". Erwartet z.B. -123,45.']);
  });

  it.each([
    ["31.02.26", "10,00", ['Datum ungültig: "31.02.26". Erwartet TT.MM.JJJJ oder JJJJ-MM-TT.']],
    ["31.02.2026", "10,00", ['Datum ungültig: "31.02.2026". Erwartet TT.MM.JJJJ oder JJJJ-MM-TT.']],
    ["2026-13-01", "10,00", ['Datum ungültig: "2026-13-01". Erwartet TT.MM.JJJJ oder JJJJ-MM-TT.']],
    ["", "10,00", ["Datum fehlt."]],
    ["1.3.2026", "zehn", ['Betrag ungültig: "zehn". Erwartet z.B. -123,45.']],
    ["1.3.2026", "0x10", ['Betrag ungültig: "0x10". Erwartet z.B. -123,45.']],
    ["1.3.2026", "", ["Betrag fehlt."]],
  ])("date %j amount %j", (date, amount, errors) => {
    const result = parseBankCsv(`Datum;Text;Betrag\n${date};Miete;${amount}`, options);
    expect(result.rows[0].errors).toEqual(errors);
    expect(result.rows[0].transaction).toBeUndefined();
    expect(result.errors).toEqual(errors.map((error) => `Zeile 2: ${error}`));
  });

  it("reads dates and amounts", () => {
    expect(readCsvDate("1.3.2026")).toBe("2026-03-01");
    expect(readCsvDate("29.02.2028")).toBe("2028-02-29");
    expect(readCsvDate("29.02.2026")).toBeUndefined();
    expect(readCsvDate("05.03.26")).toBe("2026-03-05");
    expect(readAmountCell("-1.234,56 €")).toBe(-1234.56);
    expect(readAmountCell("1.234")).toBe(1.234);
    expect(readAmountCell("+ 12,5")).toBe(12.5);
    expect(readAmountCell("€")).toBeUndefined();
    expect(readAmountCell("1e3")).toBeUndefined();
    expect(readAmountCell("1.190,00-")).toBe(-1190);
    expect(readAmountCell("1.190,00 S")).toBe(-1190);
    expect(readAmountCell("-85,00 haben")).toBe(85);
    expect(readAmountCell("-1,00-")).toBeUndefined();
  });

  it.each([
    ["12/03/2026", "2026-03-12"],
    ["12-03-2026", "2026-03-12"],
    ["2026-03-12 10:14:55", "2026-03-12"],
    ["2026-03-12T10:14:55.120Z", "2026-03-12"],
    ["12.03.2026 10:14", "2026-03-12"],
    ["12/03-2026", undefined],
    ["02.03.2026 06:14:55:101", undefined],
    ["2026/03/05", "2026-03-05"],
    ["5 Mar 2026", "2026-03-05"],
    ["05. März 2026, 10:14", "2026-03-05"],
    ["Mar 5, 2026", "2026-03-05"],
    ["31 Feb 2026", undefined],
    ["3 Stück 2026", undefined],
  ])("reads the date %s as %s", (text, iso) => {
    expect(readCsvDate(text)).toBe(iso);
  });

  // A spreadsheet's cell merged over Soll and Haben, named as an amount, otherwise or not at all.
  it.each(["Betrag", "Beträge in EUR", ""])("reads Soll and Haben below a header cell %j", (upper) => {
    const text = `Buchungstag;Verwendungszweck;${upper};\n;;Soll;Haben\n02.03.2026;Miete;900,00;\n05.03.2026;Honorar;;500,00`;
    const result = parseBankCsv(text, options);
    expect(result.errors).toEqual([]);
    expect(result.rows.map((row) => [row.rowNumber, row.transaction?.amount])).toEqual([
      [3, -900],
      [4, 500],
    ]);
  });

  // Month first only where a date of the column can be read no other way, else day first.
  it.each([
    [
      ["03/02/2026", "03/15/2026 14:02"],
      ["2026-03-02", "2026-03-15"],
    ],
    [
      ["03/02/2026", "15/03/2026"],
      ["2026-02-03", "2026-03-15"],
    ],
    [
      ["03/02/2026", "03/05/2026"],
      ["2026-02-03", "2026-05-03"],
    ],
    [
      ["03-28-2026", "03-02-26"],
      ["2026-03-28", "2026-03-02"],
    ],
  ])("reads the slashed dates %j of one column as %j", (dates, isoDates) => {
    const text = ["Date,Description,Amount", ...dates.map((date, index) => `${date},Payment ${index},-10.00`)];
    const result = parseBankCsv(text.join("\n"), options);
    expect(result.rows.map((row) => row.transaction?.date)).toEqual(isoDates);
  });

  // English exports group thousands by commas: "1,500.00" is fifteen hundred, never 1,50.
  it.each([
    ["1,500.00", 1500],
    ["-12,345.67 EUR", -12345.67],
    ["1,234,567.89", 1234567.89],
    ["1.234,56", 1234.56],
    ["1,50", 1.5],
    ["1,500", 1.5],
    ["1,50,00", undefined],
    ["1.234.56", undefined],
    // Thousands grouped by apostrophes, as Swiss and some Austrian exports write them.
    ["1'190,00", 1190],
    ["-1’234’567.89", -1234567.89],
    ["12'34,00", undefined],
  ])("reads the amount %s as %s", (text, amount) => {
    expect(readAmountCell(text)).toBe(amount);
  });

  // A figure such as "1.500" or "1,500" is read in the number form of the file's other figures.
  it.each([
    ["German figures", ["-80,50", "1.500", "-1.100", "EUR 1.500", "12,40 EUR-"], [-80.5, 1500, -1100, 1500, -12.4]],
    ["whole euros only", ["1.500", "80"], [1500, 80]],
    ["English figures", ["-12.40", "1,500", "1.500"], [-12.4, 1500, 1.5]],
    ["German figures after a foreign one in English form", ["-20.00 USD", "-1.500", "12,40"], [undefined, -1500, 12.4]],
    ["accounting parentheses", ["(85,00)", "(1.249,00)", "300,00"], [-85, -1249, 300]],
    ["Excel's text cells", ['="-80,00"', '"=""1.500,00"""', "=12,40"], [-80, 1500, 12.4]],
  ])("reads a file's amounts with %s", (_label, cells, amounts) => {
    const csv = ["Datum;Text;Betrag", ...cells.map((cell) => `03.03.2026;Strom;${cell}`)].join("\n");
    const rows = parseBankCsv(csv, { ...options, checkDuplicates: false }).rows;
    expect(rows.map((row) => row.transaction?.amount)).toEqual(amounts);
  });

  it("reads whole figures without decimals in the form of the export's column names", () => {
    const amounts = (csv: string) =>
      parseBankCsv(csv, { ...options, checkDuplicates: false }).rows.map((row) => row.transaction?.amount);
    expect(amounts('Date,Description,Amount (EUR)\n2026-03-02,Invoice 7,"1,500"\n2026-03-03,Rent,"-2,000"')).toEqual([
      1500, -2000,
    ]);
    expect(amounts('Datum,Text,Betrag\n02.03.2026,Rechnung 7,"1.500"\n03.03.2026,Miete,-800')).toEqual([1500, -800]);
  });

  it.each([
    ["an S/H column", "Datum;Text;Betrag;S/H", ["85,00;S", "85,00;H"]],
    ["a Soll/Haben column with words", "Datum;Text;Umsatz;Soll/Haben", ["85,00;Soll", "-85,00;haben"]],
    ["a marker in the amount cell", "Datum;Text;Betrag", ["85,00 S", "85,00 H"]],
    ["a trailing minus", "Datum;Text;Betrag", ["85,00-", "85,00"]],
    ["Soll and Haben amount columns", "Datum;Text;Soll;Haben", ["85,00;", ";85,00"]],
    ["Soll and Haben columns with a dash for empty", "Datum;Text;Soll;Haben", ["85,00;-", "-;85,00"]],
    ["Soll and Haben columns named with their currency", "Datum;Text;Soll (EUR);Haben in EUR", ["85,00;", ";85,00"]],
    ["Ausgaben and Einnahmen columns", "Datum;Text;Ausgaben;Einnahmen", ["85,00;", ";85,00"]],
    ["English Paid out and Paid in columns", "Datum;Text;Paid out;Paid in", ["85.00;", ";85.00"]],
    ["a Debit/Credit code column", "Datum;Text;Amount;Debit/Credit", ["85.00;DBIT", "85.00;CRDT"]],
    ["a sign column", "Datum;Text;Betrag;+/-", ["85,00;-", "85,00;+"]],
  ])("reads the sign from %s", (_label, header, cells) => {
    const csv = [header, ...cells.map((cell) => `03.03.2026;Strom;${cell}`)].join("\n");
    expect(
      parseBankCsv(csv, { ...options, checkDuplicates: false }).rows.map((row) => row.transaction?.amount),
    ).toEqual([-85, 85]);
  });

  it("leaves a booking in another currency out with its currency, never converted", () => {
    const text = "Datum;Text;Betrag;Währung\n03.03.2026;Hosting;-20,00;USD\n04.03.2026;Lizenz;-15,00 CHF;";
    const rows = parseBankCsv(text, options).rows;
    expect(rows.map((row) => [row.leftOut, row.currency, row.transaction, row.errors])).toEqual([
      ["currency", "USD", undefined, []],
      ["currency", "CHF", undefined, []],
    ]);
  });

  it("marks duplicates of stored bookings and of earlier rows", () => {
    const storedBooking = {
      id: "bank-stored-1",
      periodId: "2026-03",
      date: "2026-03-01",
      bookingText: "Miete März",
      amount: -850,
      partner: "Krause",
      direction: "outgoing",
      status: "new",
      category: "Miete",
    } as BankTransaction;
    const csv = [
      "Datum;Text;Partner;Betrag",
      "01.03.2026;Miete März;Krause;-850,00",
      "02.03.2026;Kaffee;Café;-3,00",
      "02.03.2026;Kaffee;Café;-3,00",
      "02.03.2026;Kaffee;Café;-3,10",
    ].join("\n");
    const result = parseBankCsv(csv, { ...options, existingTransactions: [storedBooking] });
    expect(result.duplicateRows.map((row) => [row.rowNumber, row.duplicateOf])).toEqual([
      [2, "bank-stored-1"],
      [4, "bank-2026-03-3-3.00"],
    ]);
    expect(result.rows[2].errors).toEqual(["Mögliches Duplikat zu bank-2026-03-3-3.00."]);
    expect(result.rows[2].transaction).toBeDefined();
    expect(result.validRows.map((row) => row.rowNumber)).toEqual([3, 5]);
    expect(result.invalidRows).toEqual([]);
  });

  it.each([
    ["", "CSV ist leer. Bitte Kontoauszugsdaten einfügen.", ["date", "bookingText", "amount"]],
    ["  \n ", "CSV ist leer. Bitte Kontoauszugsdaten einfügen.", ["date", "bookingText", "amount"]],
    // A header line alone: its columns are recognised, only the rows are missing.
    ["Datum;Text;Betrag", "CSV enthält keine Datenzeilen.", []],
  ])("%j gives the single error %s", (csv, error, missing) => {
    const result = parseBankCsv(csv, options);
    expect(result.errors).toEqual([error]);
    expect(result.requiredMissing).toEqual(missing);
    expect(result.rows).toEqual([]);
  });

  it.each([
    ["CR-only line ends", "Datum;Verwendungszweck;Betrag\r05.03.2026;Miete;-850,00\r06.03.2026;Honorar;1.200,00\r"],
    [
      "a purpose of an invoice number only",
      "Datum;Verwendungszweck;Betrag\n05.03.2026;RE-2026-016;-850,00\n06.03.2026;2026-0147;1.200,00",
    ],
  ])("reads %s", (_label, csv) => {
    const result = parseBankCsv(csv, options);
    expect(result.errors).toEqual([]);
    expect(result.validRows.map((row) => row.transaction?.amount)).toEqual([-850, 1200]);
  });

  it("gives a date without year the year of the import's month, across a year end", () => {
    const result = parseBankCsv("Datum;Text;Betrag\n31.12.;Miete Dezember;-850,00\n04.01.;Honorar;1.200,00", {
      periodId: "2027-01",
    });
    expect(result.validRows.map((row) => row.transaction?.date)).toEqual(["2026-12-31", "2027-01-04"]);
  });

  it("keeps balance, pending and 0,00 rows as rows left out, and a repeated header as no row", () => {
    const csv = [
      "Buchungstag;Verwendungszweck;Betrag;Info",
      "03.03.2026;Miete;-850,00;Umsatz gebucht",
      "04.03.2026;Gebühr;0,00;Umsatz gebucht",
      "05.03.2026;Strom;-85,00;Umsatz vorgemerkt",
      "Buchungstag;Verwendungszweck;Betrag;Info",
      "Kontostand;31.03.2026;1.065,00;",
      "Übertrag;;1.065,00;",
      // A dated transfer between own accounts is a booking.
      "06.03.2026;Übertrag;-500,00;Umsatz gebucht",
    ].join("\n");
    const result = parseBankCsv(csv, options);
    expect(result.rows.map((row) => [row.rowNumber, row.leftOut ?? (row.transaction ? "booking" : "error")])).toEqual([
      [2, "booking"],
      [3, "zero"],
      [4, "pending"],
      [6, "balance"],
      [7, "balance"],
      [8, "booking"],
    ]);
    expect(result.errors).toEqual([]);
  });

  it("reads a further account's table below the first with the columns its own header names", () => {
    const csv = [
      '"Umsätze Girokonto";"Zeitraum: 01.03.2026 - 31.03.2026";',
      '"Buchungstag";"Wertstellung (Valuta)";"Vorgang";"Buchungstext";"Umsatz in EUR";',
      '"03.03.2026";"03.03.2026";"Lastschrift";"Abschlag Strom";"-85,00";',
      "",
      '"Alter Kontostand";"-146,61 EUR";',
      '"Umsätze Visa-Karte (Kreditkarte)";"Zeitraum: 01.03.2026 - 31.03.2026";',
      '"Buchungstag";"Umsatztag";"Vorgang";"Referenz";"Buchungstext";"Umsatz in EUR";',
      '"20.03.2026";"18.03.2026";"Visa-Umsatz";"99812734";"HOTEL ALTSTADT";"-112,00";',
    ].join("\r\n");
    const result = parseBankCsv(csv, options);
    expect(result.errors).toEqual([]);
    expect(result.headers[3]).toBe("Buchungstext");
    expect(result.rows.map((row) => [row.rowNumber, row.leftOut, row.transaction?.amount])).toEqual([
      [3, undefined, -85],
      [5, "balance", undefined],
      [8, undefined, -112],
    ]);
    expect(result.rows[2].transaction).toMatchObject({
      date: "2026-03-20",
      bookingText: "Visa-Umsatz - HOTEL ALTSTADT",
    });
    expect(result.rows[2].raw).toMatchObject({ Referenz: "99812734", Buchungstext: "HOTEL ALTSTADT" });
  });

  // Card statements that write a charge as a positive figure, and those that write it as a debit.
  it.each([
    [
      "the issuer's columns",
      "Datum,Beschreibung,Betrag,Erscheint auf Ihrer Abrechnung als",
      ['03/03/2026,LUFTHANSA,"412,80",LUFTHANSA', '15/03/2026,ZAHLUNG ERHALTEN. BESTEN DANK.,"-500,00",'],
      [-412.8, 500],
    ],
    [
      "a card column, payments and refunds the only negative figures",
      "Datum;Beschreibung;Karteninhaber;Betrag",
      ["03.03.2026;HOTEL ALTSTADT;E MUSTER;112,00", "09.03.2026;Gutschrift HOTEL ALTSTADT;E MUSTER;-12,00"],
      [-112, 12],
    ],
    [
      "a card column with charges as debits",
      "Kartennummer;Buchungsdatum;Beschreibung;Betrag in EUR",
      ["4111********1111;03.03.2026;AMAZON.DE;-29,99", "4111********1111;15.03.2026;Gutschrift AMAZON.DE;29,99"],
      [-29.99, 29.99],
    ],
    [
      "a card column without payments",
      "Datum;Beschreibung;Karteninhaber;Betrag",
      ["03.03.2026;HOTEL ALTSTADT;E MUSTER;-112,00", "09.03.2026;TANKSTELLE;E MUSTER;-60,00"],
      [-112, -60],
    ],
  ])("reads a card statement by %s", (_label, header, lines, amounts) => {
    const rows = parseBankCsv([header, ...lines].join("\n"), { ...options, checkDuplicates: false }).rows;
    expect(rows.map((row) => row.transaction?.amount)).toEqual(amounts);
  });

  it("reads a quote inside an unquoted field as the character, never joining the rows below", () => {
    const csv = [
      "Buchung;Auftraggeber/Empfänger;Verwendungszweck;Betrag",
      '02.03.2026;Elektro Markt;Monitor 24" Zoll;-199,00',
      "03.03.2026;Stadtwerke;Abschlag;-80,00",
      '04.03.2026;Kabel "Profi;Kabel;-12,00',
      '05.03.2026;Kunde Beck;"RE-2026-220; Teil 2',
      'Restzahlung";300,00',
      '06.03.2026;Büro;="Miete; März";-900,00',
    ].join("\n");
    const rows = parseBankCsv(csv, options).rows;
    expect(rows.map((row) => [row.rowNumber, row.transaction?.bookingText, row.transaction?.amount])).toEqual([
      [2, 'Monitor 24" Zoll', -199],
      [3, "Abschlag", -80],
      [4, "Kabel", -12],
      [5, "RE-2026-220; Teil 2 Restzahlung", 300],
      [7, "Miete; März", -900],
    ]);
  });

  it("names the balance, carry-over and sum lines of German and Austrian exports as such", () => {
    const labels = [
      "Saldo alt",
      "Saldo neu per 31.03.2026",
      "Vorläufiger Kontostand",
      "Kontostand (Valuta)",
      "Gesamtsaldo",
      "Zwischensumme",
      "Summe Lastschriften",
      "Summe Eingänge",
      "Übertrag auf Blatt 2",
      "Vortrag",
      "Verfügbarer Betrag",
      "Balance",
    ];
    const csv = ["Buchungstag;Verwendungszweck;Betrag", ...labels.map((label) => `${label};;1.234,56`)].join("\n");
    const rows = parseBankCsv(csv, options).rows;
    expect(rows.map((row) => [row.raw.Buchungstag, row.leftOut])).toEqual(labels.map((label) => [label, "balance"]));
    // Dated, a carry-over is a transfer between own accounts.
    expect(
      parseBankCsv("Buchungstag;Verwendungszweck;Betrag\n03.03.2026;Vortrag;-500,00", options).validRows,
    ).toHaveLength(1);
  });

  it("reads a headerless export by its column order and takes an own account number for no IBAN", () => {
    const headerless = parseBankCsv("02.03.2026;Miete März;02.03.2026;-1.100,00;EUR;02.03.2026 06:14:55:101", options);
    expect(headerless).toMatchObject({ headerless: true, requiredMissing: [] });
    expect(headerless.validRows[0].transaction).toMatchObject({
      date: "2026-03-02",
      amount: -1100,
      bookingText: "Miete März",
    });
    const own = parseBankCsv(
      "Kontonummer;Buchungsdatum;Verwendungszweck;Betrag\n1020304050;03.03.2026;Gas;-112,00",
      options,
    );
    expect(own.mapping.iban).toBeUndefined();
  });

  it.each([
    [
      "the own IBAN first",
      "AT954300012345678901;Bezahlung Nahmarkt Lindner Wien;03.03.2026;03.03.2026;-23,45;EUR",
      -23.45,
    ],
    ["date, text and amount only", "03.03.2026;Miete Büro;-850,00", -850],
    ["tab-separated", "03.03.2026\tMiete Büro\t-850,00", -850],
    ["account lines above", "Umsätze Girokonto\nKonto;AT954300012345678901\n\n03.03.2026;Miete Büro;-850,00", -850],
  ])("reads a headerless export with %s by the cells of its first booking", (_label, text, amount) => {
    const line = text.split("\n").at(-1) ?? "";
    const result = parseBankCsv(`${text}\n${line}`, { ...options, checkDuplicates: false });
    expect(result).toMatchObject({ headerless: true, requiredMissing: [] });
    expect(
      result.validRows.map((row) => [row.transaction?.date, row.transaction?.amount, row.transaction?.iban]),
    ).toEqual([
      ["2026-03-03", amount, undefined],
      ["2026-03-03", amount, undefined],
    ]);
  });

  it.each([
    [
      "a header, a balance: signs from its moves",
      "Datum;Text;Betrag;Saldo\n01.03.2026;Anfangssaldo;;5.000,00\n03.03.2026;Miete März Hausverwaltung;850,00;4.150,00\n05.03.2026;Kunde Müller RE-1;1.190,00;5.340,00\n10.03.2026;Tankstelle Aral;65,40;5.274,60",
      [-850, 1190, -65.4],
      [],
    ],
    [
      "newest first, no opening balance: the oldest untold",
      "10.03.2026;Tankstelle Aral;65,40;5.274,60\n05.03.2026;Kunde Müller RE-1;1.190,00;5.340,00\n03.03.2026;Miete März Hausverwaltung;850,00;4.150,00",
      [-65.4, 1190, 850],
      [3],
    ],
    [
      "no header, no balance: only words tell",
      "03.03.2026;Miete März Hausverwaltung;850,00\n05.03.2026;Gutschrift Kunde Müller RE-1;1.190,00\n10.03.2026;Lastschrift Tankstelle Aral;65,40",
      [850, 1190, -65.4],
      [1],
    ],
    [
      "a header, a debit told by its words",
      "Datum;Text;Betrag\n03.03.2026;Miete März Hausverwaltung;850,00\n10.03.2026;Lastschrift Tankstelle Aral;65,40",
      [850, -65.4],
      [2],
    ],
    [
      "a header and only credits: the bank's signs",
      "Datum;Text;Betrag\n03.03.2026;Kunde Müller RE-1;1.190,00\n05.03.2026;Kunde Nord RE-2;238,00",
      [1190, 238],
      [],
    ],
  ])(
    "reads amounts a file writes without sign by its balance or words; what nothing tells stays a doubt: %s",
    (_label, text, amounts, unknown) => {
      const result = parseBankCsv(text, { ...options, checkDuplicates: false });
      expect(result.validRows.map((row) => row.transaction?.amount)).toEqual(amounts);
      expect(result.rows.filter((row) => row.signUnknown).map((row) => row.rowNumber)).toEqual(unknown);
    },
  );

  it("takes a column name holding a known word, never a preamble cell or a balance column", () => {
    const csv =
      "Umsatzanzeige;Datum: 01.04.2026\n\nBuchungstag (Datum);Verwendungszweck / Info;Saldo in EUR;Umsatz in EUR\n03.03.2026;Miete;1.100,00;-900,00";
    const result = parseBankCsv(csv, options);
    expect(result.mapping).toMatchObject({
      date: "Buchungstag (Datum)",
      bookingText: "Verwendungszweck / Info",
      amount: "Umsatz in EUR",
    });
    expect(result.validRows.map((row) => row.transaction?.amount)).toEqual([-900]);
  });

  it.each([
    // The fourth column moves by the third: a balance.
    ["a balance column", "03.03.2026;Miete;-850,00;3.150,00\n04.03.2026;Honorar;100,00;3.250,00", [-850, 100]],
    // Each row fills one of two columns: Soll first, Haben second.
    ["unsigned Soll and Haben", "03.03.2026;Miete;850,00;\n04.03.2026;Honorar;;100,00", [-850, 100]],
    [
      "signed debits in the first",
      "03.03.2026;Miete;-5,00;;;;'DE44500105175407324931'\n04.03.2026;Kunde;;83,16;;;'DE44500105175407324931'",
      [-5, 83.16],
    ],
    // The balance says the first column is Haben.
    [
      "Haben before Soll with a balance",
      "03.03.2026;Honorar;100,00;;1.100,00\n04.03.2026;Miete;;850,00;250,00\n05.03.2026;Strom;;50,00;200,00",
      [100, -850, -50],
    ],
  ])("reads a headerless export whose rows agree on fixed columns: %s", (_label, text, amounts) => {
    const result = parseBankCsv(text, { ...options, checkDuplicates: false });
    expect(result).toMatchObject({ headerless: true, requiredMissing: [] });
    expect(result.validRows.map((row) => row.transaction?.amount)).toEqual(amounts);
  });

  it.each([
    ["one row with two figures", "03.03.2026;Miete;-850,00;3.150,00", ["03.03.2026", "Miete", "-850,00", "3.150,00"]],
    [
      "rows of different shapes",
      "03.03.2026;Miete;850,00;\n04.03.2026;Honorar;;100,00;x;y",
      ["03.03.2026", "Miete", "850,00", ""],
    ],
  ])("refuses a headerless export with %s, naming its cells", (_label, text, headers) => {
    const result = parseBankCsv(text, options);
    expect(result.requiredMissing).toEqual(["date", "bookingText", "amount"]);
    expect(result.headers).toEqual(headers);
  });

  // Read by the first booking's cells, the unsigned debit in the third column would be a credit.
  it("never reads figures in two columns below a header it does not know as one amount", () => {
    const result = parseBankCsv(
      `Datum;Vorgang;Minus;Plus\n03.03.2026;Miete;850,00;\n04.03.2026;Honorar;;100,00`,
      options,
    );
    expect(result).toMatchObject({ requiredMissing: ["amount"], headers: ["Datum", "Vorgang", "Minus", "Plus"] });
    expect(result.headerless).toBeUndefined();
    expect(result.validRows).toEqual([]);
    // One column of signed figures under names it does not know is still read by its cells.
    const signed = parseBankCsv(`Datum;Vorgang;EUR\n03.03.2026;Miete;-850,00\n04.03.2026;Honorar;100,00`, options);
    expect(signed.validRows.map((row) => row.transaction?.amount)).toEqual([-850, 100]);
  });

  it("picks the comma only when the first line has more commas than semicolons", () => {
    expect(parseBankCsv("Datum,Text;Betrag,x\n1", options).delimiter).toBe(",");
    expect(parseBankCsv("Datum;Text,Betrag\n1", options).delimiter).toBe(";");
    expect(parseBankCsv("Datum\n1", options).delimiter).toBe(";");
    expect(parseBankCsv("Datum\tText\tBetrag\n03.03.2026\tStrom; Gas\t-85,00", options).delimiter).toBe("\t");
  });
});

describe("columns beyond the required ones", () => {
  it("takes an invoice number column as reference and adds purpose-like columns to the text", () => {
    const csv = [
      "Datum;Betrag;Betreff;Rechnungsnummer;Details;Kategorie",
      "03.03.2026;1.190,00;Zahlung Kunde Beck;RE-2026-001;Projekt Nord;Einnahmen",
    ].join("\n");
    const result = parseBankCsv(csv, options);
    expect(result.validRows[0].transaction).toMatchObject({
      bookingText: "Zahlung Kunde Beck Projekt Nord",
      reference: "RE-2026-001",
    });
    expect(result.unusedColumns).toEqual(["Kategorie"]);
  });

  it.each([
    ["a gross amount with its fee beside it", "Amount;Fee", "-500,00;-5,00", -505],
    ["a fee written without sign", "Amount;Fee", "-500,00;5,00", -505],
    ["a net amount with the fee inside", "Brutto;Gebühr;Netto", "1.300,00;-38,87;1.261,13", 1261.13],
  ])("books %s as what the account moved", (_name, columns, cells, amount) => {
    const result = parseBankCsv(`Datum;Text;${columns}\n03.03.2026;Zahlung;${cells}`, options);
    expect(result.validRows[0].transaction?.amount).toBe(amount);
  });

  it.each([
    ["moves by amount and fee", ["495,00", "1.695,00", "1.691,00"], [-505, 1200, -4]],
    ["moves by the amount alone: the fee is inside", ["500,00", "1.700,00", "1.698,00"], [-500, 1200, -2]],
  ])("lets the running balance say whether a fee is inside the amount: %s", (_name, balances, amounts) => {
    const csv = [
      "Datum;Text;Amount;Fee;Balance",
      `02.03.2026;Druckhaus;-500,00;-5,00;${balances[0]}`,
      `09.03.2026;Kunde;1.200,00;0,00;${balances[1]}`,
      `16.03.2026;Karte;-2,00;-2,00;${balances[2]}`,
    ].join("\n");
    expect(parseBankCsv(csv, options).validRows.map((row) => row.transaction?.amount)).toEqual(amounts);
  });
});
