import { Plus, Trash2 } from "lucide-react";
import { useId, useState } from "react";
import { formatEuro } from "../accounting/money";
import { createCustomer, customersById, type Customer, type InvoiceItem, type Quote } from "../invoicing/records";
import { invoiceTotals } from "../invoicing/totals";
import { ContactNameFields } from "./customers-view";
import { cityForPostalCode } from "./customers-model";
import { DateField, TextField } from "../ui/fields";
import { ItemLineFields, ItemPriceField } from "../ui/items-editor";
import { DialogHeader, ModalFrame } from "../ui/modal";
import { StatLine } from "../ui/panels";
import { buttonClass } from "../ui/buttons";
import type { QuoteOutputs } from "./quote-outputs";
import { EditorSection } from "./module-pieces";
import { issuerCountryName, issuerTaxProfile } from "../invoicing/countries";
import { newQuoteItem, quoteSaveError, uniqueItemStamp } from "./quotes-model";
import { CustomerPicker, NewCustomerSwitch, usePickerState } from "./customer-picker";
import {
  itemWithRate,
  priceTextProblem,
  shownPriceText,
  unitPriceFromText,
  type PriceMode,
} from "../invoicing/item-prices";

// The quote editor: customer (picked or created with the quote), numbers and dates, the items
// with net or gross price entry, totals and the outputs of the quote as edited.

interface PriceEntry {
  mode: PriceMode;
  typed?: string;
}

function ItemRow({
  item,
  entry,
  removable,
  onItem,
  onEntry,
  onRemove,
}: {
  item: InvoiceItem;
  entry: PriceEntry;
  removable: boolean;
  onItem: (item: InvoiceItem) => void;
  onEntry: (entry: PriceEntry) => void;
  onRemove: () => void;
}) {
  return (
    <div
      className="grid gap-3 rounded-2xl border border-line bg-white/70 p-3 md:grid-cols-[2fr_6rem_9rem_10rem_6rem_auto]"
      data-quote-item={item.id}
    >
      <ItemLineFields
        item={item}
        onItem={(partial) => onItem({ ...item, ...partial })}
        modeSwitch={
          <div className="flex flex-col gap-1">
            <span className="text-xs font-semibold text-slate-600">Preisart</span>
            <div className="flex gap-1" role="group" aria-label="Preisart">
              {(["net", "gross"] as const).map((mode) => (
                <button
                  key={mode}
                  type="button"
                  aria-pressed={entry.mode === mode}
                  className={`${buttonClass.small} ${entry.mode === mode ? "!bg-ink !text-white" : ""}`}
                  onClick={() => onEntry({ mode })}
                >
                  {mode === "net" ? "Netto" : "Brutto"}
                </button>
              ))}
            </div>
          </div>
        }
        price={
          <div onBlur={() => entry.typed !== undefined && onEntry({ mode: entry.mode })}>
            <ItemPriceField
              mode={entry.mode}
              value={shownPriceText(item, entry.mode, entry.typed)}
              error={priceTextProblem(entry.typed)}
              onChange={(text) => {
                onEntry({ mode: entry.mode, typed: text });
                onItem({ ...item, unitPrice: unitPriceFromText(text, entry.mode, item.vatRate) ?? item.unitPrice });
              }}
            />
          </div>
        }
        onRate={(rate) => onItem(itemWithRate(item, entry.mode, rate, entry.typed))}
      />
      {removable ? (
        <div className="flex items-end">
          <button type="button" className={buttonClass.small} title="Position löschen" onClick={onRemove}>
            <Trash2 className="h-3.5 w-3.5 text-tomato" aria-hidden="true" />
            Löschen
          </button>
        </div>
      ) : null}
    </div>
  );
}

