import { FileSearch, Plus, Trash2 } from "lucide-react";
import { useEffect, useId, useMemo, useRef, useState, type ChangeEvent } from "react";
import { errorText } from "../base/error-text";
import { isoCountryCode, issuerCountryName, unknownCountryMessage } from "../invoicing/countries";
import { useRowWindow } from "../ui/row-window";
import { requestCustomerExtraction } from "../extraction/provider-client";
import { deleteCustomer, upsertCustomer } from "../invoicing/operations";
import { createCustomer, type Customer } from "../invoicing/records";
import {
  applyCustomerExtraction,
  changeCity,
  changePostalCode,
  cityNote,
  customerDeleteDescription,
  customerDeleteLabel,
  customerDeleteTitle,
  filterCustomers,
  prefillLoadingText,
  prefillTexts,
  type CustomerExtraction,
} from "./customers-model";
import { ConfirmDialog } from "../ui/confirm-dialog";
import { joinContactName, splitContactName } from "../base/contact-name";
import { DialogHeader, ModalFrame } from "../ui/modal";
import { NumberField, TextField } from "../ui/fields";
import { SectionCard } from "../ui/panels";
import { buttonClass } from "../ui/buttons";
import { DataTable } from "../ui/data-table";
import type { CustomersViewProps } from "./view-props";
import { EditorSection } from "./module-pieces";

// The customers view: searchable list, editor dialog with document prefill and postal lookup,
// deletion with a warning about documents that still name the customer.

export function ContactNameFields({
  contactName,
  onChange,
}: {
  contactName: string;
  onChange: (contactName: string) => void;
}) {
  const parts = splitContactName(contactName, "firstName");
  const [firstName, setFirstName] = useState(parts.firstName);
  const [lastName, setLastName] = useState(parts.lastName);
  const lastReported = useRef(contactName);

  // A contact name set from outside (prefill, another customer) replaces the typed parts.
  useEffect(() => {
    if (contactName === lastReported.current) return;
    lastReported.current = contactName;
    const next = splitContactName(contactName, "firstName");
    setFirstName(next.firstName);
    setLastName(next.lastName);
  }, [contactName]);

  const report = (first: string, last: string) => {
    setFirstName(first);
    setLastName(last);
    const joined = joinContactName(first, last);
    lastReported.current = joined;
    onChange(joined);
  };

  return (
    <div className="grid gap-3 sm:grid-cols-2">
      <TextField label="Vorname Kontaktperson" value={firstName} onChange={(text) => report(text, lastName)} />
      <TextField label="Nachname Kontaktperson" value={lastName} onChange={(text) => report(firstName, text)} />
    </div>
  );
}

/** The deletion question of the invoices view, on the kit's confirmation dialog. */
export function ConfirmDeleteDialog({
  eyebrow,
  title,
  description,
  onClose,
  onConfirm,
}: {
  eyebrow: string;
  title: string;
  description: string;
  onClose: () => void;
  onConfirm: () => void;
}) {
  return (
    <ConfirmDialog
      danger
      eyebrow={eyebrow}
      title={title}
      text={description}
      confirmLabel="Löschen"
      onCancel={onClose}
      onConfirm={onConfirm}
    />
  );
}

type PrefillStatus = "idle" | "loading" | "success" | "error";

const prefillBoxStyles: Record<PrefillStatus, string> = {
  idle: "",
  loading: "border-basil/30 bg-basil/10 text-ink",
  success: "border-basil/40 bg-basil/15 text-basil",
  error: "border-tomato/40 bg-tomato/10 text-tomato",
};

async function readCustomerExtraction(file: File): Promise<{ extraction: CustomerExtraction } | { error: string }> {
  const form = new FormData();
  form.append("file", file, file.name);
  const response = await requestCustomerExtraction(form);
  let body: unknown = null;
  try {
    body = await response.json();
  } catch {
    body = null;
  }
  const answer =
    body && typeof body === "object" ? (body as { ok?: unknown; extraction?: unknown; message?: unknown }) : null;
  if (!response.ok || !answer || answer.ok === false || !answer.extraction || typeof answer.extraction !== "object") {
    const message =
      answer && typeof answer.message === "string" && answer.message.trim() ? answer.message : prefillTexts.failed;
    return { error: message };
  }
  return { extraction: answer.extraction as CustomerExtraction };
}

