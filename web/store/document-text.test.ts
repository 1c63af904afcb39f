import fc from "fast-check";
import { afterEach, describe, expect, it, vi } from "vitest";
import {
  documentText,
  forgetDocumentTexts,
  latin1Text,
  prepareDocumentText,
  prepareDocumentTexts,
  prepareRecordTexts,
  rememberedTextLength,
} from "./document-text";

afterEach(() => forgetDocumentTexts());

/** What a write stores: JSON.stringify's text with the characters beyond U+00FF escaped. */
const written = (value: unknown) => latin1Text(JSON.stringify(value));

/** Texts with umlauts, euro signs, dashes, emoji and lone surrogates among plain letters. */
const text = fc.string({
  unit: fc.oneof(
    fc.constantFrom("a", " ", "ü", "ÿ", "€", "–", "„", "Ā", "\u2028", "😀", "\\", '"'),
    fc.integer({ min: 0, max: 0xffff }).map((code) => String.fromCharCode(code)),
  ),
  maxLength: 8,
});
const record = fc.record({
  id: fc.string(),
  amount: fc.double(),
  note: fc.option(text, { nil: undefined }),
  tags: fc.array(text, { maxLength: 3 }),
});
const member = fc.oneof(
  fc.array(fc.oneof(record, fc.constant(undefined), fc.constant(null), fc.integer()), { maxLength: 6 }),
  record,
  text,
  fc.double(),
  fc.constant(null),
  fc.constant(undefined),
);
const documentArbitrary = fc.dictionary(fc.oneof(fc.string({ maxLength: 6 }), text), member, { maxKeys: 6 });
// A list long enough for its text to be remembered.
const longList = (tag: string) =>
  Array.from({ length: Math.ceil(rememberedTextLength / 40) + 1 }, (_, index) => ({
    id: `${tag}-${index}`,
    note: "Müller & Söhne €",
  }));

// Long lists stringified in every run: minutes on a busy two-core machine.
const slowPropertyMs = 120000;

describe("latin1Text", () => {
  it.each([
    ["no character beyond U+00FF", '{"a":"Müller ÿ"}', '{"a":"Müller ÿ"}'],
    ["euro sign and dash", '{"a":"12 € – netto"}', '{"a":"12 \\u20ac \\u2013 netto"}'],
    ["first and last two-byte characters", '["\u0100\uffff"]', '["\\u0100\\uffff"]'],
    ["a key", '{"Größe€":1}', '{"Größe\\u20ac":1}'],
    ["an emoji's halves", '["😀"]', '["\\ud83d\\ude00"]'],
  ])("writes %s as JSON that reads the same", (_, json, expected) => {
    const made = latin1Text(json);
    expect(made).toBe(expected);
    expect(JSON.parse(made)).toEqual(JSON.parse(json));
  });

  it("reads back every text as JSON.stringify wrote it, longer than one run of codes", () => {
    fc.assert(
      fc.property(fc.array(text, { maxLength: 900 }), (texts) => {
        const made = latin1Text(JSON.stringify(texts));
        expect(made).not.toMatch(/[^\u0000-\u00ff]/);
        expect(JSON.parse(made)).toEqual(texts);
      }),
      { numRuns: 60 },
    );
  });
});