/** The fields of a customer created together with the quote; a known postal code fills an empty city. */
function NewCustomerFields({
  customer: newCustomer,
  onChange,
}: {
  customer: Customer;
  onChange: (change: (current: Customer) => Customer) => void;
}) {
  const setNew = <K extends keyof Customer>(field: K, value: Customer[K]) =>
    onChange((current) => ({ ...current, [field]: value }));
  return (
    <div className="grid gap-3 rounded-2xl border border-line bg-white p-3 sm:grid-cols-2" data-new-customer>
      <TextField
        label="Firma / Name"
        value={newCustomer.companyName}
        onChange={(text) => setNew("companyName", text)}
      />
      <TextField label="E-Mail" type="email" value={newCustomer.email} onChange={(text) => setNew("email", text)} />
      <div className="sm:col-span-2">
        <ContactNameFields contactName={newCustomer.contactName} onChange={(text) => setNew("contactName", text)} />
      </div>
      <TextField label="Straße" value={newCustomer.street} onChange={(text) => setNew("street", text)} />
      <TextField
        label="PLZ"
        value={newCustomer.postalCode}
        onChange={(text) =>
          onChange((current) => {
            const city = cityForPostalCode(text);
            return { ...current, postalCode: text, city: city && !current.city.trim() ? city : current.city };
          })
        }
      />
      <TextField label="Ort" value={newCustomer.city} onChange={(text) => setNew("city", text)} />
      <TextField label="Land" value={newCustomer.country} onChange={(text) => setNew("country", text)} />
      <TextField
        label="USt-ID / Steuernummer optional"
        value={newCustomer.vatId ?? ""}
        onChange={(text) => setNew("vatId", text)}
      />
    </div>
  );
}

