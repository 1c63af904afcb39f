import fc from "fast-check";
import { describe, expect, it } from "vitest";
import {
  amountCents,
  duplicateCandidates,
  fileNameKey,
  findDuplicateReceipt,
  findReceiptOfOtherMonth,
  invoiceNumberKey,
  supplierKey,
} from "./duplicates";
import type { Receipt } from "./records";
import { receipt } from "./test-fixtures";

describe("comparison keys", () => {
  it.each([
    ["Müller GmbH", "muller"],
    ["MÜLLER", "muller"],
    ["Müller e.K.", "muller"],
    ["Bäckerei Groß GmbH & Co. KG", "backereigross"],
    ["Agrarhandel Kogler", "agrarhandelkogler"],
    ["Stiftung Lesen", "lesen"],
    ["Nicht ausgelesen", undefined],
    ["  NICHT   AUSGELESEN ", undefined],
    ["Seite 2 von 3", undefined],
    ["AB12-34", undefined],
    ["", undefined],
  ])("supplier %j -> %j", (supplier, key) => {
    expect(supplierKey(supplier)).toBe(key);
  });

  it.each([
    ["RE-2026-7", "re20267"],
    ["re 2026 7", "re20267"],
    ["RE-00123", "re00123"],
    ["000123", "123"],
    ["0000", ""],
    ["0001234", "1234"],
    ["12", ""],
    ["Nr", ""],
    ["Rechnung", ""],
    ["Nr.", ""],
    [undefined, ""],
  ])("invoice number %j -> %j", (number, key) => {
    expect(invoiceNumberKey(number)).toBe(key);
  });

  it("keeps dots of file names and reads cents without epsilon", () => {
    expect(fileNameKey("Rechnung Jänner (1).PDF")).toBe("rechnungjanner1.pdf");
    expect([amountCents(1.005), amountCents(-2.125), amountCents(119), amountCents(Number.NaN)]).toEqual([
      100,
      -212,
      11900,
      Number.NaN,
    ]);
    expect(amountCents(Number.NaN) === amountCents(Number.NaN)).toBe(false);
  });
});

