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
});
