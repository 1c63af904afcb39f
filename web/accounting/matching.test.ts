import { describe, expect, it } from "vitest";
import { openReceiptAmount } from "./allocation";
import { monthData } from "./bench-data";
import {
  amountKey,
  autoAssignCandidates,
  bestReceiptForTransaction,
  bestReceiptsByTransaction,
  daysBetween,
  foldedLetters,
  isSupplierSure,
  scoreReceiptMatch,
  supplierKeyWords,
  supplierSimilarity,
  supplierWords,
  windowSimilarity,
} from "./matching";
import { levenshteinDistance } from "./levenshtein";
import { booking, receipt } from "./test-fixtures";

describe("words and folded text", () => {
  it("splits supplier texts into words and key words", () => {
    expect([...supplierWords("Bäckerei Müller & Söhne GmbH, Nr. 12345")]).toEqual([
      "bäckerei",
      "müller",
      "söhne",
      "gmbh",
      "12345",
    ]);
    expect([...supplierKeyWords("Bäckerei Müller & Söhne GmbH, Nr. 12345")]).toEqual(["mueller", "soehne"]);
    expect(foldedLetters("Straße Ö-Café 7")).toBe("strasseoecaf7");
  });

  it("walks the windows as the plain definition does", () => {
    const plain = (supplier: string, text: string) => {
      if (supplier.length < 6 || text.length < 6) return 0;
      if (text.includes(supplier)) return 1;
      let best = 0;
      for (
        let length = Math.max(6, supplier.length - 2);
        length <= Math.min(text.length, supplier.length + 2);
        length += 1
      ) {
        for (let start = 0; start + length <= text.length; start += 1) {
          const window = text.slice(start, start + length);
          best = Math.max(best, 1 - levenshteinDistance(supplier, window) / Math.max(supplier.length, length));
          if (best >= 0.92) return best;
        }
      }
      return best;
    };
    let seed = 5;
    const random = () => {
      seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
      return seed / 2 ** 32;
    };
    const word = (length: number) => Array.from({ length }, () => "abcdefg"[Math.floor(random() * 7)]).join("");
    for (let round = 0; round < 300; round += 1) {
      const supplier = word(4 + Math.floor(random() * 36));
      const text = word(Math.floor(random() * 50));
      expect(windowSimilarity(supplier, text)).toBe(plain(supplier, text));
    }
  });

  it("gives no window likeness below six folded characters", () => {
    expect(windowSimilarity("zenit", "zenitzenit")).toBe(0);
    expect(windowSimilarity("papierladenost", "sepapapierladnostgmbh")).toBeCloseTo(1 - 1 / 14, 10);
  });
});

describe("supplier similarity and certainty", () => {
  it.each([
    ["Baumarkt Nord GmbH", "KARTENZAHLUNG Baumarkt Nord", 1, true],
    ["Papierladen Ost", "SEPA Papierladn Ost GmbH", 0.9286, true],
    ["Gärtnerei Bloom", "LASTSCHRIFT GAERTNEREI BLOOM", 1, true],
    ["Alpha Nordwest Technik", "Lastschrift Alpha Nordwest", 0.6667, true],
    ["Druckerei Lindner", "Lastschrift Druckhaus Linder", 0.6875, false],
    ["Alpha Omega", "Lastschrift Alpha", 0.5, false],
    ["Muster AG", "KARTENZAHLUNG", 0.3333, false],
  ])("%s against %s", (supplier, bookingText, similarity, sure) => {
    const measured = supplierSimilarity({ supplier }, { bookingText });
    expect(measured).toBeCloseTo(similarity, 3);
    expect(isSupplierSure({ bookingText }, { supplier }, measured)).toBe(sure);
  });

  // Names as the receipt prints them against what the bank gives; the second table half has
  // umlauts as a letter and a combining mark, as some bank exports write them.
  it.each([
    ["Amazon EU S.à r.l.", "302-4471128 Amazon.de", "AMAZON PAYMENTS EUROPE S.C.A.", 1, true],
    ["Deutsche Telekom AG", "SEPA-Lastschrift Kd-Nr 4711", "Telekom Deutschland GmbH", 0.5, false],
    ["REWE Markt GmbH", "Kartenzahlung girocard REWE SAGT DANKE 4711", "", 0.5, false],
    [
      "Zalando SE",
      "PP.8841.PP . Zalando SE, Ihr Einkauf bei Zalando SE",
      "PayPal Europe S.a.r.l. et Cie S.C.A",
      1,
      true,
    ],
    ["Bäckerei Müller", "Kartenzahlung girocard BAECKEREI MUELLER", "", 1, true],
    ["Buchhandlung Schäfer", "Zettle_*Buchhandlung Schaefer", "PayPal (Europe)", 1, true],
    ["Müller", "SEPA-Lastschrift Mu\u0308ller GmbH", "", 1, true],
    ["Schäfer Getränke", "Kartenzahlung SCHA\u0308FER GETRA\u0308NKE", "", 1, true],
  ])("%s against %s %s", (supplier, bookingText, partner, similarity, sure) => {
    const measured = supplierSimilarity({ supplier }, { bookingText, partner });
    expect(measured).toBeCloseTo(similarity, 3);
    expect(isSupplierSure({ bookingText, partner }, { supplier }, measured)).toBe(sure);
  });

  it("reads the partner as part of the booking text", () => {
    expect(
      supplierSimilarity({ supplier: "Holzwerk" }, { bookingText: "Lastschrift", partner: "Holzwerk Danke" }),
    ).toBe(1);
  });

  it("needs five letters for a single shared word", () => {
    expect(isSupplierSure({ bookingText: "Lastschrift Holzwerk" }, { supplier: "Holzwerk" }, 0.5)).toBe(true);
    expect(isSupplierSure({ bookingText: "Lastschrift Ikea" }, { supplier: "Ikea" }, 0.5)).toBe(false);
    expect(isSupplierSure({ bookingText: "Lastschrift Ikea" }, { supplier: "Ikea" }, 0.78)).toBe(true);
  });
});

