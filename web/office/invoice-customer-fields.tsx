import { useState } from "react";
import type { Customer, Invoice } from "../invoicing/records";
import { buttonClass } from "../ui/buttons";
import { NumberField, TextField } from "../ui/fields";
import { cityForPostalCode } from "./customers-model";
import { ContactNameFields } from "./customers-view";
import { customerSummaryLine, pickerCustomers } from "./invoice-editor-model";

// The customer of the invoice editor: an existing one chosen from cards found by a search, or
// a new one entered with the invoice.

/** The picker's search and whether its cards are open; kept by the editor while a new customer is entered. */
export function usePickerState(mode: "new" | "edit") {
  const [search, setSearch] = useState("");
  const [open, setOpen] = useState(mode === "new");
  return { search, setSearch, open, setOpen };
}

export function CustomerPicker({
  invoice,
  customers,
  mode,
  picker,
  onChoose,
}: {
  invoice: Invoice;
  customers: readonly Customer[];
  mode: "new" | "edit";
  picker: ReturnType<typeof usePickerState>;
  onChoose: (customer: Customer) => void;
}) {
  const { search, setSearch, open: pickerOpen, setOpen: setPickerOpen } = picker;
  const chosen = customers.find((customer) => customer.id === invoice.customerId) ?? null;
  const cards = pickerOpen ? pickerCustomers(customers, search) : [];
  return (
    <div className="apple-soft rounded-2xl border p-4" data-customer-box>
      <div className="flex flex-wrap items-start justify-between gap-2">
        <div>
          <p className="text-xs font-semibold text-slate-500">Kunde auswählen</p>
          <p className="font-semibold text-ink">{chosen ? chosen.companyName : "Noch kein Kunde gewählt"}</p>
          <p className="text-sm text-slate-600">
            {chosen ? customerSummaryLine(chosen) : "Suche oder wähle einen bestehenden Kunden aus."}
          </p>
        </div>
        <div className="flex items-center gap-2">
          {chosen ? (
            <span className="rounded-full bg-basil/15 px-2.5 py-0.5 text-xs font-semibold text-basil">ausgewählt</span>
          ) : null}
          {mode === "edit" ? (
            <button type="button" className={buttonClass.small} onClick={() => setPickerOpen(!pickerOpen)}>
              {pickerOpen ? "Auswahl schließen" : "Kunde wechseln"}
            </button>
          ) : null}
        </div>
      </div>
      {pickerOpen ? (
        <div className="mt-3">
          <input
            type="search"
            aria-label="Kunde suchen"
            className="apple-input w-full rounded-xl border px-3 py-2 text-sm"
            placeholder="Kunde, Kontakt, E-Mail oder Ort suchen..."
            value={search}
            onChange={(event) => setSearch(event.target.value)}
          />
          {cards.length === 0 ? (
            <p className="mt-2 text-sm text-slate-500">
              Kein Kunde gefunden. Du kannst den Kunden direkt mit dieser Rechnung neu anlegen.
            </p>
          ) : (
            <div className="mt-2 grid gap-2 sm:grid-cols-2 lg:grid-cols-4">
              {cards.map((customer) => {
                const selected = customer.id === invoice.customerId;
                return (
                  <button
                    key={customer.id}
                    type="button"
                    data-customer-card={customer.id}
                    aria-pressed={selected}
                    className={`rounded-xl border p-3 text-left text-sm ${selected ? "border-basil bg-basil/10" : "border-line bg-white hover:bg-paper"}`}
                    onClick={() => onChoose(customer)}
                  >
                    <span className="block font-semibold text-ink">{customer.companyName}</span>
                    {customer.contactName ? <span className="block text-slate-600">{customer.contactName}</span> : null}
                    {customer.email ? <span className="block text-xs text-slate-500">{customer.email}</span> : null}
                    <span className="block text-xs text-slate-500">
                      {[customer.postalCode, customer.city].filter((part) => part).join(" ")}
                    </span>
                  </button>
                );
              })}
            </div>
          )}
        </div>
      ) : null}
    </div>
  );
}

export function NewCustomerFields({
  customer,
  onChange,
  onPaymentTerms,
}: {
  customer: Customer;
  onChange: (next: (current: Customer) => Customer) => void;
  /** The new customer's payment terms, which the invoice takes on as well. */
  onPaymentTerms: (days: number) => void;
}) {
  const field = (name: keyof Customer) => (value: string) => onChange((current) => ({ ...current, [name]: value }));
  const changePostalCode = (postalCode: string) => {
    onChange((current) => {
      const found = cityForPostalCode(postalCode);
      return { ...current, postalCode, city: found && !current.city.trim() ? found : current.city };
    });
  };
  return (
    <div className="mt-3 grid gap-3 sm:grid-cols-2" data-new-customer-form>
      <TextField label="Firma / Name" value={customer.companyName} onChange={field("companyName")} />
      <div className="sm:col-span-2">
        <ContactNameFields contactName={customer.contactName} onChange={field("contactName")} />
      </div>
      <TextField label="E-Mail" type="email" value={customer.email} onChange={field("email")} />
      <TextField label="Straße" value={customer.street} onChange={field("street")} />
      <TextField label="PLZ" value={customer.postalCode} onChange={changePostalCode} />
      <TextField label="Ort" value={customer.city} onChange={field("city")} />
      <TextField label="Land" value={customer.country} onChange={field("country")} />
      <TextField label="USt-ID / Steuernummer optional" value={customer.vatId ?? ""} onChange={field("vatId")} />
      <TextField
        label="Leitweg-ID / Buyer Reference optional"
        value={customer.buyerReference}
        onChange={field("buyerReference")}
      />
      <NumberField
        label="Zahlungsziel Kunde"
        unit="Tage"
        min={0}
        step={1}
        value={customer.paymentTermsDays}
        onChange={(paymentTermsDays) => {
          onChange((current) => ({ ...current, paymentTermsDays }));
          onPaymentTerms(paymentTermsDays);
        }}
      />
    </div>
  );
}
