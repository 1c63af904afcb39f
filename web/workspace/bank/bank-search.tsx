import { memo, useDeferredValue, useMemo, useState, useSyncExternalStore } from "react";
import type { BankFilters } from "../shared/views";
import { bankSelection, bucketNames, type BankRowInfo } from "./bank-list-model";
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
  // The field shows each key at once; the list follows in a render of its own that a next key may cut short.
  const listedSearch = useDeferredValue(typed);
  const searching = listedSearch.trim() !== "";
  const selection = useMemo(() => bankSelection(infos, filters, listedSearch), [infos, filters, listedSearch]);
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