describe("documentText", () => {
  it(
    "is the JSON text of each document written in turn, long lists shared, kept or replaced",
    () => {
      const sales = longList("s");
      const receipts = longList("r");
      fc.assert(
        fc.property(
          fc.array(fc.tuple(documentArbitrary, fc.boolean(), fc.boolean(), fc.array(record, { maxLength: 2 })), {
            minLength: 1,
            maxLength: 4,
          }),
          (steps) => {
            let current: Record<string, unknown> = { sales, receipts };
            for (const [extra, keepSales, dropReceipts, added] of steps) {
              // A new document, as a change makes it: some members new, the untouched lists kept.
              const next: Record<string, unknown> = { ...extra, ...current };
              if (!keepSales) next.sales = [...added, ...(current.sales as unknown[])];
              if (dropReceipts) delete next.receipts;
              else next.receipts = current.receipts ?? receipts;
              const made = documentText(next);
              expect(made).toBe(written(next));
              // The same values as the plain JSON text, in characters of one byte each.
              expect(JSON.parse(made)).toEqual(JSON.parse(JSON.stringify(next)));
              expect(made).not.toMatch(/[^\u0000-\u00ff]/);
              current = next;
            }
          },
        ),
        { numRuns: 120 },
      );
    },
    slowPropertyMs,
  );

  it(
    "is the JSON text of a long list grown at its start or end, changed within or taken from another name",
    () => {
      const grown = fc.array(
        fc.tuple(
          fc.constantFrom("start", "end", "within", "swap"),
          fc.array(fc.oneof(record, fc.constant(null), fc.constant(undefined), fc.date()), {
            minLength: 1,
            maxLength: 3,
          }),
          // Texts made ahead: of none, of the added records, or of every other one.
          fc.constantFrom("none", "all", "some"),
        ),
        { minLength: 1, maxLength: 6 },
      );
      fc.assert(
        fc.property(grown, (steps) => {
          forgetDocumentTexts();
          let current: { receipts: unknown[]; bookings: unknown[] } = {
            receipts: longList("r"),
            bookings: longList("b"),
          };
          documentText(current);
          for (const [how, added, ahead] of steps) {
            if (ahead !== "none") prepareRecordTexts(added.filter((_, index) => ahead === "all" || index % 2 === 1));
            const receipts = current.receipts;
            const next =
              how === "start"
                ? { ...current, receipts: [...added, ...receipts] }
                : how === "end"
                  ? { ...current, receipts: [...receipts, ...added] }
                  : how === "within"
                    ? { ...current, receipts: [...receipts.slice(0, 3), ...added, ...receipts.slice(3)] }
                    : { receipts: [...added, ...current.bookings], bookings: receipts };
            expect(documentText(next)).toBe(written(next));
            current = next;
          }
        }),
        { numRuns: 100 },
      );
    },
    slowPropertyMs,
  );

  it("lets the text of a list replaced under its name go, and keeps the one of another document", () => {
    const receipts = longList("r");
    const invoices = longList("i");
    documentText({ receipts }, "konto");
    documentText({ receipts: invoices }, "rechnungen");
    documentText({ receipts: [{ id: "neu" }, ...receipts] }, "konto");
    const stringify = vi.spyOn(JSON, "stringify");
    try {
      // An earlier document still held somewhere is written anew, not from a text kept for it.
      documentText({ receipts }, "konto");
      documentText({ receipts: invoices }, "rechnungen");
      const lists = stringify.mock.calls.map(([value]) => value);
      expect(lists).toContain(receipts);
      expect(lists).not.toContain(invoices);
    } finally {
      stringify.mockRestore();
    }
    expect(documentText({ receipts }, "konto")).toBe(written({ receipts }));
    // A list no longer long, or gone, lets its text go as well.
    documentText({ receipts: [] }, "rechnungen");
    const again = vi.spyOn(JSON, "stringify");
    try {
      documentText({ receipts: invoices }, "rechnungen");
      expect(again.mock.calls.map(([value]) => value)).toContain(invoices);
    } finally {
      again.mockRestore();
    }
  });

  it("writes members with toJSON and values JSON leaves out as JSON.stringify does", () => {
    const sparse: unknown[] = [{ id: "a" }];
    sparse[2] = { id: "c" };
    const cases: unknown[] = [
      { at: new Date(Date.UTC(2026, 0, 2)), list: longList("x") },
      { list: [...longList("y"), new Date(Date.UTC(2026, 0, 3))] },
      { list: sparse, long: longList("z"), skipped: () => 1, symbol: Symbol("s"), gone: undefined },
      { own: { toJSON: (key: string) => `key ${key}` } },
      [{ id: "list at the top" }],
      "text",
      null,
    ];
    for (const value of cases) {
      expect(documentText(value)).toBe(written(value));
      expect(documentText(value)).toBe(written(value));
    }
  });
});

describe("prepareRecordTexts", () => {
  it("is taken by the write that adds the records, and a record changed since is written as it is now", () => {
    const bookings = longList("b");
    documentText({ bookings });
    const added = [
      { id: "n1", amount: 1 },
      { id: "n2", amount: 2 },
    ];
    prepareRecordTexts(added);
    // A copy made after its text: a different record, stringified anew.
    const changed = { ...added[1], amount: 3 };
    const next = { bookings: [added[0], changed, ...bookings] };
    expect(documentText(next)).toBe(written(next));
    // The texts went with that write: the next one stringifies again and still agrees.
    const again = { bookings: [...next.bookings, added[1]] };
    expect(documentText(again)).toBe(written(again));
  });
});

