import { bench, describe } from "vitest";
import { parseStatementText } from "./statement-text-parser";

// A statement of 50 pages with 30 bookings each, page headers, continuation lines and footers.
function statementText(pages: number): string {
  const lines: string[] = [];
  for (let page = 1; page <= pages; page += 1) {
    lines.push(`--- Seite ${page} ---`, "Kontoauszug 3/2026", "Buchungstag Wertstellung Verwendungszweck Betrag");
    for (let entry = 0; entry < 30; entry += 1) {
      const day = String(((page + entry) % 28) + 1).padStart(2, "0");
      const amount = `${(page * 31 + entry * 17) % 2000},${String(entry % 100).padStart(2, "0")}`;
      if (entry % 3 === 0) {
        lines.push(`${day}.03.2026 Kartenzahlung Markt ${page}-${entry} ${amount} EUR SOLL`);
        lines.push(`${day}.03.26 Markt Filiale ${entry} -${amount} EUR Karte 77${page}${entry}`);
      } else {
        lines.push(`${day}.03.2026 Gutschrift Kunde ${entry} Rechnungsnummer 2026-${page}${entry} ${amount} EUR HABEN`);
        lines.push(`Referenz RE-2026-${page}${entry} Kunde ${entry}`);
      }
    }
    lines.push("Neuer Saldo 1.234,56 EUR", "Sparkassen-Finanzgruppe");
  }
  return lines.join("\n");
}

const fiftyPages = statementText(50);

describe("parseStatementText", () => {
  bench("50-page statement", () => {
    parseStatementText(fiftyPages, { periodId: "2026-03" });
  });
  // Hostile shapes at two sizes: twice the text should take about twice the time.
  for (const size of [100_000, 200_000]) {
    const line = "12,34 EUR ".repeat(size / 10);
    const gap = `01.03.2026 Miete${" ".repeat(size)}-12,34`;
    const dates = "01.03.2026 ".repeat(size / 11);
    bench(`one line of ${size / 1000} KB of amounts`, () => {
      parseStatementText(line, { periodId: "2026-03" });
    });
    bench(`a ${size / 1000} KB blank run`, () => {
      parseStatementText(gap, { periodId: "2026-03" });
    });
    bench(`one line of ${size / 1000} KB of dates`, () => {
      parseStatementText(dates, { periodId: "2026-03" });
    });
  }
});
