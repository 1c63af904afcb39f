import fc from "fast-check";
import { describe, expect, it } from "vitest";
import type { BankTransaction } from "../../accounting/records";
import type { BankFilters } from "../shared/views";
import { bankList, selectBankRows, type BankRowInfo, type BankSelection } from "./bank-list-model";
import { searchService, type SearchReply, type SearchRequest } from "./bank-search-service";
import { createBankSearchThread, type SearchWorker } from "./bank-search-thread";

// The search thread against a worker running the search service in this process: messages are
// cloned and delivered in tasks of their own, as a worker's are.

interface FakeWorker extends SearchWorker {
  received: SearchRequest[];
  /** Delivers the messages posted so far, and their answers. */
  settle(): Promise<void>;
}

function fakeWorker(): FakeWorker {
  const inbox: SearchRequest[] = [];
  const outbox: SearchReply[] = [];
  const receive = searchService((message) => outbox.push(structuredClone(message)));
  const worker: FakeWorker = {
    received: [],
    postMessage(message) {
      worker.received.push(message);
      inbox.push(structuredClone(message));
    },
    terminate() {
      inbox.length = 0;
    },
    onmessage: null,
    onerror: null,
    onmessageerror: null,
    async settle() {
      while (inbox.length || outbox.length) {
        await new Promise((resolve) => setTimeout(resolve, 0));
        while (inbox.length) receive(inbox.shift() as SearchRequest);
        while (outbox.length) worker.onmessage?.({ data: outbox.shift() } as MessageEvent<SearchReply>);
      }
    },
  };
  return worker;
}

const hits = (selection: BankSelection) => ({
  beforeSearch: selection.beforeSearch,
  results: selection.results.map(({ item, score, matchedText }) => [item.booking.id, score, matchedText]),
});

const suppliers = ["Großhandel Müller & Söhne GmbH", "Mueller KG", "Stadtwerke Überlingen", "Bäckerei Kühn", ""];

function booking(n: number, supplier: string, amount: number, extra: Partial<BankTransaction> = {}): BankTransaction {
  return {
    id: `b${n}`,
    periodId: "2026-03",
    date: `2026-03-${String(1 + (n % 28)).padStart(2, "0")}`,
    bookingText: `SEPA-Lastschrift ${supplier} RE-3-${n}`,
    partner: supplier || undefined,
    iban: n % 2 ? "DE02120300000000202051" : undefined,
    amount,
    status: n % 3 ? "receipt_missing" : "new",
    ...extra,
  } as BankTransaction;
}

const outgoingAll: BankFilters = { direction: "outgoing", bucket: "all", issue: "" };

