import { useId, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { customersById, type Customer } from "../invoicing/records";
import { buttonClass } from "../ui/buttons";
import { PickCard } from "../ui/pick-card";
import { customerSummaryLine, pickerCustomers } from "./invoice-editor-model";

// The customer of an invoice or quote: the chosen one and, while open, a search over the
// business's customers; and the switch to a customer entered with the document.

export interface PickerState {
  open: boolean;
  search: string;
}

/**
 * The picker's search and whether it is open. The editor holds it, so it outlives switching to a
 * new customer and back.
 */
export function usePickerState(mode: "new" | "edit") {
  const [picker, setPicker] = useState<PickerState>({ open: mode === "new", search: "" });
  const onPicker = (change: Partial<PickerState>) => setPicker((current) => ({ ...current, ...change }));
  return { picker, onPicker };
}

// The invoice editor draws the hits as cards, the quote editor as a list; each with its own words.
const documents = {
  invoice: {
    name: "Rechnung",
    withIt: "dieser Rechnung",
    box: "apple-soft rounded-2xl border p-4",
    summary: "text-sm text-slate-600",
    search: "mt-3",
    empty: "mt-2 text-sm text-slate-500",
    toggleBox: "apple-soft mt-3 flex flex-wrap items-center justify-between gap-3 rounded-2xl border p-4",
    toggleTitle: "font-semibold text-ink",
    toggleText: "text-sm text-slate-600",
  },
  quote: {
    name: "Angebot",
    withIt: "diesem Angebot",
    box: "rounded-2xl border border-line bg-white p-3",
    summary: "text-xs text-slate-500",
    search: "mt-3 space-y-2",
    empty: "text-xs text-slate-500",
    toggleBox:
      "flex flex-wrap items-center justify-between gap-3 rounded-2xl border border-dashed border-basil/40 bg-white p-3",
    toggleTitle: "text-sm font-semibold text-ink",
    toggleText: "text-xs text-slate-500",
  },
} as const;

type PickerDocument = keyof typeof documents;

export function CustomerPicker({
  customers,
  selectedId,
  mode,
  document,
  picker,
  onPicker,
  onChoose,
}: {
  customers: readonly Customer[];
  selectedId: string;
  mode: "new" | "edit";
  document: PickerDocument;
  picker: PickerState;
  onPicker: (change: Partial<PickerState>) => void;
  onChoose: (customer: Customer) => void;
}) {
  const classes = documents[document];
  const chosen = customersById(customers).get(selectedId) ?? null;
  const hits = useMemo(
    () => (picker.open ? pickerCustomers(customers, picker.search) : []),
    [picker.open, customers, picker.search],
  );
  const boxData = document === "invoice" ? { "data-customer-box": true } : { "data-customer-card": true };
  const hitsId = useId();
  const searchRef = useRef<HTMLInputElement>(null);
  const hitsRef = useRef<HTMLDivElement>(null);
  const hitButtons = () => [...(hitsRef.current?.querySelectorAll<HTMLButtonElement>("button") ?? [])];
  // Down and Up move between the search and its hits, Enter in the search takes the first hit,
  // Escape empties the search.
  const onSearchKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "ArrowDown" && hits.length > 0) {
      event.preventDefault();
      hitButtons()[0]?.focus();
    } else if (event.key === "Enter" && hits.length > 0) {
      event.preventDefault();
      onChoose(hits[0]);
    } else if (event.key === "Escape" && picker.search) {
      event.preventDefault();
      onPicker({ search: "" });
    }
  };
  const onHitKey = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== "ArrowDown" && event.key !== "ArrowUp") return;
    const buttons = hitButtons();
    const at = buttons.indexOf(event.target as HTMLButtonElement);
    if (at < 0) return;
    event.preventDefault();
    const next = at + (event.key === "ArrowDown" ? 1 : -1);
    if (next < 0) searchRef.current?.focus();
    else buttons[Math.min(next, buttons.length - 1)]?.focus();
  };
  return (
    <div className={classes.box} {...boxData}>
      <div className="flex flex-wrap items-start justify-between gap-2">
        <div>
          <p className="text-xs font-semibold text-slate-500">Kunde auswählen</p>
          <p className="font-semibold text-ink">{chosen ? chosen.companyName : "Noch kein Kunde gewählt"}</p>
          <p className={classes.summary}>
            {chosen ? customerSummaryLine(chosen) : "Suche oder wähle einen bestehenden Kunden aus."}
          </p>
        </div>
        <div className="flex items-center gap-2">
          {chosen ? (
            <span className="rounded-full bg-basil/15 px-2.5 py-0.5 text-xs font-semibold text-basil">ausgewählt</span>
          ) : null}
          {mode === "edit" ? (
            <button type="button" className={buttonClass.small} onClick={() => onPicker({ open: !picker.open })}>
              {picker.open ? "Auswahl schließen" : "Kunde wechseln"}
            </button>
          ) : null}
        </div>
      </div>
      {picker.open ? (
        <div className={classes.search}>
          <div className="flex items-center gap-2">
            <input
              ref={searchRef}
              type="search"
              role="combobox"
              aria-label="Kunde suchen"
              aria-autocomplete="list"
              aria-expanded={hits.length > 0}
              aria-controls={hitsId}
              className="apple-input w-full rounded-xl border px-3 py-2 text-sm"
              placeholder="Kunde, Kontakt, E-Mail oder Ort suchen..."
              value={picker.search}
              onChange={(event) => onPicker({ search: event.target.value })}
              onKeyDown={onSearchKey}
            />
            {picker.search ? (
              <button
                type="button"
                className={buttonClass.small}
                onClick={() => {
                  onPicker({ search: "" });
                  searchRef.current?.focus();
                }}
              >
                Suche leeren
              </button>
            ) : null}
          </div>
          {hits.length === 0 ? (
            <p className={classes.empty}>
              {`Kein Kunde gefunden. Du kannst den Kunden direkt mit ${classes.withIt} neu anlegen.`}
            </p>
          ) : document === "invoice" ? (
            <div
              id={hitsId}
              ref={hitsRef}
              role="group"
              aria-label="Gefundene Kunden"
              className="mt-2 grid gap-2 sm:grid-cols-2 lg:grid-cols-4"
              onKeyDown={onHitKey}
            >
              {hits.map((customer) => (
                <PickCard
                  key={customer.id}
                  data-customer-card={customer.id}
                  selected={customer.id === selectedId}
                  onPick={() => onChoose(customer)}
                >
                  <span className="block font-semibold text-ink">{customer.companyName}</span>
                  {customer.contactName ? <span className="block text-slate-600">{customer.contactName}</span> : null}
                  {customer.email ? <span className="block text-xs text-slate-500">{customer.email}</span> : null}
                  <span className="block text-xs text-slate-500">
                    {[customer.postalCode, customer.city].filter((part) => part).join(" ")}
                  </span>
                </PickCard>
              ))}
            </div>
          ) : (
            <div id={hitsId} ref={hitsRef} role="group" aria-label="Gefundene Kunden" onKeyDown={onHitKey}>
              <ul className="space-y-1">
                {hits.map((customer) => (
                  <li key={customer.id}>
                    <button
                      type="button"
                      className="w-full rounded-xl border border-line px-3 py-2 text-left text-sm hover:bg-paper"
                      onClick={() => onChoose(customer)}
                    >
                      <span className="font-semibold text-ink">{customer.companyName || "Kunde"}</span>
                      <span className="block text-xs text-slate-500">
                        {[
                          customer.contactName,
                          customer.email,
                          [customer.postalCode, customer.city].filter((part) => part).join(" "),
                        ]
                          .filter((part) => part)
                          .join(" · ")}
                      </span>
                    </button>
                  </li>
                ))}
              </ul>
            </div>
          )}
        </div>
      ) : null}
    </div>
  );
}

/** The switch between choosing an existing customer and entering a new one with the document. */
export function NewCustomerSwitch({
  document,
  creating,
  onToggle,
}: {
  document: PickerDocument;
  creating: boolean;
  onToggle: () => void;
}) {
  const texts = documents[document];
  return (
    <div className={texts.toggleBox}>
      <div>
        <p className={texts.toggleTitle}>
          {creating ? `Kunde wird mit ${texts.withIt} neu angelegt` : "Kunde noch nicht vorhanden?"}
        </p>
        <p className={texts.toggleText}>
          {`Lege Kunde und ${texts.name} in einem Schritt an, ohne vorher zur Kundenliste zu wechseln.`}
        </p>
      </div>
      <button type="button" className={buttonClass.secondary} onClick={onToggle}>
        {creating ? "Bestehenden Kunden wählen" : "+ Kunde direkt erstellen"}
      </button>
    </div>
  );
}