export function CustomerEditor({
  customer,
  mode,
  onChange,
  onClose,
  onSave,
}: {
  customer: Customer;
  mode: "new" | "edit";
  onChange: (customer: Customer) => void;
  onClose: () => void;
  onSave: () => void;
}) {
  const titleId = useId();
  const [prefillStatus, setPrefillStatus] = useState<PrefillStatus>("idle");
  const [prefillText, setPrefillText] = useState("");
  const [automaticCity, setAutomaticCity] = useState("");
  const [lookupNote, setLookupNote] = useState("");
  // Field errors show once saving was tried, at the field that is wrong.
  const [saveTried, setSaveTried] = useState(false);
  const countryError =
    saveTried && customer.country?.trim() && !isoCountryCode(customer.country)
      ? unknownCountryMessage("des Kunden", customer.country)
      : undefined;
  const latest = useRef(customer);
  latest.current = customer;
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const change = (next: Customer) => {
    latest.current = next;
    onChange(next);
  };
  const set = <K extends keyof Customer>(field: K, value: Customer[K]) => change({ ...latest.current, [field]: value });

  const typePostalCode = (text: string) => {
    const next = changePostalCode({ customer: latest.current, automaticCity, note: lookupNote }, text);
    setAutomaticCity(next.automaticCity);
    setLookupNote(next.note);
    change(next.customer);
  };
  const typeCity = (text: string) => {
    const next = changeCity({ customer: latest.current, automaticCity, note: lookupNote }, text);
    setAutomaticCity(next.automaticCity);
    change(next.customer);
  };

  const prefill = async (event: ChangeEvent<HTMLInputElement>) => {
    const input = event.target;
    const file = input.files?.[0];
    input.value = "";
    if (!file) return;
    setPrefillStatus("loading");
    setPrefillText(prefillLoadingText(file.name));
    let outcome: Awaited<ReturnType<typeof readCustomerExtraction>>;
    try {
      outcome = await readCustomerExtraction(file);
    } catch (error) {
      outcome = { error: errorText(error, prefillTexts.failed) };
    }
    if (!mounted.current) return;
    if ("error" in outcome) {
      setPrefillStatus("error");
      setPrefillText(outcome.error);
      return;
    }
    const result = applyCustomerExtraction(latest.current, outcome.extraction);
    change(result.customer);
    if (result.city !== undefined) {
      setAutomaticCity(result.city);
      setLookupNote(cityNote(result.city));
    }
    setPrefillStatus(result.hasWarnings ? "error" : "success");
    setPrefillText(result.hasWarnings ? prefillTexts.withWarnings : prefillTexts.success);
  };

  return (
    <ModalFrame labelledBy={titleId} onClose={onClose} size="lg">
      <DialogHeader
        titleId={titleId}
        eyebrow="Kundenverwaltung"
        title={mode === "edit" ? "Kunde bearbeiten" : "Neuen Kunden anlegen"}
        description="Diese Daten werden für Angebote, Rechnungen, Zahlungsziel und spätere Auswertungen genutzt."
        onClose={onClose}
      />
      <div className="mt-4 space-y-4">
        <EditorSection title="Firma & Kontakt" description="Wer bekommt Angebot oder Rechnung?">
          <TextField
            label="Firma"
            required
            value={customer.companyName}
            onChange={(text) => set("companyName", text)}
          />
          <ContactNameFields contactName={customer.contactName} onChange={(text) => set("contactName", text)} />
          <TextField label="E-Mail" type="email" value={customer.email} onChange={(text) => set("email", text)} />
        </EditorSection>
        <EditorSection title="Adresse" description="Anschrift für Rechnungsdokumente.">
          <p className="rounded-xl bg-paper px-3 py-2 text-xs text-slate-600">
            E-Rechnung: Straße, PLZ, Ort und Land werden für eine gültige XRechnung benötigt.
          </p>
          <TextField label="Straße" value={customer.street} onChange={(text) => set("street", text)} />
          <div className="grid gap-3 sm:grid-cols-[10rem_1fr]">
            <TextField label="PLZ" value={customer.postalCode} onChange={typePostalCode} />
            <TextField label="Ort" value={customer.city} onChange={typeCity} />
          </div>
          {lookupNote ? (
            <p className="text-xs font-medium text-basil" data-lookup-note>
              {lookupNote}
            </p>
          ) : null}
          <TextField
            label="Land"
            value={customer.country}
            error={countryError}
            onChange={(text) => set("country", text)}
          />
        </EditorSection>
        <EditorSection title="Rechnung & Steuer" description="Standardwerte für neue Rechnungen.">
          <NumberField
            label="Zahlungsziel"
            unit="Tage"
            value={customer.paymentTermsDays}
            onChange={(days) => set("paymentTermsDays", Math.max(0, Math.trunc(days)))}
          />
          <TextField label="USt-ID optional" value={customer.vatId ?? ""} onChange={(text) => set("vatId", text)} />
          <div className="rounded-xl border border-basil/30 bg-basil/10 p-3">
            <TextField
              label="Leitweg-ID / Buyer Reference optional"
              value={customer.buyerReference}
              onChange={(text) => set("buyerReference", text)}
            />
            <p className="mt-1 text-xs text-slate-600">
              Wichtig für E-Rechnung: Bei vielen öffentlichen Auftraggebern ist diese Nummer Pflicht.
            </p>
          </div>
          <p className="text-xs text-slate-500">
            Neue Rechnungen übernehmen automatisch das Zahlungsziel dieses Kunden.
          </p>
        </EditorSection>
        <section className="rounded-2xl border border-dashed border-basil/40 bg-paper p-4">
          <p className="text-xs font-bold uppercase tracking-wide text-basil">Kunde per Foto oder PDF anlegen</p>
          <h3 className="mt-1 text-sm font-semibold text-ink">Alte Rechnung, Angebot oder Adressfoto auslesen</h3>
          <p className="mt-1 text-xs text-slate-600">
            Die KI sucht den Rechnungsempfänger oder Angebotsempfänger und füllt die Kundendaten oben vor. Bitte danach
            kurz prüfen.
          </p>
          <label className={`${buttonClass.secondary} mt-3 cursor-pointer`}>
            <FileSearch className="h-4 w-4" aria-hidden="true" />
            Datei auslesen
            <input type="file" accept="application/pdf,.pdf,image/*" className="sr-only" onChange={prefill} />
          </label>
          {prefillText ? (
            <p
              role="status"
              data-prefill-status={prefillStatus}
              className={`mt-3 rounded-xl border px-3 py-2 text-sm ${prefillBoxStyles[prefillStatus]}`}
            >
              {prefillText}
            </p>
          ) : null}
        </section>
      </div>
      <footer className="mt-5 flex justify-end gap-2">
        <button type="button" className={buttonClass.secondary} onClick={onClose}>
          Abbrechen
        </button>
        <button
          type="button"
          className={buttonClass.primary}
          onClick={() => {
            setSaveTried(true);
            onSave();
          }}
        >
          Kunden speichern
        </button>
      </footer>
    </ModalFrame>
  );
}

