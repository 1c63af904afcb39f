import { memo, useDeferredValue, useEffect, useMemo, useState, useSyncExternalStore } from "react";
import type { BankFilters } from "../shared/views";
import { bankSelection, bucketNames, type BankRowInfo, type BankSelection } from "./bank-list-model";
import { bankSearchThread } from "./bank-search-thread";
import { BankTable } from "./bank-table";
import type { ReceiptPickerState } from "./receipt-picker";
import type { BankRowActions } from "./use-bank-row-actions";

// The bank view's search: the field and the list it selects share the typed text without the
// view, so a key renders the field and the list, not the view's header, sums and dialogs.

export interface SearchText {
  get(): string;
  set(text: string): void;
  subscribe(listener: () => void): () => void;
}

/** The typed text of the view's life, one object from its first render on. */
export function useSearchText(): SearchText {
  const [text] = useState<SearchText>(() => {
    let current = "";
    const listeners = new Set<() => void>();
    return {
      get: () => current,
      set: (next) => {
        if (next === current) return;
        current = next;
        listeners.forEach((listener) => listener());
      },
      subscribe: (listener) => {
        listeners.add(listener);
        return () => listeners.delete(listener);
      },
    };
  });
  return text;
}

export function BankSearchField({ text }: { text: SearchText }) {
  const value = useSyncExternalStore(text.subscribe, text.get);
  return (
    <input
      aria-label="Transaktionen suchen"
      placeholder="Transaktionen suchen..."
      className="rounded-xl border px-3 py-1"
      value={value}
      onChange={(event) => text.set(event.target.value)}
    />
  );
}

/**
 * The selection the list shows for the typed text, and whether it is a search's. With the search
 * thread, a query's hits come with its answer, and until then the hits before stay (also while
 * changed rows or filters are searched anew), or for the first key the list unsearched; without
 * it, the page searches in a render that a next key may cut short.
 */
function useBankSelection(
  infos: readonly BankRowInfo[],
  filters: BankFilters,
  typed: string,
): { selection: BankSelection; searching: boolean } {
  const thread = bankSearchThread();
  const asking = thread !== null && typed.trim() !== "";
  const [answered, setAnswered] = useState<BankSelection | null>(null);
  useEffect(() => {
    if (!thread || !asking) return;
    return thread.search(infos, filters, typed, setAnswered);
  }, [thread, asking, infos, filters, typed]);
  // A search begun anew shows no hits of the one before.
  useEffect(() => {
    if (!asking) setAnswered(null);
  }, [asking]);
  // The field shows each key at once; the list follows in a render of its own that a next key may cut short.
  const listedSearch = useDeferredValue(thread ? "" : typed);
  const inPage = useMemo(
    () => (thread ? null : bankSelection(infos, filters, listedSearch)),
    [thread, infos, filters, listedSearch],
  );
  if (inPage) return { selection: inPage, searching: listedSearch.trim() !== "" };
  if (asking && answered) return { selection: answered, searching: true };
  return { selection: bankSelection(infos, filters, ""), searching: false };
}

/** The hits line and the booking list of the typed text. */
export const BankResults = memo(function BankResults({
  text,
  infos,
  filters,
  picker,
  actions,
}: {
  text: SearchText;
  infos: readonly BankRowInfo[];
  filters: BankFilters;
  picker: ReceiptPickerState;
  actions: BankRowActions;
}) {
  const typed = useSyncExternalStore(text.subscribe, text.get);
  const { selection, searching } = useBankSelection(infos, filters, typed);
  return (
    <>
      {searching ? (
        <p className="mb-2 text-sm">
          {selection.results.length} Treffer in {filters.direction === "incoming" ? "Eingängen" : "Ausgängen"} /{" "}
          {bucketNames[filters.bucket]}.
        </p>
      ) : null}
      <BankTable selection={selection} searching={searching} picker={picker} actions={actions} />
    </>
  );
});
