import { FileUp, Plus, Trash2, X } from "lucide-react";
import { useId, useRef, useState, type ChangeEvent } from "react";
import { isoCountryCode, unknownCountryMessage } from "../invoicing/countries";
import { formatEuro } from "../accounting/money";
import {
  desktopProviderSettingsNotice,
  isProviderMissing,
  requestOfficeInvoiceExtraction,
} from "../extraction/provider-client";
import { createCustomer, createInvoiceItem, type Customer, type Invoice, type InvoiceItem } from "../invoicing/records";
import { itemWithRate, shownPriceText, unitPriceFromText, type PriceMode } from "../invoicing/item-prices";
import { invoiceTotals } from "../invoicing/totals";
import { cityForPostalCode } from "./customers-model";
import { ContactNameFields } from "./customers-view";
import {
  applyOfficeInvoiceExtraction,
  checkMessage,
  figureCheckMessage,
  customerSummaryLine,
  invoiceCheckFailures,
  pickerCustomers,
  readOfficeInvoiceExtraction,
} from "./invoice-editor-model";
import { buttonClass } from "../ui/buttons";
import { DateField, NumberField, TextField } from "../ui/fields";
import { ModalFrame } from "../ui/modal";
import { SectionCard } from "../ui/panels";
import { ItemLineFields, ItemPriceField, updateDocumentItem } from "../ui/items-editor";

// The dialog in which a draft invoice is created or edited, optionally prefilled from a
// document through the extraction provider.

type Tone = "idle" | "loading" | "success" | "error";

const toneClasses: Record<Tone, string> = {
  idle: "border-line bg-white text-slate-600",
  loading: "border-sky-200 bg-sky-50 text-sky-800",
  success: "border-basil/30 bg-basil/10 text-ink",
  error: "border-tomato/30 bg-tomato/10 text-tomato",
};

export function PriceModeSwitch({ mode, onChange }: { mode: PriceMode; onChange: (mode: PriceMode) => void }) {
  return (
    <div className="flex flex-col gap-1">
      <span className="text-xs font-semibold text-slate-600">Preisart</span>
      <div role="group" aria-label="Preisart" className="inline-flex rounded-xl border border-line bg-white p-0.5">
        {(["net", "gross"] as const).map((value) => (
          <button
            key={value}
            type="button"
            aria-pressed={mode === value}
            className={`rounded-lg px-3 py-1.5 text-xs font-semibold ${mode === value ? "bg-ink text-white" : "text-ink hover:bg-paper"}`}
            onClick={() => onChange(value)}
          >
            {value === "net" ? "Netto" : "Brutto"}
          </button>
        ))}
      </div>
    </div>
  );
}

export interface InvoiceEditorProps {
  invoice: Invoice;
  customers: readonly Customer[];
  mode: "new" | "edit";
  onChange: (invoice: Invoice) => void;
  onPreview: (invoice: Invoice, customer: Customer | null) => void;
  onSave: (newCustomer: Customer | null) => void;
  onClose: () => void;
}

