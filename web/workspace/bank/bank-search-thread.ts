// Runs the bank search in a worker, so a key typed into the search field costs the window's
// thread the field and, when the hits change, the list: the worker holds the texts of the list
// shown, handed over in slices while the window is idle, and answers each query with row numbers.
// An answer for a query typed over since is dropped. Where no worker can be started (or it
// fails) the search runs in the page, with the same rows, scores and order.

import type { BankFilters } from "../shared/views";
import type { SearchResult } from "../../accounting/records";
import {
  bankFilterRows,
  bankSearchIndex,
  bankSearchText,
  bankSearchTexts,
  bankSelection,
  type BankRowInfo,
  type BankSelection,
} from "./bank-list-model";
import type { SearchReply, SearchRequest } from "./bank-search-service";

/** What the thread needs of a worker. */
export interface SearchWorker {
  postMessage(message: SearchRequest): void;
  terminate(): void;
  onmessage: ((event: MessageEvent<SearchReply>) => void) | null;
  onerror: ((event: Event) => void) | null;
  onmessageerror: ((event: MessageEvent) => void) | null;
}

export interface BankSearchThread {
  /**
   * Hands the list's rows to the worker (all, or slices until `deadline`, a `performance.now()`
   * time); true once every row is handed over. Without a worker the page's index is made instead.
   */
  prepare(infos: readonly BankRowInfo[], deadline?: number): boolean;
  /** Gives `answer` the selection of a non-blank query, unless cancelled first; answers the cancel. */
  search(
    infos: readonly BankRowInfo[],
    filters: BankFilters,
    query: string,
    answer: (selection: BankSelection) => void,
  ): () => void;
}

/** Rows handed over per message: more at once would hold the window for longer. */
const rowsPerMessage = 250;

interface Ask {
  infos: readonly BankRowInfo[];
  filters: BankFilters;
  query: string;
  among: Int32Array;
  answer: (selection: BankSelection) => void;
}

const listNumbers = new WeakMap<readonly BankRowInfo[], number>();
let listsNumbered = 0;

function listNumber(infos: readonly BankRowInfo[]): number {
  let number = listNumbers.get(infos);
  if (number === undefined) listNumbers.set(infos, (number = ++listsNumbered));
  return number;
}

function sameNumbers(a: ArrayLike<number>, b: ArrayLike<number>): boolean {
  if (a.length !== b.length) return false;
  for (let at = 0; at < a.length; at += 1) if (a[at] !== b[at]) return false;
  return true;
}

export function createBankSearchThread(start: () => SearchWorker): BankSearchThread {
  let worker: SearchWorker | null = null;
  let failed = false;
  // The list in the worker and the next of its rows to hand over.
  let handed: { infos: readonly BankRowInfo[]; list: number; next: number } | null = null;
  const asks = new Map<number, Ask>();
  let asked = 0;
  // The last answer with its selection: an answer with the same hits gives that selection again,
  // so a key that changes no hit renders no list.
  let last: {
    infos: readonly BankRowInfo[];
    filters: BankFilters;
    hits: SearchReply;
    selection: BankSelection;
  } | null = null;

  const inPage = (ask: Ask) => ask.answer(bankSelection(ask.infos, ask.filters, ask.query));

  const fail = () => {
    failed = true;
    worker?.terminate();
    worker = null;
    handed = null;
    const pending = [...asks.values()];
    asks.clear();
    pending.forEach(inPage);
  };

  const receive = (reply: SearchReply) => {
    const ask = asks.get(reply.seq);
    if (!ask) return;
    asks.delete(reply.seq);
    if (reply.kind === "unknown") return inPage(ask);
    const { rows, scores, fields } = reply;
    if (
      last?.infos === ask.infos &&
      last.filters === ask.filters &&
      last.hits.kind === "hits" &&
      sameNumbers(last.hits.rows, rows) &&
      sameNumbers(last.hits.scores, scores) &&
      sameNumbers(last.hits.fields, fields)
    )
      return ask.answer(last.selection);
    const results: SearchResult<BankRowInfo>[] = new Array(rows.length);
    for (let at = 0; at < rows.length; at += 1) {
      const item = ask.infos[rows[at]];
      results[at] = { item, score: scores[at], matchedText: bankSearchText(item.booking, fields[at]) };
    }
    const selection = { beforeSearch: ask.among.length, results };
    last = { infos: ask.infos, filters: ask.filters, hits: reply, selection };
    ask.answer(selection);
  };

  const started = (): SearchWorker | null => {
    if (failed) return null;
    if (worker) return worker;
    try {
      worker = start();
    } catch {
      failed = true;
      return null;
    }
    worker.onmessage = (event) => receive(event.data);
    worker.onerror = (event) => {
      event.preventDefault();
      fail();
    };
    worker.onmessageerror = fail;
    return worker;
  };

  /** Hands rows over until the deadline; true once the worker has the whole list. */
  const hand = (into: SearchWorker, infos: readonly BankRowInfo[], deadline: number): boolean => {
    if (handed?.infos !== infos) {
      handed = { infos, list: listNumber(infos), next: 0 };
      into.postMessage({ kind: "list", list: handed.list, rowCount: infos.length });
    }
    const state = handed;
    // One slice at least per call, so that steps with a passed deadline still go on.
    for (let slice = 0; state.next < infos.length; slice += 1) {
      if (slice > 0 && performance.now() > deadline) return false;
      const end = Math.min(infos.length, state.next + rowsPerMessage);
      const texts: string[] = [];
      const counts = new Uint16Array(end - state.next);
      for (let row = state.next; row < end; row += 1) {
        const rowTexts = bankSearchTexts(infos[row].booking);
        counts[row - state.next] = rowTexts.length;
        texts.push(...rowTexts);
      }
      into.postMessage({ kind: "rows", list: state.list, texts, counts });
      state.next = end;
    }
    return true;
  };

  return {
    prepare(infos, deadline = Infinity) {
      const into = started();
      if (!into) return bankSearchIndex(infos).prepare(deadline);
      try {
        return hand(into, infos, deadline);
      } catch {
        fail();
        return bankSearchIndex(infos).prepare(deadline);
      }
    },
    search(infos, filters, query, answer) {
      const ask: Ask = { infos, filters, query, among: bankFilterRows(infos, filters), answer };
      const into = started();
      if (!into) {
        inPage(ask);
        return () => {};
      }
      const seq = ++asked;
      asks.set(seq, ask);
      try {
        hand(into, infos, Infinity);
        into.postMessage({ kind: "search", list: listNumber(infos), seq, query, among: ask.among });
      } catch {
        fail();
      }
      return () => {
        asks.delete(seq);
      };
    },
  };
}

let shared: BankSearchThread | null | undefined;

/** The page's search thread, or null where the engine has no workers (the page then searches). */
export function bankSearchThread(): BankSearchThread | null {
  if (shared === undefined) {
    shared =
      typeof Worker === "undefined"
        ? null
        : createBankSearchThread(
            () =>
              new Worker(new URL("./bank-search-worker.ts", import.meta.url), {
                type: "module",
              }) as unknown as SearchWorker,
          );
  }
  return shared;
}

/** The list's search made ready ahead: handed to the worker, or the page's index built. */
export function prepareBankSearch(infos: readonly BankRowInfo[], deadline?: number): boolean {
  const thread = bankSearchThread();
  return thread ? thread.prepare(infos, deadline) : bankSearchIndex(infos).prepare(deadline);
}