export function QuoteEditor({
  initial,
  mode,
  customers,
  outputs,
  onClose,
  onSave,
  issuer,
}: {
  initial: Quote;
  mode: "new" | "edit";
  customers: readonly Customer[];
  outputs: QuoteOutputs;
  onClose: () => void;
  onSave: (quote: Quote, newCustomer: Customer | null) => void;
  /** The issuing business: new lines take its standard rate, and its country's rates are checked. */
  issuer?: { country?: string | null } | null;
}) {
  const titleId = useId();
  const [quote, setQuote] = useState<Quote>(initial);
  const { picker, onPicker } = usePickerState(mode);
  const [creatingCustomer, setCreatingCustomer] = useState(false);
  const [newCustomer, setNewCustomer] = useState<Customer>(() => createCustomer(Date.now(), issuerCountryName(issuer)));
  const [entries, setEntries] = useState<Record<string, PriceEntry>>({});
  const [error, setError] = useState("");

  const selected = customersById(customers).get(quote.customerId);
  const outputCustomer = creatingCustomer ? newCustomer : selected;
  const totals = invoiceTotals(quote.items);
  const entryOf = (id: string): PriceEntry => entries[id] ?? { mode: "net" };
  const setItem = (next: InvoiceItem) =>
    setQuote((current) => ({ ...current, items: current.items.map((item) => (item.id === next.id ? next : item)) }));

  const save = () => {
    const problem = quoteSaveError(quote, creatingCustomer ? newCustomer : null, issuer);
    if (problem) {
      setError(problem);
      return;
    }
    onSave(creatingCustomer ? { ...quote, customerId: newCustomer.id } : quote, creatingCustomer ? newCustomer : null);
  };
  const edited = () => (creatingCustomer ? { ...quote, customerId: newCustomer.id } : quote);

  return (
    <ModalFrame labelledBy={titleId} onClose={onClose} size="xl">
      <DialogHeader
        titleId={titleId}
        eyebrow="Angebote"
        title={mode === "edit" ? "Angebot bearbeiten" : "Neues Angebot erstellen"}
        description="Kunde, Gültigkeit und Positionen erfassen. Danach kannst du Vorschau, PDF und E-Mail nutzen."
        onClose={onClose}
      />
      <div className="mt-4 space-y-4">
        <EditorSection tone="paper" title="Angebotsdaten" description="Kunde, Angebotsnummer, Datum und Gültigkeit.">
          {!creatingCustomer ? (
            <CustomerPicker
              customers={customers}
              selectedId={quote.customerId}
              mode={mode}
              document="quote"
              picker={picker}
              onPicker={onPicker}
              onChoose={(customer) => {
                setQuote((current) => ({ ...current, customerId: customer.id }));
                onPicker({ open: false, search: "" });
              }}
            />
          ) : null}
          <NewCustomerSwitch
            document="quote"
            creating={creatingCustomer}
            onToggle={() => setCreatingCustomer((on) => !on)}
          />
          {creatingCustomer ? <NewCustomerFields customer={newCustomer} onChange={setNewCustomer} /> : null}
          <div className="grid gap-3 sm:grid-cols-3">
            <TextField
              label="Angebotsnummer"
              value={quote.quoteNumber}
              onChange={(quoteNumber) => setQuote((current) => ({ ...current, quoteNumber }))}
            />
            <DateField
              label="Angebotsdatum"
              value={quote.quoteDate}
              onChange={(quoteDate) => setQuote((current) => ({ ...current, quoteDate }))}
            />
            <DateField
              label="Gültig bis"
              value={quote.validUntil}
              onChange={(validUntil) => setQuote((current) => ({ ...current, validUntil }))}
            />
          </div>
          <TextField
            label="Interne Notiz optional"
            value={quote.note}
            onChange={(note) => setQuote((current) => ({ ...current, note }))}
          />
        </EditorSection>
        <EditorSection
          tone="paper"
          title="Positionen"
          description="Leistungen, Preise und Umsatzsteuer für das Angebot."
        >
          {quote.items.map((item) => (
            <ItemRow
              key={item.id}
              item={item}
              entry={entryOf(item.id)}
              removable={quote.items.length > 1}
              onItem={setItem}
              onEntry={(entry) => setEntries((current) => ({ ...current, [item.id]: entry }))}
              onRemove={() =>
                setQuote((current) => ({ ...current, items: current.items.filter((entry) => entry.id !== item.id) }))
              }
            />
          ))}
          <button
            type="button"
            className={buttonClass.secondary}
            onClick={() =>
              setQuote((current) => ({
                ...current,
                items: [
                  ...current.items,
                  newQuoteItem(uniqueItemStamp(current.items), issuerTaxProfile(issuer).standardRate),
                ],
              }))
            }
          >
            <Plus className="h-4 w-4" aria-hidden="true" />
            Position hinzufügen
          </button>
        </EditorSection>
        <div className="grid gap-2 sm:grid-cols-3" data-quote-totals>
          <StatLine label="Netto" value={formatEuro(totals.net)} />
          <StatLine label="USt" value={formatEuro(totals.vat)} />
          <StatLine label="Brutto" value={formatEuro(totals.gross)} />
        </div>
      </div>
      {error ? (
        <p role="alert" className="mt-4 rounded-xl border border-tomato/40 bg-tomato/10 px-3 py-2 text-sm text-tomato">
          {error}
        </p>
      ) : null}
      <footer className="mt-5 flex flex-wrap justify-end gap-2">
        <button
          type="button"
          className={buttonClass.secondary}
          onClick={() => outputs.preview(edited(), outputCustomer)}
        >
          Vorschau
        </button>
        <button
          type="button"
          className={buttonClass.secondary}
          onClick={() => void outputs.pdf(edited(), outputCustomer)}
        >
          Drucken / PDF
        </button>
        <button
          type="button"
          className={buttonClass.secondary}
          onClick={() => void outputs.mail(edited(), outputCustomer)}
        >
          E-Mail vorbereiten
        </button>
        <button type="button" className={buttonClass.secondary} onClick={onClose}>
          Abbrechen
        </button>
        <button type="button" className={buttonClass.primary} onClick={save}>
          {creatingCustomer ? "Kunde und Angebot speichern" : "Angebot speichern"}
        </button>
      </footer>
    </ModalFrame>
  );
}
