import { X } from "lucide-react";
import { useEffect, useId, useRef, useState } from "react";
import { formatEuro } from "../accounting/money";
import { errorText } from "../base/error-text";
import { isoCountryCode, unknownCountryMessage } from "../invoicing/countries";
import { isProviderMissing } from "../extraction/provider-client";
import { createCustomer, customersById, type Customer, type Invoice } from "../invoicing/records";
import { invoiceTotals } from "../invoicing/totals";
import { cityForPostalCode } from "./customers-model";
import { CustomerPicker, NewCustomerSwitch, usePickerState } from "./customer-picker";
import { NewCustomerFields } from "./invoice-customer-fields";
import {
  applyOfficeInvoiceExtraction,
  checkMessage,
  figureCheckMessage,
  invoiceCheckFailures,
} from "./invoice-editor-model";
import { InvoiceItemsSection, useItemPrices } from "./invoice-items-section";
import { issuerCountryName, issuerTaxProfile } from "../invoicing/countries";
import { unreadablePriceMessage } from "../invoicing/item-prices";
import { InvoiceReadingBox, providerMissingMessage, readInvoiceDocument } from "./invoice-reading-box";
import { buttonClass } from "../ui/buttons";
import { DateField, NumberField, TextField } from "../ui/fields";
import { ModalFrame } from "../ui/modal";
import { SectionCard } from "../ui/panels";

// The dialog in which a draft invoice is created or edited, optionally prefilled from a
// document through the extraction provider.

type Tone = "idle" | "loading" | "success" | "error";

const toneClasses: Record<Tone, string> = {
  idle: "border-line bg-white text-slate-600",
  loading: "border-sky-200 bg-sky-50 text-sky-800",
  success: "border-basil/30 bg-basil/10 text-ink",
  error: "border-tomato/30 bg-tomato/10 text-tomato",
};

export interface InvoiceEditorProps {
  /** The invoice as opened; the editor keeps the draft, so a key renders the dialog, not the view behind it. */
  initial: Invoice;
  customers: readonly Customer[];
  mode: "new" | "edit";
  onPreview: (invoice: Invoice, customer: Customer | null) => void;
  onSave: (invoice: Invoice, newCustomer: Customer | null) => void;
  onClose: () => void;
  /** The issuing business: new lines take its standard rate, and its country's rates are checked. */
  issuer?: { country?: string | null } | null;
}

function EditorTotals({ invoice }: { invoice: Invoice }) {
  const totals = invoiceTotals(invoice.items);
  return (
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
  );
}

export function InvoiceEditor({ initial, customers, mode, onPreview, onSave, onClose, issuer }: InvoiceEditorProps) {
  const titleId = useId();
  const [invoice, onChange] = useState(initial);
  const [message, setMessage] = useState("");
  const [tone, setTone] = useState<Tone>("idle");
  const [said, setSaid] = useState(0);
  const messageRef = useRef<HTMLParagraphElement>(null);
  // The message stands above the form and the buttons that cause it sit at its foot: each one said is brought into view.
  useEffect(() => {
    if (said > 0) messageRef.current?.scrollIntoView?.({ block: "nearest" });
  }, [said]);
  const [newCustomerMode, setNewCustomerMode] = useState(false);
  const [customerForm, setCustomerForm] = useState<Customer>(() => ({
    ...createCustomer(Date.now(), issuerCountryName(issuer)),
    paymentTermsDays: invoice.paymentTermsDays,
  }));
  const { picker, onPicker } = usePickerState(mode);
  const prices = useItemPrices();

  const chosen = customersById(customers).get(invoice.customerId) ?? null;
  const say = (nextTone: Tone, text: string) => {
    setTone(nextTone);
    setMessage(text);
    setSaid((count) => count + 1);
  };

  const toggleNewCustomer = () => {
    if (!newCustomerMode) setCustomerForm((current) => ({ ...current, paymentTermsDays: invoice.paymentTermsDays }));
    setNewCustomerMode(!newCustomerMode);
  };

  const readDocument = async (file: File) => {
    if (isProviderMissing()) {
      say("error", providerMissingMessage);
      return;
    }
    say("loading", `Dokument "${file.name}" wird gelesen und Rechnung wird vorbereitet...`);
    const read = await readInvoiceDocument(file);
    if ("message" in read) {
      say("error", read.message);
      return;
    }
    try {
      const outcome = applyOfficeInvoiceExtraction(
        invoice,
        read.extraction,
        customers,
        customerForm,
        cityForPostalCode,
      );
      if (outcome.newCustomer) {
        setCustomerForm(outcome.newCustomer);
        setNewCustomerMode(true);
      }
      prices.reset();
      onChange(outcome.invoice);
      say(outcome.tone, outcome.message);
    } catch (error) {
      const unreadable = "Rechnung konnte nicht gelesen werden. Bitte manuell eintragen.";
      say("error", errorText(error, unreadable));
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
    const unreadablePrices = unreadablePriceMessage(invoice.items, prices.texts);
    if (unreadablePrices) {
      say("error", unreadablePrices);
      return;
    }
    const checked = newCustomerMode ? { ...invoice, customerId: customerForm.id } : invoice;
    const failures = invoiceCheckFailures(checked);
    if (failures.length > 0) {
      say("error", checkMessage(failures));
      return;
    }
    const figures = figureCheckMessage(checked, issuer);
    if (figures) {
      say("error", figures);
      return;
    }
    onSave(invoice, newCustomerMode ? customerForm : null);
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
        <InvoiceReadingBox busy={tone === "loading"} onFile={(file) => void readDocument(file)} />
      ) : null}

      {message ? (
        <p
          ref={messageRef}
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
          <CustomerPicker
            customers={customers}
            selectedId={invoice.customerId}
            mode={mode}
            document="invoice"
            picker={picker}
            onPicker={onPicker}
            onChoose={(customer) =>
              onChange({ ...invoice, customerId: customer.id, paymentTermsDays: customer.paymentTermsDays })
            }
          />
        ) : null}

        <NewCustomerSwitch document="invoice" creating={newCustomerMode} onToggle={toggleNewCustomer} />

        {newCustomerMode ? (
          <NewCustomerFields
            customer={customerForm}
            onChange={setCustomerForm}
            onPaymentTerms={(paymentTermsDays) => onChange({ ...invoice, paymentTermsDays })}
          />
        ) : null}

        <div className="mt-4 grid gap-3 sm:grid-cols-2 lg:grid-cols-3">
          <TextField label="Entwurfsnummer" value={invoice.invoiceNumber} readOnly onChange={() => undefined} />
          <NumberField
            label="Zahlungsziel"
            unit="Tage"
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

      <InvoiceItemsSection
        invoice={invoice}
        onChange={onChange}
        prices={prices}
        standardRate={issuerTaxProfile(issuer).standardRate}
      />
      <EditorTotals invoice={invoice} />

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