describe("findDuplicateReceipt", () => {
  const stored = (fields: Partial<Receipt> & Pick<Receipt, "id">) =>
    receipt({
      supplier: "Müller GmbH",
      invoiceDate: "2026-01-10",
      grossAmount: 119,
      netAmount: 100,
      vatAmount: 19,
      ...fields,
    });
  const incoming = (fields: Partial<Receipt> = {}) =>
    receipt({
      id: "new",
      supplier: "MÜLLER",
      invoiceDate: "2026-01-10",
      grossAmount: 119,
      netAmount: 100,
      vatAmount: 19,
      ...fields,
    });

  it.each<[string, Partial<Receipt>, Partial<Receipt>, string | undefined]>([
    [
      "same file in another month",
      { fileName: "a.pdf", attachmentFingerprint: "fp-1", periodId: "2025-12" },
      { attachmentFingerprint: "fp-1", grossAmount: 0 },
      "file",
    ],
    [
      "no fingerprints, other month",
      { periodId: "2025-12", invoiceNumber: "RE-2026-7" },
      { invoiceNumber: "re 2026 7" },
      undefined,
    ],
    ["same invoice number", { invoiceNumber: "RE-2026-7" }, { invoiceNumber: "re 2026 7" }, "invoice-number"],
    [
      "numbers differ by leading zeros with letters",
      { invoiceNumber: "RE-00123" },
      { invoiceNumber: "RE-123" },
      undefined,
    ],
    ["numbers of digits only", { invoiceNumber: "000123" }, { invoiceNumber: "123" }, "invoice-number"],
    [
      "different date",
      { invoiceNumber: "RE-1001" },
      { invoiceNumber: "RE-1001", invoiceDate: "2026-01-11" },
      undefined,
    ],
    ["different gross", { invoiceNumber: "RE-1001" }, { invoiceNumber: "RE-1001", grossAmount: 119.01 }, undefined],
    ["strict fields without numbers", { fileName: "Beleg.pdf" }, { fileName: "beleg.pdf" }, "strict-fields"],
    [
      "strict fields with one number",
      { fileName: "Beleg.pdf", invoiceNumber: "RE-1001" },
      { fileName: "beleg.pdf" },
      "strict-fields",
    ],
    [
      "strict fields, rate as text",
      { fileName: "b.pdf", vatRate: 19 },
      { fileName: "b.pdf", vatRate: "19" as unknown as number },
      "strict-fields",
    ],
    [
      "strict fields, different rate",
      { fileName: "b.pdf", vatRate: 19 },
      { fileName: "b.pdf", vatRate: "mixed" },
      undefined,
    ],
    ["strict fields, different file", { fileName: "a.pdf" }, { fileName: "b.pdf" }, undefined],
    ["strict fields, different net", { fileName: "b.pdf" }, { fileName: "b.pdf", netAmount: 100.01 }, undefined],
    ["strict fields, no file names", {}, {}, undefined],
    [
      "gross 0",
      { fileName: "b.pdf", grossAmount: 0, netAmount: 0, vatAmount: 0 },
      { fileName: "b.pdf", grossAmount: 0, netAmount: 0, vatAmount: 0 },
      undefined,
    ],
    [
      "unread supplier",
      { fileName: "b.pdf", supplier: "Nicht ausgelesen" },
      { fileName: "b.pdf", supplier: "Nicht ausgelesen" },
      undefined,
    ],
    ["no dates", { fileName: "b.pdf", invoiceDate: "" }, { fileName: "b.pdf", invoiceDate: "" }, undefined],
    // A supplier's credit note is stored negative: read twice, it would lower the input VAT twice.
    [
      "credit note by its number",
      { invoiceNumber: "GS-2026-12", grossAmount: -119, netAmount: -100, vatAmount: -19 },
      { invoiceNumber: "gs 2026 12", grossAmount: -119, netAmount: -100, vatAmount: -19 },
      "invoice-number",
    ],
    [
      "credit note by its fields",
      { fileName: "gs.xml", grossAmount: -119, netAmount: -100, vatAmount: -19 },
      { fileName: "gs.xml", grossAmount: -119, netAmount: -100, vatAmount: -19 },
      "strict-fields",
    ],
    [
      "credit note against the invoice it corrects",
      { invoiceNumber: "RE-1", grossAmount: 119 },
      { invoiceNumber: "RE-1", grossAmount: -119, netAmount: -100, vatAmount: -19 },
      undefined,
    ],
  ])("%s", (_name, storedFields, incomingFields, matchedBy) => {
    const finding = findDuplicateReceipt(incoming(incomingFields), [
      receipt({ id: "unrelated", grossAmount: 5 }),
      stored({ id: "old", ...storedFields }),
    ]);
    expect(finding?.matchedBy).toBe(matchedBy);
    if (finding) expect(finding.receipt.id).toBe("old");
  });

  it("gives the German reasons", () => {
    const file = findDuplicateReceipt(incoming({ attachmentFingerprint: "fp" }), [
      stored({ id: "old", attachmentFingerprint: "fp" }),
    ]);
    expect(file?.reason).toBe("identische Originaldatei");
    const number = findDuplicateReceipt(incoming({ invoiceNumber: "RE-1" + "001" }), [
      stored({ id: "old", invoiceNumber: "RE-1001" }),
    ]);
    expect(number?.reason).toBe(
      "gleiche Rechnungsnummer, gleicher Lieferant, gleiches Datum und gleicher Bruttobetrag",
    );
    const strict = findDuplicateReceipt(incoming({ fileName: "x.pdf" }), [stored({ id: "old", fileName: "x.pdf" })]);
    expect(strict?.reason).toBe("gleicher Lieferant, gleiches Datum, gleicher Dateiname und identische Beträge");
  });

  it("leaves out the receipt itself and the ignored one, and compares in the given month", () => {
    const old = stored({ id: "old", invoiceNumber: "RE-1001", periodId: "2026-02" });
    const self = stored({ id: "new", invoiceNumber: "RE-1001" });
    const draft = incoming({ invoiceNumber: "RE-1001" });
    expect(findDuplicateReceipt(draft, [self, old])).toBeUndefined();
    expect(findDuplicateReceipt(draft, [self, old], { periodId: "2026-02" })?.receipt.id).toBe("old");
    expect(findDuplicateReceipt(draft, [old], { periodId: "2026-02", ignoreReceiptId: "old" })).toBeUndefined();
    const sameFile = stored({ id: "edited", attachmentFingerprint: "fp" });
    expect(
      findDuplicateReceipt(incoming({ id: "x", attachmentFingerprint: "fp" }), [sameFile], {
        ignoreReceiptId: "edited",
      }),
    ).toBeUndefined();
  });

  it("returns the first finding in list order", () => {
    const finding = findDuplicateReceipt(incoming({ invoiceNumber: "RE-1001" }), [
      stored({ id: "first", invoiceNumber: "RE-1001" }),
      stored({ id: "second", invoiceNumber: "RE-1001" }),
    ]);
    expect(finding?.receipt.id).toBe("first");
  });
});