describe("score of a pair", () => {
  const baumarktBooking = booking({
    id: "b",
    amount: -119,
    bookingText: "KARTENZAHLUNG Baumarkt Nord",
    date: "2026-01-14",
  });
  const baumarkt = receipt({ id: "r", supplier: "Baumarkt Nord GmbH", grossAmount: 119, invoiceDate: "2026-01-12" });

  it("gives 100 for equal amount and very similar supplier", () => {
    expect(scoreReceiptMatch(baumarktBooking, baumarkt)).toEqual({
      transactionId: "b",
      receiptId: "r",
      score: 100,
      reasons: ["Betrag gleich", "Lieferant sehr ähnlich zum Buchungstext", "Datum in der Nähe"],
      warnings: [],
    });
  });

  it.each([
    // Exactly one euro apart in cents, though the float difference is 1.0000000000000002.
    [-2.14, 1.14, 40, "Betrag fast gleich"],
    [-119, 118.2, 40, "Betrag fast gleich"],
    [-119, 117.99, 0, "Abweichender Betrag"],
    [-0.3, 0.1 + 0.2, 60, "Betrag gleich"],
  ])("booking %d against %d gives %d amount points", (amount, compared, points, text) => {
    const candidate = scoreReceiptMatch({ ...baumarktBooking, amount }, baumarkt, compared);
    expect(candidate.score - 40).toBe(points);
    expect([...candidate.reasons, ...candidate.warnings]).toContain(text);
  });

  it.each([
    ["2026-01-14", "Datum in der Nähe"],
    ["2026-01-17", "Datum in der Nähe"],
    ["2026-01-24", "Datum plausibel"],
    ["2025-12-20", "Rechnungsdatum abweichend"],
    ["31.01.2026", "Rechnungsdatum abweichend"],
    ["2026-02-30", "Rechnungsdatum abweichend"],
    ["", "Rechnungsdatum abweichend"],
  ])("invoice date %s gives %s", (invoiceDate, reason) => {
    const candidate = scoreReceiptMatch(baumarktBooking, { ...baumarkt, invoiceDate });
    expect(candidate.reasons[2]).toBe(reason);
    expect(candidate.score).toBe(100);
  });

  it("counts days across the change to summer time as whole days", () => {
    expect(daysBetween("2026-03-28", "2026-03-30")).toBe(2);
  });

  it.each([
    ["Alpha Omega", "Lastschrift Alpha", 25.8, 40, []],
    ["Druckerei Lindner", "Lastschrift Druckhaus Linder", 25.8, 65, []],
    ["Zenit", "Lastschrift Druckhaus Linder", 25, 60, ["Lieferant nicht sicher"]],
    ["Zenit", "Lastschrift Druckhaus Linder", 30, 0, ["Abweichender Betrag", "Lieferant nicht sicher"]],
  ])("supplier %s against %s at %d scores %d", (supplier, bookingText, amount, score, warnings) => {
    const candidate = scoreReceiptMatch(
      booking({ id: "b", amount: -25, bookingText }),
      receipt({ id: "r", supplier, grossAmount: amount }),
    );
    expect(candidate.score).toBe(score);
    expect(candidate.warnings).toEqual(warnings);
  });
});