describe("prepareRecordTexts in slices", () => {
  it(
    "is the JSON text of a list grown by records made ahead in slices, whatever was replaced, moved or left out since",
    () => {
      // Mostly plain records, now and then one JSON writes otherwise.
      const slot = fc.oneof(
        { arbitrary: record, weight: 12 },
        { arbitrary: fc.constantFrom(null, undefined), weight: 1 },
        { arbitrary: fc.date(), weight: 1 },
      );
      fc.assert(
        fc.property(
          fc.array(slot, { minLength: 2, maxLength: 14 }),
          fc.array(fc.integer({ min: 1, max: 5 }), { minLength: 1, maxLength: 6 }),
          // Edits made after the texts: none now and then, mostly one or more.
          fc.array(fc.tuple(fc.constantFrom("replace", "drop", "swap"), fc.nat()), { maxLength: 3 }),
          fc.boolean(),
          (added, slices, edits, atStart) => {
            forgetDocumentTexts();
            const bookings = longList("b");
            documentText({ bookings });
            // Texts made a slice at a time, as a job does it, before the write.
            for (let from = 0, n = 0; from < added.length; from += slices[n % slices.length], n += 1) {
              prepareRecordTexts(added.slice(from, from + slices[n % slices.length]));
            }
            const kept: unknown[] = [...added];
            for (const [edit, at] of edits) {
              const place = at % kept.length;
              if (edit === "replace") kept[place] = { id: `neu-${place}`, amount: place };
              else if (edit === "drop" && kept.length > 1) kept.splice(place, 1);
              else if (edit === "swap" && kept.length > 1) {
                const other = (place + 1) % kept.length;
                [kept[place], kept[other]] = [kept[other], kept[place]];
              }
            }
            const next = { bookings: atStart ? [...kept, ...bookings] : [...bookings, ...kept] };
            expect(documentText(next)).toBe(written(next));
          },
        ),
        { numRuns: 150 },
      );
    },
    slowPropertyMs,
  );
});

describe("prepareDocumentText", () => {
  const noWait = () => Promise.resolve();

  it("is taken by the write of that document only, and a member replaced since is written as it is now", async () => {
    const bookings = longList("b");
    documentText({ bookings, name: "alt" });
    const document: Record<string, unknown> = { bookings: [{ id: "neu" }, ...bookings], name: "Café" };
    await prepareDocumentText(document, noWait);
    // Another document written first: its own text, and the one made ahead is let go.
    const other = { bookings, name: "anders" };
    expect(documentText(other)).toBe(written(other));
    expect(documentText(document)).toBe(written(document));

    await prepareDocumentText(document, noWait);
    document.name = "Geändert";
    expect(documentText(document)).toBe(written(document));

    // Replaced between its pieces and their join.
    const later: Record<string, unknown> = { bookings, name: "vorher" };
    await prepareDocumentText(later, async () => {
      later.name = "nachher";
    });
    expect(documentText(later)).toBe(written(later));
  });

  it("makes the JSON text of documents of any shape", async () => {
    await fc.assert(
      fc.asyncProperty(documentArbitrary, fc.boolean(), async (document, grown) => {
        forgetDocumentTexts();
        const bookings = longList("b");
        documentText({ bookings });
        const next = grown ? { ...document, bookings: [{ id: "neu" }, ...bookings] } : document;
        await prepareDocumentText(next, noWait);
        expect(documentText(next)).toBe(written(next));
      }),
      { numRuns: 60 },
    );
  });
});

describe("prepareDocumentTexts", () => {
  const noWait = () => Promise.resolve();

  it(
    "gives the lists of a document just read their JSON texts, also when they grow after",
    async () => {
      // A record whose text depends on its place in the list, as toJSON is asked with it.
      const placed = fc.constant({ toJSON: (key: string) => `Platz ${key}` });
      const listRecord = fc.oneof(record, fc.constant(null), fc.constant(undefined), fc.date(), fc.integer(), placed);
      await fc.assert(
        fc.asyncProperty(
          fc.array(listRecord, { maxLength: 4 }),
          fc.integer({ min: 0, max: 1200 }),
          fc.array(record, { maxLength: 3 }),
          fc.boolean(),
          async (odd, at, added, hole) => {
            forgetDocumentTexts();
            const bookings: unknown[] = longList("b");
            bookings.splice(Math.min(at, bookings.length), 0, ...odd);
            if (hole) delete bookings[at % bookings.length];
            const read = { bookings, receipts: longList("r"), short: [{ id: "s" }], name: "Café" };
            await prepareDocumentTexts(read, noWait);
            expect(documentText(read)).toBe(written(read));
            forgetDocumentTexts();
            await prepareDocumentTexts(read, noWait);
            const grown = { ...read, bookings: [...added, ...bookings], receipts: [...read.receipts, ...added] };
            expect(documentText(grown)).toBe(written(grown));
          },
        ),
        { numRuns: 40 },
      );
    },
    slowPropertyMs,
  );

  it("stops where a slice is refused and leaves the rest to the write", async () => {
    const read = { bookings: longList("b"), receipts: longList("r") };
    let slices = 0;
    await expect(
      prepareDocumentTexts(read, async () => {
        slices += 1;
        if (slices > 1) throw new Error("stop");
      }),
    ).rejects.toThrow("stop");
    const next = { ...read, receipts: [{ id: "neu" }, ...read.receipts] };
    expect(documentText(next)).toBe(written(next));
  });
});
