// The bank search as the search worker runs it: it holds the texts of one booking list, builds
// their index once the whole list is there and answers each query with row numbers, scores and
// the places of the matched texts. Kept apart from the worker's wiring, so it runs in tests.

import { buildTextIndex, type RowHits, type TextIndex } from "../../accounting/search";

export type SearchRequest =
  /** A new list of this many rows; the list held before is dropped. */
  | { kind: "list"; list: number; rowCount: number }
  /** The next rows of the list: their texts one after the other, and how many each row has. */
  | { kind: "rows"; list: number; texts: string[]; counts: Uint16Array }
  /** The hits of the query among these rows (row numbers in their order). */
  | { kind: "search"; list: number; seq: number; query: string; among: Int32Array };

export type SearchReply =
  | ({ kind: "hits"; list: number; seq: number } & RowHits)
  /** The query names a list that is not held (or not the last one given). */
  | { kind: "unknown"; list: number; seq: number };

type SearchAsk = Extract<SearchRequest, { kind: "search" }>;

/** The receiver of the requests; answers go to `reply`, with the buffers to hand over. */
export function searchService(reply: (message: SearchReply, transfer: ArrayBuffer[]) => void) {
  let held: { list: number; rowCount: number; rows: string[][]; index: TextIndex | null } | null = null;
  // A query asked before all rows came: answered once they are there.
  let waiting: SearchAsk | null = null;

  const answer = (ask: SearchAsk, index: TextIndex) => {
    const hits = index.search(ask.query, ask.among);
    reply({ kind: "hits", list: ask.list, seq: ask.seq, ...hits }, [
      hits.rows.buffer as ArrayBuffer,
      hits.scores.buffer as ArrayBuffer,
      hits.fields.buffer as ArrayBuffer,
    ]);
  };
  const complete = () => {
    if (!held || held.index || held.rows.length < held.rowCount) return;
    const { rows } = held;
    held.index = buildTextIndex(held.rowCount, (row) => rows[row]);
    held.index.prepare();
    if (waiting) answer(waiting, held.index);
    waiting = null;
  };

  return (message: SearchRequest) => {
    if (message.kind === "list") {
      held = { list: message.list, rowCount: message.rowCount, rows: [], index: null };
      waiting = null;
      complete();
    } else if (message.kind === "rows") {
      if (held?.list !== message.list) return;
      let at = 0;
      for (const count of message.counts) {
        held.rows.push(message.texts.slice(at, at + count));
        at += count;
      }
      complete();
    } else if (held?.list !== message.list) {
      reply({ kind: "unknown", list: message.list, seq: message.seq }, []);
    } else if (held.index) {
      answer(message, held.index);
    } else {
      waiting = message;
    }
  };
}