describe("best receipt for a booking", () => {
  const outgoing = booking({ id: "b", amount: -50, bookingText: "Lastschrift Holzwerk" });

  it("takes the highest kept score and the first of equals among open receipts of the month", () => {
    const receipts = [
      receipt({ id: "other-month", periodId: "2026-02", supplier: "Holzwerk", grossAmount: 50 }),
      receipt({ id: "paid", supplier: "Holzwerk", grossAmount: 50, bankTransactionId: "x" }),
      receipt({ id: "stranger-1", supplier: "Zenit", grossAmount: 50 }),
      receipt({ id: "stranger-2", supplier: "Zenit", grossAmount: 50 }),
      receipt({
        id: "private-half-open",
        status: "not_deductible",
        supplier: "Holzwerk",
        grossAmount: 100,
        bankAllocations: [{ id: "a", bankTransactionId: "y", amount: 50, createdAt: "2026-01-01T00:00:00.000Z" }],
      }),
    ];
    expect(bestReceiptForTransaction(outgoing, receipts)?.receiptId).toBe("private-half-open");
    expect(bestReceiptForTransaction(outgoing, receipts.slice(0, 4))?.receiptId).toBe("stranger-1");
    expect(
      bestReceiptForTransaction(outgoing, [receipt({ id: "far", supplier: "Holzwerk", grossAmount: 60 })]),
    ).toBeUndefined();
  });
});

describe("automatic assignment candidates", () => {
  it("drops the supplier warning for a unique equal amount", () => {
    const [candidate] = autoAssignCandidates(
      [booking({ id: "b", amount: -77.7, bookingText: "KARTENZAHLUNG" })],
      [receipt({ id: "r", supplier: "Zenit", grossAmount: 77.7 })],
    );
    expect(candidate).toMatchObject({
      score: 60,
      warnings: [],
      amountDelta: 0,
      autoAssignable: true,
      reasons: ["Betrag gleich", "Datum in der Nähe", "Einziger gleicher Betrag im Monat"],
    });
  });

  it("needs a sure supplier when the amount occurs twice", () => {
    const candidates = autoAssignCandidates(
      [booking({ id: "b", amount: -50, bookingText: "Lastschrift Holzwerk" })],
      [
        receipt({ id: "r-stranger", supplier: "Zenit", grossAmount: 50 }),
        receipt({ id: "r-holz", supplier: "Holzwerk", grossAmount: 50 }),
      ],
    );
    expect(candidates.map((c) => [c.receiptId, c.score, c.autoAssignable])).toEqual([
      ["r-holz", 100, true],
      ["r-stranger", 60, false],
    ]);
    expect(candidates[1].warnings).toEqual(["Lieferant nicht sicher"]);
  });

  it("assigns a nearly equal amount only with a sure supplier", () => {
    const candidates = autoAssignCandidates(
      [
        booking({ id: "b-sure", amount: -26, bookingText: "Lastschrift Alpha Nordwest" }),
        booking({ id: "b-unsure", amount: -40.8, bookingText: "Lastschrift Druckhaus Linder" }),
      ],
      [
        receipt({ id: "r-sure", supplier: "Alpha Nordwest Technik", grossAmount: 25.2 }),
        receipt({ id: "r-unsure", supplier: "Druckerei Lindner", grossAmount: 40 }),
      ],
    );
    const byPair = Object.fromEntries(candidates.map((c) => [`${c.transactionId}/${c.receiptId}`, c]));
    expect(byPair["b-sure/r-sure"]).toMatchObject({ score: 65, amountDelta: 0.8, autoAssignable: true });
    expect(byPair["b-sure/r-sure"].reasons.at(-1)).toBe("Fast gleicher Betrag mit sicherem Lieferanten");
    expect(byPair["b-unsure/r-unsure"]).toMatchObject({ score: 65, amountDelta: 0.8, autoAssignable: false });
  });

  it("leaves out settled, private, incoming and ignored records and sorts by score, then difference", () => {
    const receipts = [
      receipt({ id: "r-private", status: "not_deductible", supplier: "Holzwerk", grossAmount: 50 }),
      receipt({ id: "r-paid", supplier: "Holzwerk", grossAmount: 50, bankTransactionId: "x" }),
      receipt({ id: "r-near", supplier: "Holzwerk", grossAmount: 50.5 }),
      receipt({ id: "r-nearer", supplier: "Holzwerk", grossAmount: 49.9 }),
      receipt({ id: "r-equal", supplier: "Holzwerk", grossAmount: 50 }),
    ];
    const bookings = [
      booking({ id: "b-in", amount: 50, bookingText: "Holzwerk" }),
      booking({ id: "b-ignored", amount: -50, status: "ignored", bookingText: "Holzwerk" }),
      booking({ id: "b", amount: -50, bookingText: "Holzwerk" }),
    ];
    expect(
      autoAssignCandidates(bookings, receipts).map((c) => [c.transactionId, c.receiptId, c.score, c.amountDelta]),
    ).toEqual([
      ["b", "r-equal", 100, 0],
      ["b", "r-nearer", 80, 0.1],
      ["b", "r-near", 80, 0.5],
    ]);
  });

  it("compares a booking with the open amount of a partly paid receipt", () => {
    const partly = receipt({
      id: "r",
      supplier: "Holzwerk",
      grossAmount: 100,
      bankAllocations: [{ id: "a", bankTransactionId: "first", amount: 60, createdAt: "2026-01-01T00:00:00.000Z" }],
    });
    const [candidate] = autoAssignCandidates([booking({ id: "b", amount: -40, bookingText: "Holzwerk" })], [partly]);
    expect(candidate).toMatchObject({ score: 100, amountDelta: 0, autoAssignable: true });
  });
});