export function CustomerList({ data, setData, notify, issuer }: CustomersViewProps) {
  const [query, setQuery] = useState("");
  // A new customer is in the business's own country until the user says otherwise.
  const fresh = () => createCustomer(Date.now(), issuerCountryName(issuer));
  const [working, setWorking] = useState<Customer>(fresh);
  const [editorMode, setEditorMode] = useState<"new" | "edit" | null>(null);
  const [editorKey, setEditorKey] = useState(0);
  const [pendingDelete, setPendingDelete] = useState<Customer | null>(null);

  const shown = useMemo(() => filterCustomers(data.customers, query), [data.customers, query]);
  const rowWindow = useRowWindow(shown.length);

  const openEditor = (mode: "new" | "edit", customer: Customer) => {
    setWorking(customer);
    setEditorMode(mode);
    setEditorKey((key) => key + 1);
  };

  const save = () => {
    // An e-invoice needs the country as an ISO code; a text that names no country is refused here.
    if (working.country?.trim() && !isoCountryCode(working.country)) {
      notify(unknownCountryMessage("des Kunden", working.country));
      return;
    }
    setData((current) => upsertCustomer(current, working));
    notify("Kunde gespeichert. Er ist sofort in Rechnungen auswählbar.");
    setWorking(fresh());
    setEditorMode(null);
  };

  const confirmDelete = () => {
    if (!pendingDelete) return;
    const id = pendingDelete.id;
    setData((current) => deleteCustomer(current, id));
    if (editorMode !== null && working.id === id) {
      setWorking(fresh());
      setEditorMode(null);
    }
    setPendingDelete(null);
    notify("Kunde gelöscht.");
  };

  return (
    <SectionCard
      title="Kundenliste"
      description="Kunden für Angebote und Rechnungen. Neue Kunden sind sofort in der Rechnungserstellung verfügbar."
      actions={
        <button type="button" className={buttonClass.primary} onClick={() => openEditor("new", fresh())}>
          <Plus className="h-4 w-4" aria-hidden="true" />
          Neuer Kunde
        </button>
      }
    >
      <div className="max-w-xl">
        <TextField
          label="Kunden suchen"
          type="search"
          placeholder="Name, Firma, E-Mail, Ort oder USt-ID suchen..."
          value={query}
          onChange={setQuery}
        />
        {query.trim() ? (
          <p className="mt-1 text-xs text-slate-500" data-search-count>
            {shown.length} von {data.customers.length} Kunden gefunden.
          </p>
        ) : null}
      </div>
      <div className="mt-4 overflow-x-auto">
        <DataTable
          look="module"
          minWidth="min-w-[40rem]"
          headers={["Firma", "Kontakt", "E-Mail", "Zahlungsziel", "Aktion"]}
          emptyText="Kein Kunde passt zu dieser Suche."
          rows={shown.slice(rowWindow.from, rowWindow.to)}
          before={rowWindow.above}
          after={rowWindow.below}
          renderRow={(customer) => (
            <tr key={customer.id} className="border-t border-line" data-customer-row={customer.id}>
              <td className="px-3 py-2 font-medium text-ink">{customer.companyName}</td>
              <td className="px-3 py-2">{customer.contactName}</td>
              <td className="px-3 py-2">{customer.email}</td>
              <td className="px-3 py-2">{customer.paymentTermsDays} Tage</td>
              <td className="px-3 py-2">
                <div className="flex gap-2">
                  <button
                    type="button"
                    className={buttonClass.small}
                    aria-label={`Kunde ${customer.companyName} bearbeiten`}
                    onClick={() => openEditor("edit", { ...customer })}
                  >
                    Bearbeiten
                  </button>
                  <button
                    type="button"
                    className={buttonClass.icon}
                    title="Kunden löschen"
                    aria-label={customerDeleteLabel(customer)}
                    onClick={() => setPendingDelete(customer)}
                  >
                    <Trash2 className="h-4 w-4 text-tomato" aria-hidden="true" />
                  </button>
                </div>
              </td>
            </tr>
          )}
        />
      </div>
      {editorMode !== null ? (
        <CustomerEditor
          key={editorKey}
          customer={working}
          mode={editorMode}
          onChange={setWorking}
          onClose={() => setEditorMode(null)}
          onSave={save}
        />
      ) : null}
      {pendingDelete ? (
        <ConfirmDialog
          danger
          eyebrow="Kunde löschen"
          title={customerDeleteTitle(pendingDelete)}
          text={customerDeleteDescription(data, pendingDelete.id)}
          confirmLabel="Löschen"
          onCancel={() => setPendingDelete(null)}
          onConfirm={confirmDelete}
        />
      ) : null}
    </SectionCard>
  );
}

/** The name under which the module root imports the view. */
export const CustomersView = CustomerList;
