import { bench, describe } from "vitest";
import { parseBankCsv } from "./bank-csv";

function bankCsv(rows: number): string {
  const lines = ["Buchungsdatum;Verwendungszweck;Zahlungspartner;IBAN;Betrag"];
  for (let index = 0; index < rows; index += 1) {
    const day = String((index % 28) + 1).padStart(2, "0");
    const cents = ((index * 7919) % 500000) - 250000;
    const amount = (cents / 100).toFixed(2).replace(".", ",");
    lines.push(
      `${day}.03.2026;"Rechnung ${100000 + index}; Leistung März";Kunde ${index % 97};DE02120300000000202051;${amount} €`,
    );
  }
  return lines.join("\n");
}

const small = bankCsv(10_000);
const large = bankCsv(100_000);

// Growth should be linear; 100,000 rows are meant to take well under a second.
describe("parseBankCsv", () => {
  bench("10,000 rows", () => {
    parseBankCsv(small, { periodId: "2026-03" });
  });
  bench(
    "100,000 rows",
    () => {
      parseBankCsv(large, { periodId: "2026-03" });
    },
    { iterations: 5 },
  );
  // Long blank runs in a cell and in lines of their own, at two sizes: linear growth.
  for (const size of [40_000, 80_000]) {
    const blanks = " ".repeat(size);
    const text = `Datum;Text;Betrag\n01.03.2026;Miete${blanks}x;-1,00\n${blanks}\n;${blanks};\n`;
    bench(`${size / 1000} KB of blank runs`, () => {
      parseBankCsv(text, { periodId: "2026-03" });
    });
  }
});