describe("the same purchase read twice", () => {
  // A receipt as a shop prints it, read once from its PDF and once from a photo of the print.
  const shops = ["Bäckerei Groß GmbH", "REWE Markt GmbH", "Müller GmbH & Co. KG", "Baumarkt Nord e.K.", "Café Sonne"];
  const spelled = (name: string, form: number) =>
    [name, name.toUpperCase(), name.toLowerCase(), `  ${name.replace(/ /g, "  ")} `, name.normalize("NFD")][form % 5];
  const numberSpelled = (parts: readonly string[], form: number) =>
    [parts.join("-"), parts.join(" "), parts.join("/"), parts.join("").toLowerCase(), ` ${parts.join(".")} `][form % 5];
  const purchase = fc.record({
    shop: fc.nat({ max: shops.length - 1 }),
    day: fc.integer({ min: 1, max: 28 }),
    cents: fc.integer({ min: 1, max: 500_000 }),
    rate: fc.constantFrom(19, 7, 0),
    number: fc.option(
      fc.tuple(
        fc.constantFrom("RE", "R", "Beleg"),
        fc.integer({ min: 2020, max: 2026 }),
        fc.integer({ min: 1, max: 9999 }),
      ),
      { nil: undefined },
    ),
  });
  const reading = fc.record({ supplier: fc.nat(), number: fc.nat(), file: fc.nat() });
  const fileNames = ["Rechnung.pdf", "IMG_4711.JPG", "Scan 2026-03-14.pdf", "beleg (1).png"];

  type Purchase = { shop: number; day: number; cents: number; rate: number; number?: [string, number, number] };
  const receiptOf = (id: string, p: Purchase, r: { supplier: number; number: number; file: number }) => {
    const gross = p.cents / 100;
    const net = Math.round((p.cents * 100) / (100 + p.rate)) / 100;
    const parts = p.number ? [p.number[0], String(p.number[1]), String(p.number[2]).padStart(4, "0")] : undefined;
    return receipt({
      id,
      periodId: "2026-03",
      supplier: spelled(shops[p.shop], r.supplier),
      invoiceDate: `2026-03-${String(p.day).padStart(2, "0")}`,
      grossAmount: gross,
      netAmount: net,
      vatAmount: Math.round((gross - net) * 100) / 100,
      vatRate: p.rate,
      fileName: fileNames[r.file % fileNames.length],
      ...(parts ? { invoiceNumber: numberSpelled(parts, r.number) } : {}),
    });
  };

  it("finds it by its number under any file name and spelling, and never calls another amount one", () => {
    fc.assert(
      fc.property(purchase, reading, reading, fc.integer({ min: 1, max: 5000 }), (p, first, second, shift) => {
        const stored = receiptOf("stored", p, first);
        const again = receiptOf("again", p, second);
        const finding = findDuplicateReceipt(again, [stored]);
        if (p.number) expect(finding?.matchedBy).toBe("invoice-number");
        const other = receiptOf("other", { ...p, cents: p.cents + shift }, second);
        expect(findDuplicateReceipt(other, [stored])).toBeUndefined();
      }),
      { numRuns: 500 },
    );
  });
});

