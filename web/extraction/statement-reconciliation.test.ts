import { describe, expect, it } from "vitest";
import { breakSentence } from "./statement-reconciliation";
import { readStatementText, accountStatement } from "./statement-reading";

const periodId = "2026-03";

function account(text: string, name: string) {
  const type = name.endsWith(".csv") ? "text/csv" : "text/plain";
  return accountStatement(readStatementText(text, { name, type }, { periodId }).preview, { periodId, stored: [] });
}

describe("readings checked against the statement's figures", () => {
  it.each([
    ["sums of the Soll and Haben columns that fit", "Summe;;19,99;595,00", 0, [-19.99, 595]],
    [
      "a Haben sum the bookings do not reach",
      "Summe;;19,99;590,00",
      1,
      [],
      "Zeile 4: Die Summe der Gutschriften laut Kontoauszug ist 590,00 €, gelesen wurden 595,00 €.",
    ],
  ])("%s", (_name, sumLine, breaks, imported, sentence?: string) => {
    const csv = [
      "Datum;Verwendungszweck;Soll;Haben",
      "04.03.2026;Grundgebühr;19,99;",
      "09.03.2026;RE-2026-040;;595,00",
      sumLine,
    ];
    const result = account(csv.join("\n"), "umsaetze.csv");
    expect(result.breaks?.length ?? 0).toBe(breaks);
    expect(result.transactions.map((transaction) => transaction.amount)).toEqual(imported);
    if (sentence) expect(breakSentence(result.breaks?.[0] as never)).toBe(sentence);
  });

  it("checks a newest-first export by its running balance and its sum line alike", () => {
    const csv = [
      "Datum;Verwendungszweck;Betrag;Saldo",
      "09.03.2026;RE-2026-040;595,00;1.575,01",
      "04.03.2026;Grundgebühr;-19,99;980,01",
      "01.03.2026;Anfangssaldo;;1.000,00",
      "Summe;;575,01;",
    ].join("\n");
    const result = account(csv, "umsaetze.csv");
    expect(result.breaks).toBeUndefined();
    expect(result.transactions.map((transaction) => transaction.amount)).toEqual([595, -19.99]);
  });

  it("holds every booking between an opening and a closing balance that disagree, naming the difference", () => {
    const text = [
      "alter Kontostand vom 28.02.2026 1.000,00 H",
      "02.03.2026 Lastschrift Stadtwerke 80,00 S",
      "09.03.2026 Gutschrift Kunde Nord 1.190,00 H",
      "neuer Kontostand vom 31.03.2026 2.300,00 H",
    ].join("\n");
    const result = account(text, "auszug.txt");
    expect(result.transactions).toEqual([]);
    expect(result.held?.map((transaction) => transaction.amount)).toEqual([-80, 1190]);
    expect(breakSentence(result.breaks?.[0] as never)).toBe(
      "Zeile 4: Der Endsaldo laut Kontoauszug ist +2.300,00 €, aus Anfangssaldo und gelesenen Buchungen ergeben sich +2.110,00 € (Differenz +190,00 €).",
    );
  });

  const running = (rows: ReadonlyArray<[string, string, string]>) =>
    [
      "Datum;Verwendungszweck;Betrag;Saldo",
      "01.03.2026;Anfangssaldo;;1.000,00",
      ...rows.map((row) => row.join(";")),
    ].join("\n");

  it.each([
    [
      "a booking missing between two balances: named, the booking after it imported",
      [
        ["02.03.2026;Miete", "-300,00", "700,00"],
        ["03.03.2026;Strom", "-50,05", "629,95"],
      ],
      [-300, -50.05],
      [],
      "Zwischen Zeile 3 und 4 fehlen −20,00 € (laut Saldo +629,95 € nach Zeile 4).",
    ],
    [
      "one balance a cent off: named, both bookings imported",
      [
        ["02.03.2026;Miete", "-300,00", "700,01"],
        ["03.03.2026;Strom", "-50,05", "649,95"],
      ],
      [-300, -50.05],
      [],
      "Zeile 3: Saldo laut Kontoauszug +700,01 €, aus den Buchungen ergeben sich +700,00 €; die Buchungen passen zum nächsten Saldo.",
    ],
    [
      "a booking read with two digits swapped: held",
      [
        ["02.03.2026;Miete", "-300,00", "700,00"],
        ["03.03.2026;Strom", "-50,50", "649,95"],
      ],
      [-300],
      [-50.5],
      "Zeile 4: gelesen −50,50 €, laut Saldo −50,05 € (Saldo danach +649,95 €).",
    ],
    [
      "an overdrawn account with a booking a cent off: held",
      [
        ["02.03.2026;Miete", "-1.300,00", "-300,00"],
        ["03.03.2026;Strom", "-50,06", "-350,05"],
      ],
      [-1300],
      [-50.06],
      "Zeile 4: gelesen −50,06 €, laut Saldo −50,05 € (Saldo danach −350,05 €).",
    ],
  ])("%s", (_name, rows, imported, held, sentence) => {
    const result = account(
      running(rows.map(([text, amount, balance]) => [text, amount, balance] as [string, string, string])),
      "umsaetze.csv",
    );
    expect(result.transactions.map((transaction) => transaction.amount)).toEqual(imported);
    expect((result.held ?? []).map((transaction) => transaction.amount)).toEqual(held);
    expect((result.breaks ?? []).map((entry) => breakSentence(entry))).toEqual([sentence]);
  });

  it("names a carry-over that the bookings do not reach as the carry-over", () => {
    const text = [
      "alter Kontostand vom 28.02.2026 1.000,00 H",
      "02.03.2026 Lastschrift Stadtwerke 80,00 S",
      "Übertrag 900,00 H",
      "09.03.2026 Gutschrift Kunde Nord 1.190,00 H",
      "neuer Kontostand vom 31.03.2026 2.090,00 H",
    ].join("\n");
    const result = account(text, "auszug.txt");
    expect((result.breaks ?? []).map((entry) => breakSentence(entry))).toEqual([
      "Zeile 3: Der Übertrag laut Kontoauszug ist +900,00 €, aus Anfangssaldo und gelesenen Buchungen ergeben sich +920,00 € (Differenz −20,00 €).",
    ]);
  });
});
