import { describe, expect, it } from "vitest";
import { amountCents, fileNameKey, findDuplicateReceipt, invoiceNumberKey, supplierKey } from "./duplicates";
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