describe("findReceiptOfOtherMonth", () => {
  const months = { months: { sameBusiness: () => true, monthText: (periodId: string) => periodId } };
  const invoice = (fields: Partial<Receipt> & Pick<Receipt, "id">) =>
    receipt({ supplier: "Müller GmbH", invoiceNumber: "RE-2026-7", grossAmount: 119, periodId: "2026-01", ...fields });

  it.each<[string, Partial<Receipt>, boolean]>([
    ["the same invoice of another month", { supplier: "MÜLLER", invoiceNumber: "re 2026 7" }, true],
    ["the same month", { periodId: "2026-01" }, false],
    ["another supplier", { supplier: "Café Sonne" }, false],
    ["another number", { invoiceNumber: "RE-2026-8" }, false],
    ["suppliers not read on either", { supplier: "Nicht ausgelesen" }, false],
  ])("%s", (_name, fields, found) => {
    const stored = invoice({ id: "stored", ...(fields.supplier === "Nicht ausgelesen" ? fields : {}) });
    const incoming = invoice({ id: "new", periodId: "2026-02", ...fields });
    expect(findReceiptOfOtherMonth(incoming, [stored], months)?.receipt).toBe(found ? stored : undefined);
  });
});

describe("the candidates of a large list", () => {
  // Few values per field, so generated receipts share files, amounts, numbers and months often.
  const generated = fc.record({
    id: fc.constantFrom("a", "b", "c", "d", "e", "f"),
    periodId: fc.constantFrom("2026-01", "2026-02"),
    supplier: fc.constantFrom("Müller GmbH", "MÜLLER", "Café Sonne"),
    invoiceNumber: fc.constantFrom(undefined, "RE-1", "re 1", "RE-2"),
    invoiceDate: fc.constantFrom("2026-01-10", "2026-01-11"),
    grossAmount: fc.constantFrom(119, 119.004, 11.9, -119, 0, Number.NaN),
    netAmount: fc.constantFrom(100, 10),
    vatAmount: fc.constantFrom(19, 1.9),
    fileName: fc.constantFrom("beleg.pdf", "Beleg.PDF", "scan.png"),
    attachmentFingerprint: fc.constantFrom(undefined, "fp1", "fp2"),
  });
  const asReceipt = (fields: Partial<Receipt> & Pick<Receipt, "id">) => receipt(fields);

  it("give the findings of the whole list", () => {
    fc.assert(
      fc.property(fc.array(generated, { maxLength: 30 }), generated, (list, probe) => {
        const stored = list.map((fields, at) => asReceipt({ ...fields, id: `${fields.id}${at % 4}` }));
        const incoming = asReceipt(probe);
        const candidates = duplicateCandidates(stored).of(incoming);
        expect(findDuplicateReceipt(incoming, candidates)).toEqual(findDuplicateReceipt(incoming, stored));
        const months = { months: { sameBusiness: () => true, monthText: (periodId: string) => periodId } };
        expect(findReceiptOfOtherMonth(incoming, candidates, months)).toEqual(
          findReceiptOfOtherMonth(incoming, stored, months),
        );
      }),
      { numRuns: 500 },
    );
  });
});