export function InvoiceEditor({ invoice, customers, mode, onChange, onPreview, onSave, onClose }: InvoiceEditorProps) {
  const titleId = useId();
  const fileInput = useRef<HTMLInputElement>(null);
  const [message, setMessage] = useState("");
  const [tone, setTone] = useState<Tone>("idle");
  const [newCustomerMode, setNewCustomerMode] = useState(false);
  const [customerForm, setCustomerForm] = useState<Customer>(() => ({
    ...createCustomer(),
    paymentTermsDays: invoice.paymentTermsDays,
  }));
  const [search, setSearch] = useState("");
  const [pickerOpen, setPickerOpen] = useState(mode === "new");
  const [priceModes, setPriceModes] = useState<Record<string, PriceMode>>({});
  const [priceTexts, setPriceTexts] = useState<Record<string, string>>({});
  const providerMissing = isProviderMissing();
  const providerSettingsNotice = providerMissing ? desktopProviderSettingsNotice() : null;

  const chosen = customers.find((customer) => customer.id === invoice.customerId) ?? null;
  const cards = pickerCustomers(customers, search);
  const totals = invoiceTotals(invoice.items);
  const say = (nextTone: Tone, text: string) => {
    setTone(nextTone);
    setMessage(text);
  };

  const updateItem = (itemId: string, partial: Partial<InvoiceItem>) =>
    updateDocumentItem(invoice, onChange, itemId, partial);
  const modeOf = (itemId: string): PriceMode => priceModes[itemId] ?? "net";

  const typePrice = (item: InvoiceItem, text: string) => {
    setPriceTexts((current) => ({ ...current, [item.id]: text }));
    const unitPrice = unitPriceFromText(text, modeOf(item.id), item.vatRate);
    if (unitPrice !== undefined) updateItem(item.id, { unitPrice });
  };

  const switchMode = (item: InvoiceItem, next: PriceMode) => {
    setPriceModes((current) => ({ ...current, [item.id]: next }));
    setPriceTexts((current) => ({ ...current, [item.id]: shownPriceText(item, next, undefined) }));
  };

  const changeRate = (item: InvoiceItem, rate: number) => {
    updateItem(item.id, itemWithRate(item, modeOf(item.id), rate, priceTexts[item.id]));
  };

  const chooseCustomer = (customer: Customer) => {
    onChange({ ...invoice, customerId: customer.id, paymentTermsDays: customer.paymentTermsDays });
  };

  const toggleNewCustomer = () => {
    if (!newCustomerMode) setCustomerForm((current) => ({ ...current, paymentTermsDays: invoice.paymentTermsDays }));
    setNewCustomerMode(!newCustomerMode);
  };

  const changePostalCode = (postalCode: string) => {
    setCustomerForm((current) => {
      const found = cityForPostalCode(postalCode);
      return { ...current, postalCode, city: found && !current.city.trim() ? found : current.city };
    });
  };

  const readDocument = async (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    event.target.value = "";
    if (!file) return;
    if (isProviderMissing()) {
      say(
        "error",
        "Rechnungsauslesung ist in der Desktop-App noch nicht lokal angebunden. Bitte Rechnung manuell anlegen; ein Rückgriff auf einen Server auf diesem Rechner wird nicht verwendet.",
      );
      return;
    }
    say("loading", `Dokument "${file.name}" wird gelesen und Rechnung wird vorbereitet...`);
    try {
      const form = new FormData();
      form.append("file", file);
      const response = await requestOfficeInvoiceExtraction(form);
      let body: unknown = null;
      try {
        body = await response.json();
      } catch {
        body = null;
      }
      const answer = body && typeof body === "object" ? (body as Record<string, unknown>) : {};
      const extraction = readOfficeInvoiceExtraction(answer.extraction);
      if (!response.ok || answer.ok !== true || !extraction) {
        say(
          "error",
          typeof answer.message === "string" && answer.message
            ? answer.message
            : "Rechnung konnte nicht gelesen werden. Bitte manuell eintragen.",
        );
        return;
      }
      const outcome = applyOfficeInvoiceExtraction(invoice, extraction, customers, customerForm, cityForPostalCode);
      if (outcome.newCustomer) {
        setCustomerForm(outcome.newCustomer);
        setNewCustomerMode(true);
      }
      setPriceModes({});
      setPriceTexts({});
      onChange(outcome.invoice);
      say(outcome.tone, outcome.message);
    } catch (error) {
      say(
        "error",
        error instanceof Error && error.message
          ? error.message
          : "Rechnung konnte nicht gelesen werden. Bitte manuell eintragen.",
      );
    }
  };

  const save = () => {
    if (newCustomerMode && !customerForm.companyName.trim()) {
      say("error", "Bitte für den neuen Kunden mindestens Firma oder Name eintragen.");
      return;
    }
    if (newCustomerMode && customerForm.country?.trim() && !isoCountryCode(customerForm.country)) {
      say("error", unknownCountryMessage("des Kunden", customerForm.country));
      return;
    }
    const checked = newCustomerMode ? { ...invoice, customerId: customerForm.id } : invoice;
    const failures = invoiceCheckFailures(checked);
    if (failures.length > 0) {
      say("error", checkMessage(failures));
      return;
    }
    const figures = figureCheckMessage(checked);
    if (figures) {
      say("error", figures);
      return;
    }
    onSave(newCustomerMode ? customerForm : null);
  };

  const previewCustomer = newCustomerMode ? customerForm : chosen;
  const previewInvoice = newCustomerMode ? { ...invoice, customerId: customerForm.id } : invoice;

  return (
    <ModalFrame labelledBy={titleId} onClose={onClose} size="xl">
      <div className="flex items-start justify-between gap-3">
        <div>
          <p className="text-xs font-bold uppercase tracking-wide text-basil">Rechnungen</p>
          <h2 id={titleId} className="mt-1 text-xl font-semibold text-ink">
            {mode === "new" ? "Neue Rechnung erstellen" : "Rechnung bearbeiten"}
          </h2>
          <p className="mt-1 text-sm text-slate-600">
            {mode === "new"
              ? "Rechnung manuell anlegen oder per KI aus PDF, Foto, Auftrag oder alter Rechnung vorfüllen."
              : "Rechnungsdaten, Positionen und Status prüfen und speichern."}
          </p>
        </div>
        <button
          type="button"
          className={buttonClass.icon}
          aria-label="Dialog schließen"
          title="Dialog schließen"
          onClick={onClose}
        >
          <X className="h-4 w-4" aria-hidden="true" />
        </button>
      </div>

      {mode === "new" ? (
        <div className="apple-soft mt-4 rounded-2xl border p-4" data-invoice-reading>
          <p className="text-xs font-bold uppercase tracking-wide text-basil">Rechnung per KI vorbereiten</p>
          {providerMissing ? (
            <>
              <h3 className="mt-1 font-semibold text-ink">Die Auslesung ist in der Desktop-App noch nicht verbunden</h3>
              <p className="mt-1 text-sm text-slate-600">
                Die Rechnung kann manuell angelegt werden. Automatische KI-Auslesung wird erst aktiviert, wenn sie lokal
                oder über einen produktiven ZANTOR-Dienst angebunden ist.
              </p>
              {providerSettingsNotice ? (
                <p className="mt-2 text-sm text-rose-700" role="alert">
                  {providerSettingsNotice}
                </p>
              ) : null}
              <button type="button" className={`${buttonClass.secondary} mt-3`} disabled>
                Auslesung nicht verbunden
              </button>
            </>
          ) : (
            <>
              <h3 className="mt-1 font-semibold text-ink">PDF, Foto, Auftrag oder alte Rechnung auslesen</h3>
              <p className="mt-1 text-sm text-slate-600">
                Die KI füllt Kunde, Datum, Positionen, Preise und Steuer vor. Danach bitte kurz prüfen und speichern.
              </p>
              <input
                ref={fileInput}
                type="file"
                accept="application/pdf,.pdf,image/*"
                className="hidden"
                data-invoice-reading-input
                onChange={(event) => void readDocument(event)}
              />
              <button
                type="button"
                className={`${buttonClass.secondary} mt-3`}
                disabled={tone === "loading"}
                onClick={() => fileInput.current?.click()}
              >
                <FileUp className="h-4 w-4" aria-hidden="true" />
                Datei auslesen
              </button>
            </>
          )}
        </div>
      ) : null}

      {message ? (
        <p
          role="status"
          data-editor-message
          data-tone={tone}
          className={`mt-4 rounded-2xl border px-4 py-3 text-sm ${toneClasses[tone]}`}
        >
          {message}
        </p>
      ) : null}

      <SectionCard title="Rechnungsdaten" description="Kunde, Datum, Zahlungsziel und Status." className="mt-4">
        {!newCustomerMode ? (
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
                  <span className="rounded-full bg-basil/15 px-2.5 py-0.5 text-xs font-semibold text-basil">
                    ausgewählt
                  </span>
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
                          onClick={() => chooseCustomer(customer)}
                        >
                          <span className="block font-semibold text-ink">{customer.companyName}</span>
                          {customer.contactName ? (
                            <span className="block text-slate-600">{customer.contactName}</span>
                          ) : null}
                          {customer.email ? (
                            <span className="block text-xs text-slate-500">{customer.email}</span>
                          ) : null}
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
        ) : null}

        <div className="apple-soft mt-3 flex flex-wrap items-center justify-between gap-3 rounded-2xl border p-4">
          <div>
            <p className="font-semibold text-ink">
              {newCustomerMode ? "Kunde wird mit dieser Rechnung neu angelegt" : "Kunde noch nicht vorhanden?"}
            </p>
            <p className="text-sm text-slate-600">
              Lege Kunde und Rechnung in einem Schritt an, ohne vorher zur Kundenliste zu wechseln.
            </p>
          </div>
          <button type="button" className={buttonClass.secondary} onClick={toggleNewCustomer}>
            {newCustomerMode ? "Bestehenden Kunden wählen" : "+ Kunde direkt erstellen"}
          </button>
        </div>

        {newCustomerMode ? (
          <div className="mt-3 grid gap-3 sm:grid-cols-2" data-new-customer-form>
            <TextField
              label="Firma / Name"
              value={customerForm.companyName}
              onChange={(companyName) => setCustomerForm({ ...customerForm, companyName })}
            />
            <div className="sm:col-span-2">
              <ContactNameFields
                contactName={customerForm.contactName}
                onChange={(contactName) => setCustomerForm((current) => ({ ...current, contactName }))}
              />
            </div>
            <TextField
              label="E-Mail"
              type="email"
              value={customerForm.email}
              onChange={(email) => setCustomerForm({ ...customerForm, email })}
            />
            <TextField
              label="Straße"
              value={customerForm.street}
              onChange={(street) => setCustomerForm({ ...customerForm, street })}
            />
            <TextField label="PLZ" value={customerForm.postalCode} onChange={changePostalCode} />
            <TextField
              label="Ort"
              value={customerForm.city}
              onChange={(city) => setCustomerForm({ ...customerForm, city })}
            />
            <TextField
              label="Land"
              value={customerForm.country}
              onChange={(country) => setCustomerForm({ ...customerForm, country })}
            />
            <TextField
              label="USt-ID / Steuernummer optional"
              value={customerForm.vatId ?? ""}
              onChange={(vatId) => setCustomerForm({ ...customerForm, vatId })}
            />
            <TextField
              label="Leitweg-ID / Buyer Reference optional"
              value={customerForm.buyerReference}
              onChange={(buyerReference) => setCustomerForm({ ...customerForm, buyerReference })}
            />
            <NumberField
              label="Zahlungsziel Kunde"
              unit="Tage"
              min={0}
              step={1}
              value={customerForm.paymentTermsDays}
              onChange={(paymentTermsDays) => {
                setCustomerForm({ ...customerForm, paymentTermsDays });
                onChange({ ...invoice, paymentTermsDays });
              }}
            />
          </div>
        ) : null}

        <div className="mt-4 grid gap-3 sm:grid-cols-2 lg:grid-cols-3">
          <TextField label="Entwurfsnummer" value={invoice.invoiceNumber} readOnly onChange={() => undefined} />
          <NumberField
            label="Zahlungsziel"
            unit="Tage"
            min={0}
            step={1}
            value={invoice.paymentTermsDays}
            onChange={(paymentTermsDays) => onChange({ ...invoice, paymentTermsDays })}
          />
          <DateField
            label="Rechnungsdatum"
            value={invoice.invoiceDate}
            onChange={(invoiceDate) => onChange({ ...invoice, invoiceDate })}
          />
          <DateField
            label="Leistungsdatum"
            value={invoice.serviceDate}
            onChange={(serviceDate) => onChange({ ...invoice, serviceDate })}
          />
          <TextField label="Status" value="Entwurf" readOnly onChange={() => undefined} />
          <TextField
            label="Interne Notiz optional"
            value={invoice.note}
            onChange={(note) => onChange({ ...invoice, note })}
          />
        </div>
      </SectionCard>

      <SectionCard
        title="Positionen"
        description="Leistungen, Preise und Umsatzsteuer."
        className="mt-4"
        actions={
          <button
            type="button"
            className={buttonClass.secondary}
            onClick={() => onChange({ ...invoice, items: [...invoice.items, createInvoiceItem(Date.now())] })}
          >
            <Plus className="h-4 w-4" aria-hidden="true" />
            Position hinzufügen
          </button>
        }
      >
        <div className="space-y-3">
          {invoice.items.map((item) => {
            const priceMode = modeOf(item.id);
            return (
              <div
                key={item.id}
                className="apple-soft grid gap-3 rounded-2xl border p-3 md:grid-cols-[2fr_0.7fr_auto_1fr_0.7fr_auto]"
                data-item={item.id}
              >
                <ItemLineFields
                  item={item}
                  onItem={(partial) => updateItem(item.id, partial)}
                  modeSwitch={<PriceModeSwitch mode={priceMode} onChange={(next) => switchMode(item, next)} />}
                  price={
                    <ItemPriceField
                      mode={priceMode}
                      value={shownPriceText(item, priceMode, priceTexts[item.id])}
                      onChange={(text) => typePrice(item, text)}
                    />
                  }
                  onRate={(rate) => changeRate(item, rate)}
                />
                {invoice.items.length > 1 ? (
                  <div className="flex items-end">
                    <button
                      type="button"
                      className={buttonClass.icon}
                      title="Position löschen"
                      aria-label="Position löschen"
                      onClick={() =>
                        onChange({ ...invoice, items: invoice.items.filter((entry) => entry.id !== item.id) })
                      }
                    >
                      <Trash2 className="h-4 w-4 text-tomato" aria-hidden="true" />
                    </button>
                  </div>
                ) : null}
              </div>
            );
          })}
        </div>
      </SectionCard>

      <div className="mt-4 grid gap-2 sm:grid-cols-3" data-editor-totals>
        <div className="rounded-xl bg-paper px-4 py-2.5 text-sm">
          <span className="text-slate-500">Netto</span>{" "}
          <strong className="float-right tabular-nums text-ink">{formatEuro(totals.net)}</strong>
        </div>
        <div className="rounded-xl bg-paper px-4 py-2.5 text-sm">
          <span className="text-slate-500">USt</span>{" "}
          <strong className="float-right tabular-nums text-ink">{formatEuro(totals.vat)}</strong>
        </div>
        <div className="rounded-xl bg-ink px-4 py-2.5 text-sm text-white">
          <span className="text-white/70">Brutto</span>{" "}
          <strong className="float-right tabular-nums">{formatEuro(totals.gross)}</strong>
        </div>
      </div>

      <div className="mt-5 flex flex-wrap justify-end gap-2">
        <button
          type="button"
          className={buttonClass.secondary}
          onClick={() => onPreview(previewInvoice, previewCustomer)}
        >
          Vorschau
        </button>
        <button type="button" className={buttonClass.secondary} onClick={onClose}>
          Abbrechen
        </button>
        <button type="button" className={buttonClass.primary} onClick={save}>
          {newCustomerMode ? "Kunde und Rechnung speichern" : "Rechnung speichern"}
        </button>
      </div>
    </ModalFrame>
  );
}