describe("bank search thread", () => {
  it("answers the same rows, scores, matched texts and order as the search in the page", async () => {
    const typedQuery = fc.oneof(
      fc.constantFrom(
        "Müller",
        "mueller soehne",
        "Muler",
        "Stadtwerke Überlingen",
        "RE-3-1",
        "-12.5",
        "2026 03",
        "xyz",
      ),
      fc.string({ maxLength: 5 }),
    );
    const bookings = fc.array(
      fc.record({
        supplier: fc.constantFrom(...suppliers),
        cents: fc.integer({ min: -50000, max: 50000 }),
        note: fc.option(fc.constantFrom("Miete März", "Büro", "Müller bar"), { nil: undefined }),
        status: fc.constantFrom("new", "receipt_missing", "cleared", "ignored"),
      }),
      { maxLength: 40 },
    );
    const filters = fc.record({
      direction: fc.constantFrom("outgoing" as const, "incoming" as const),
      bucket: fc.constantFrom("all" as const, "open" as const, "done" as const, "ignored" as const),
      issue: fc.constantFrom("" as const, "difference" as const),
    });
    await fc.assert(
      fc.asyncProperty(
        bookings,
        filters,
        fc.array(typedQuery, { minLength: 1, maxLength: 3 }),
        async (rows, filter, queries) => {
          const { infos } = bankList(
            rows.map((row, n) =>
              booking(n, row.supplier, row.cents / 100, {
                note: row.note,
                status: row.status as BankTransaction["status"],
              }),
            ),
            [],
          );
          const worker = fakeWorker();
          const thread = createBankSearchThread(() => worker);
          for (const query of queries) {
            if (!query.trim()) continue;
            let answered: BankSelection | null = null;
            thread.search(infos, filter as BankFilters, query, (selection) => (answered = selection));
            await worker.settle();
            expect(answered && hits(answered)).toEqual(hits(selectBankRows(infos, filter as BankFilters, query)));
          }
        },
      ),
      { numRuns: 60 },
    );
  });

  it("hands the list over in slices, drops an answer typed over, and gives the same selection for the same hits", async () => {
    const { infos } = bankList(
      Array.from({ length: 600 }, (_, n) => booking(n, suppliers[n % suppliers.length], -(8 + (n % 60)))),
      [],
    );
    const worker = fakeWorker();
    const thread = createBankSearchThread(() => worker);
    expect(thread.prepare(infos, -Infinity)).toBe(false);
    while (!thread.prepare(infos, -Infinity));
    expect(worker.received.map((message) => message.kind)).toEqual(["list", "rows", "rows", "rows"]);

    const answers: string[] = [];
    const selections: BankSelection[] = [];
    const cancelFirst = thread.search(infos, outgoingAll, "Mül", () => answers.push("Mül"));
    cancelFirst();
    thread.search(infos, outgoingAll, "Müll", (selection) => {
      answers.push("Müll");
      selections.push(selection);
    });
    await worker.settle();
    expect(answers).toEqual(["Müll"]);
    // "Mülle" finds the same rows with the same scores and texts: the selection is the one before.
    thread.search(infos, outgoingAll, "Mülle", (selection) => selections.push(selection));
    await worker.settle();
    expect(selections[1]).toBe(selections[0]);
    expect(hits(selections[0])).toEqual(hits(selectBankRows(infos, outgoingAll, "Müll")));
    expect(worker.received.filter((message) => message.kind === "rows")).toHaveLength(3);
  });

  it("searches in the page where the worker cannot start or fails, and for a list it does not hold", async () => {
    const { infos } = bankList([booking(1, "Mueller KG", -10), booking(2, "Bäckerei Kühn", -20)], []);
    const expected = hits(selectBankRows(infos, outgoingAll, "Müller"));
    const answered = (thread: ReturnType<typeof createBankSearchThread>) => {
      let selection: BankSelection | null = null;
      thread.search(infos, outgoingAll, "Müller", (given) => (selection = given));
      return () => selection && hits(selection);
    };

    const unstartable = createBankSearchThread(() => {
      throw new Error("keine Worker");
    });
    expect(answered(unstartable)()).toEqual(expected);

    const failing = fakeWorker();
    const failed = createBankSearchThread(() => failing);
    const pending = answered(failed);
    expect(pending()).toBeNull();
    failing.onerror?.(new Event("error"));
    expect(pending()).toEqual(expected);
    // Afterwards it stays in the page.
    expect(answered(failed)()).toEqual(expected);

    // A worker that lost the list (started again) answers "unknown": the page searches.
    const forgetful = fakeWorker();
    const forgot = createBankSearchThread(() => forgetful);
    forgot.prepare(infos);
    const original = forgetful.postMessage;
    forgetful.postMessage = (message) => original(message.kind === "search" ? { ...message, list: -1 } : message);
    const later = answered(forgot);
    await forgetful.settle();
    expect(later()).toEqual(expected);
  });

  it("gives a new list to the worker when the rows change", async () => {
    const first = bankList([booking(1, "Mueller KG", -10)], []).infos;
    const second: readonly BankRowInfo[] = bankList(
      [booking(1, "Mueller KG", -10), booking(2, "Müller", -5)],
      [],
    ).infos;
    const worker = fakeWorker();
    const thread = createBankSearchThread(() => worker);
    const seen: BankSelection[] = [];
    thread.search(first, outgoingAll, "Müller", (selection) => seen.push(selection));
    await worker.settle();
    thread.search(second, outgoingAll, "Müller", (selection) => seen.push(selection));
    await worker.settle();
    expect(seen.map((selection) => selection.results.map((hit) => hit.item.booking.id))).toEqual([
      ["b1"],
      ["b2", "b1"],
    ]);
    expect(worker.received.filter((message) => message.kind === "list")).toHaveLength(2);
  });
});