describe("amount lookups give the same results as comparing every pair", () => {
  const { bookings, receipts } = monthData("2026-01", 300, 7);
  receipts[3] = { ...receipts[3], status: "not_deductible" };
  bookings[5] = { ...bookings[5], status: "ignored" };

  /** Every pair, scored plainly. */
  function everyPair() {
    const open = receipts.filter((r) => openReceiptAmount(r) > 0 && r.status !== "not_deductible");
    const outgoing = bookings.filter((b) => b.amount < 0 && b.status !== "ignored");
    const count = (keys: string[]) =>
      keys.reduce((map, key) => map.set(key, (map.get(key) ?? 0) + 1), new Map<string, number>());
    const bookingKeys = count(outgoing.map((b) => amountKey(b.periodId, b.amount)));
    const receiptKeys = count(open.map((r) => amountKey(r.periodId, openReceiptAmount(r))));
    const all = [];
    for (const b of outgoing) {
      for (const r of open) {
        const amount = openReceiptAmount(r);
        const candidate = scoreReceiptMatch(b, r, amount);
        const delta = Math.round(Math.abs(Math.abs(b.amount) - amount) * 100) / 100;
        const key = amountKey(b.periodId, b.amount);
        const unique = delta === 0 && bookingKeys.get(key) === 1 && receiptKeys.get(key) === 1;
        const sure = isSupplierSure(b, r, supplierSimilarity(r, b));
        const near = delta <= 1 && sure;
        const warnings = candidate.warnings.filter((t) => !(unique && t === "Lieferant nicht sicher"));
        const reasons = [...candidate.reasons];
        if (unique && !sure) reasons.push("Einziger gleicher Betrag im Monat");
        if (near && delta > 0) reasons.push("Fast gleicher Betrag mit sicherem Lieferanten");
        const autoAssignable = ((delta === 0 && (sure || unique)) || near) && warnings.length === 0;
        all.push({ ...candidate, reasons, warnings, amountDelta: delta, autoAssignable });
      }
    }
    return all.filter((c) => c.score >= 55).sort((a, b) => b.score - a.score || a.amountDelta - b.amountDelta);
  }

  it("for the automatic assignment", () => {
    const candidates = autoAssignCandidates(bookings, receipts);
    expect(candidates.length).toBeGreaterThan(200);
    expect(candidates).toEqual(everyPair());
    // The plain reference scores 90,000 pairs: slow on a busy two-core machine.
  }, 120000);

  it("for the best receipt of every booking", () => {
    const proposals = bestReceiptsByTransaction(bookings, receipts);
    for (const b of bookings) expect(proposals.get(b.id)).toEqual(bestReceiptForTransaction(b, receipts));
    expect(proposals.size).toBeGreaterThan(200);
  });
});

describe("amount keys", () => {
  it.each([
    ["2026-01", -12.5, "2026-01:12.50"],
    ["2026-01", 0.1 + 0.2, "2026-01:0.30"],
    ["b-2026-02", -1234.567, "b-2026-02:1234.57"],
    ["2026-01", -0, "2026-01:0.00"],
  ])("%s %d -> %s", (periodId, amount, key) => {
    expect(amountKey(periodId, amount)).toBe(key);
  });
});
