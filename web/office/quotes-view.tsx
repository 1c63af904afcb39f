import { ArrowRightLeft, Eye, FileDown, Mail, Pencil, Plus, Trash2 } from "lucide-react";
import { useId, useState, type ReactNode } from "react";
import { formatDate, formatEuro } from "../accounting/money";
import { openMailDraft, saveBinaryDownload } from "../documents/file-handoff";
import {
  buildQuoteMailDraft,
  readMailTemplate,
  saveMailTemplate,
  defaultQuoteMailTemplate,
} from "../documents/mail-drafts";
import { renderQuotePdf } from "../documents/pdf-layouts";
import { renderQuoteHtml } from "../documents/print-views";
import type { SenderProfile } from "../documents/sender-profile";
import { defaultDocumentDate } from "../invoicing/document-dates";
import { convertQuoteToInvoice, deleteQuote, upsertCustomer, upsertQuote } from "../invoicing/operations";
import { createCustomer, type Customer, type InvoiceItem, type Quote } from "../invoicing/records";
import { invoiceTotals } from "../invoicing/totals";
import { ConfirmDeleteDialog, ContactNameFields } from "./customers-view";
import { cityForPostalCode } from "./customers-model";
import { DateField, TextField } from "../ui/fields";
import { ItemLineFields, ItemPriceField } from "../ui/items-editor";
import { DialogHeader, ModalFrame } from "../ui/modal";
import { SectionCard, StatLine } from "../ui/panels";
import { buttonClass } from "../ui/buttons";
import { periodLabelOr, quotesInMonth } from "./module-labels";
import type { QuotesViewProps } from "./view-props";
import { DocumentPreviewDialog, QuoteMailTemplateDialog, type DocumentPreview } from "./quotes-dialogs";
import {
  convertedInvoiceOf,
  newQuote,
  newQuoteItem,
  pickableCustomers,
  quoteFileNamePart,
  quoteMatchesSearch,
  quoteSaveError,
} from "./quotes-model";
import { itemWithRate, shownPriceText, unitPriceFromText, type PriceMode } from "../invoicing/item-prices";

// The quotes view: the month's quotes as cards with their outputs, the editor with an
// optional new customer, conversion into a draft invoice and deletion.

function errorText(error: unknown): string {
  return error instanceof Error && error.message ? error.message : String(error);
}

async function renderPdfOrNotify(
  quote: Quote,
  customer: Customer | undefined,
  sender: SenderProfile,
  notify: (text: string) => void,
) {
  try {
    return await renderQuotePdf(quote, customer ?? null, sender);
  } catch (error) {
    console.warn("Angebots-PDF konnte nicht erzeugt werden:", error);
    notify(`PDF konnte nicht erzeugt werden: ${errorText(error)}`);
    return null;
  }
}

interface QuoteOutputs {
  pdf(quote: Quote, customer: Customer | undefined): Promise<void>;
  mail(quote: Quote, customer: Customer | undefined): Promise<void>;
  preview(quote: Quote, customer: Customer | undefined): void;
}

function quoteOutputs(
  sender: SenderProfile,
  template: string,
  notify: (text: string) => void,
  setPreview: (preview: DocumentPreview | null) => void,
): QuoteOutputs {
  const outputs: QuoteOutputs = {
    async pdf(quote, customer) {
      const fileName = `angebot-${quoteFileNamePart(quote)}.pdf`;
      const bytes = await renderPdfOrNotify(quote, customer, sender, notify);
      if (!bytes) return;
      const saved = await saveBinaryDownload(fileName, bytes);
      notify(
        saved !== null
          ? `PDF ${fileName} wurde gespeichert.`
          : "PDF konnte nicht gespeichert werden. Bitte erneut versuchen.",
      );
    },
    async mail(quote, customer) {
      const fileName = `Angebot-${quoteFileNamePart(quote)}.pdf`;
      const draft = buildQuoteMailDraft(quote, customer ?? null, sender, template);
      const bytes = await renderPdfOrNotify(quote, customer, sender, notify);
      if (!bytes) return;
      const saved = await saveBinaryDownload(fileName, bytes);
      if (saved !== null) {
        notify(`PDF ${fileName} wurde heruntergeladen. E-Mail wird geöffnet, bitte PDF anhängen.`);
        setTimeout(() => openMailDraft(draft), 350);
      } else {
        notify(
          "PDF konnte nicht automatisch erzeugt werden. E-Mail wurde vorbereitet, Angebot bitte über PDF speichern.",
        );
        openMailDraft(draft);
      }
    },
    preview(quote, customer) {
      setPreview({
        title: `Angebot ${quote.quoteNumber}`,
        html: renderQuoteHtml(quote, customer ?? null, sender),
        onPrint: () => void outputs.pdf(quote, customer),
        onMail: () => void outputs.mail(quote, customer),
      });
    },
  };
  return outputs;
}

function QuoteCard({
  quote,
  customer,
  convertedNumber,
  onEdit,
  onDelete,
  onConvert,
  outputs,
}: {
  quote: Quote;
  customer: Customer | undefined;
  convertedNumber: string | undefined;
  onEdit: () => void;
  onDelete: () => void;
  onConvert: () => void;
  outputs: QuoteOutputs;
}) {
  const converted = convertedNumber !== undefined;
  const gross = invoiceTotals(quote.items).gross;
  return (
    <article className="rounded-2xl border border-line bg-white/80 p-4" data-quote-card={quote.id}>
      <div className="flex flex-wrap items-start justify-between gap-3">
        <div>
          <div className="flex flex-wrap items-center gap-2">
            <h3 className="text-base font-semibold text-ink">{quote.quoteNumber}</h3>
            {converted ? (
              <span className="rounded-full bg-basil/15 px-2.5 py-0.5 text-xs font-semibold text-basil">
                Rechnung erstellt
              </span>
            ) : null}
          </div>
          <p className="mt-1 text-sm text-slate-600">
            {customer?.companyName || "Unbekannter Kunde"} · gültig bis {formatDate(quote.validUntil)}
          </p>
          {converted ? (
            <p className="mt-1 text-sm text-slate-600">
              Dieses Angebot wurde in Rechnung {convertedNumber} umgewandelt.
            </p>
          ) : null}
        </div>
        <div className="text-right">
          <p className="text-lg font-semibold tabular-nums text-ink">{formatEuro(gross)}</p>
          <p className="text-xs text-slate-500">{converted ? "Umgewandelt" : "Noch offen"}</p>
        </div>
      </div>
      {quote.note.trim() ? (
        <p className="mt-2 text-sm text-slate-600">
          <span className="font-semibold">Interne Notiz:</span> {quote.note}
        </p>
      ) : null}
      <div className="mt-3 flex flex-wrap gap-2">
        <button
          type="button"
          className={buttonClass.small}
          aria-label={`Angebot ${quote.quoteNumber} bearbeiten`}
          onClick={onEdit}
        >
          <Pencil className="h-3.5 w-3.5" aria-hidden="true" />
          Bearbeiten
        </button>
        <button type="button" className={buttonClass.small} onClick={() => outputs.preview(quote, customer)}>
          <Eye className="h-3.5 w-3.5" aria-hidden="true" />
          Vorschau
        </button>
        <button type="button" className={buttonClass.small} onClick={() => void outputs.pdf(quote, customer)}>
          <FileDown className="h-3.5 w-3.5" aria-hidden="true" />
          PDF
        </button>
        <button type="button" className={buttonClass.small} onClick={() => void outputs.mail(quote, customer)}>
          <Mail className="h-3.5 w-3.5" aria-hidden="true" />
          E-Mail
        </button>
        <button
          type="button"
          className={buttonClass.small}
          title="Angebot löschen"
          aria-label={`Angebot ${quote.quoteNumber} löschen`}
          onClick={onDelete}
        >
          <Trash2 className="h-3.5 w-3.5 text-tomato" aria-hidden="true" />
          Löschen
        </button>
        <button
          type="button"
          className={`${buttonClass.small} disabled:opacity-50`}
          disabled={converted}
          onClick={onConvert}
        >
          <ArrowRightLeft className="h-3.5 w-3.5" aria-hidden="true" />
          {converted ? "Rechnung wurde erstellt" : "In Rechnung umwandeln"}
        </button>
      </div>
    </article>
  );
}

export function QuoteDeleteDialog({
  quote,
  onClose,
  onConfirm,
}: {
  quote: Quote;
  onClose: () => void;
  onConfirm: () => void;
}) {
  return (
    <ConfirmDeleteDialog
      eyebrow="Angebot löschen"
      title={`${quote.quoteNumber} wirklich löschen?`}
      description="Das Angebot wird aus der Liste entfernt. Danach kannst du direkt ein neues Angebot anlegen."
      onClose={onClose}
      onConfirm={onConfirm}
    />
  );
}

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

function EditorSection({ title, description, children }: { title: string; description: string; children: ReactNode }) {
  return (
    <section className="rounded-2xl border border-line bg-paper/60 p-4">
      <h3 className="text-sm font-semibold text-ink">{title}</h3>
      <p className="text-xs text-slate-500">{description}</p>
      <div className="mt-3 space-y-3">{children}</div>
    </section>
  );
}

export function QuoteEditor({
  initial,
  mode,
  customers,
  outputs,
  onClose,
  onSave,
}: {
  initial: Quote;
  mode: "new" | "edit";
  customers: readonly Customer[];
  outputs: QuoteOutputs;
  onClose: () => void;
  onSave: (quote: Quote, newCustomer: Customer | null) => void;
}) {
  const titleId = useId();
  const [quote, setQuote] = useState<Quote>(initial);
  const [pickerOpen, setPickerOpen] = useState(mode === "new");
  const [pickerSearch, setPickerSearch] = useState("");
  const [creatingCustomer, setCreatingCustomer] = useState(false);
  const [newCustomer, setNewCustomer] = useState<Customer>(() => createCustomer());
  const [entries, setEntries] = useState<Record<string, PriceEntry>>({});
  const [error, setError] = useState("");

  const selected = customers.find((customer) => customer.id === quote.customerId);
  const outputCustomer = creatingCustomer ? newCustomer : selected;
  const totals = invoiceTotals(quote.items);
  const entryOf = (id: string): PriceEntry => entries[id] ?? { mode: "net" };
  const setItem = (next: InvoiceItem) =>
    setQuote((current) => ({ ...current, items: current.items.map((item) => (item.id === next.id ? next : item)) }));
  const setNew = <K extends keyof Customer>(field: K, value: Customer[K]) =>
    setNewCustomer((current) => ({ ...current, [field]: value }));
  const hits = pickableCustomers(customers, pickerSearch);

  const save = () => {
    const problem = quoteSaveError(quote, creatingCustomer ? newCustomer : null);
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
        <EditorSection title="Angebotsdaten" description="Kunde, Angebotsnummer, Datum und Gültigkeit.">
          {!creatingCustomer ? (
            <div className="rounded-2xl border border-line bg-white p-3" data-customer-card>
              <div className="flex flex-wrap items-start justify-between gap-2">
                <div>
                  <p className="text-xs font-semibold text-slate-500">Kunde auswählen</p>
                  <p className="font-semibold text-ink">
                    {selected ? selected.companyName : "Noch kein Kunde gewählt"}
                  </p>
                  <p className="text-xs text-slate-500">
                    {selected
                      ? [selected.contactName, selected.email, selected.city].filter((part) => part).join(" · ") ||
                        "Kundendaten vorhanden"
                      : "Suche oder wähle einen bestehenden Kunden aus."}
                  </p>
                </div>
                <div className="flex items-center gap-2">
                  {selected ? (
                    <span className="rounded-full bg-basil/15 px-2.5 py-0.5 text-xs font-semibold text-basil">
                      ausgewählt
                    </span>
                  ) : null}
                  {mode === "edit" ? (
                    <button type="button" className={buttonClass.small} onClick={() => setPickerOpen((open) => !open)}>
                      {pickerOpen ? "Auswahl schließen" : "Kunde wechseln"}
                    </button>
                  ) : null}
                </div>
              </div>
              {pickerOpen ? (
                <div className="mt-3 space-y-2">
                  <input
                    type="search"
                    aria-label="Kunde suchen"
                    className="apple-input w-full rounded-xl border px-3 py-2 text-sm"
                    placeholder="Kunde, Kontakt, E-Mail oder Ort suchen..."
                    value={pickerSearch}
                    onChange={(event) => setPickerSearch(event.target.value)}
                  />
                  {hits.length === 0 ? (
                    <p className="text-xs text-slate-500">
                      Kein Kunde gefunden. Du kannst den Kunden direkt mit diesem Angebot neu anlegen.
                    </p>
                  ) : (
                    <ul className="space-y-1">
                      {hits.map((customer) => (
                        <li key={customer.id}>
                          <button
                            type="button"
                            className="w-full rounded-xl border border-line px-3 py-2 text-left text-sm hover:bg-paper"
                            onClick={() => {
                              setQuote((current) => ({ ...current, customerId: customer.id }));
                              setPickerOpen(false);
                              setPickerSearch("");
                            }}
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
                  )}
                </div>
              ) : null}
            </div>
          ) : null}
          <div className="flex flex-wrap items-center justify-between gap-3 rounded-2xl border border-dashed border-basil/40 bg-white p-3">
            <div>
              <p className="text-sm font-semibold text-ink">
                {creatingCustomer ? "Kunde wird mit diesem Angebot neu angelegt" : "Kunde noch nicht vorhanden?"}
              </p>
              <p className="text-xs text-slate-500">
                Lege Kunde und Angebot in einem Schritt an, ohne vorher zur Kundenliste zu wechseln.
              </p>
            </div>
            <button type="button" className={buttonClass.secondary} onClick={() => setCreatingCustomer((on) => !on)}>
              {creatingCustomer ? "Bestehenden Kunden wählen" : "+ Kunde direkt erstellen"}
            </button>
          </div>
          {creatingCustomer ? (
            <div className="grid gap-3 rounded-2xl border border-line bg-white p-3 sm:grid-cols-2" data-new-customer>
              <TextField
                label="Firma / Name"
                value={newCustomer.companyName}
                onChange={(text) => setNew("companyName", text)}
              />
              <TextField
                label="E-Mail"
                type="email"
                value={newCustomer.email}
                onChange={(text) => setNew("email", text)}
              />
              <div className="sm:col-span-2">
                <ContactNameFields
                  contactName={newCustomer.contactName}
                  onChange={(text) => setNew("contactName", text)}
                />
              </div>
              <TextField label="Straße" value={newCustomer.street} onChange={(text) => setNew("street", text)} />
              <TextField
                label="PLZ"
                value={newCustomer.postalCode}
                onChange={(text) =>
                  setNewCustomer((current) => {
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
          ) : null}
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
        <EditorSection title="Positionen" description="Leistungen, Preise und Umsatzsteuer für das Angebot.">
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
                items: [...current.items, newQuoteItem(uniqueItemStamp(current.items))],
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

/** Item ids carry the creation time; two items added in one millisecond must still differ. */
function uniqueItemStamp(items: readonly InvoiceItem[]): number {
  let stamp = Date.now();
  while (items.some((item) => item.id === `qv-item-quote-${stamp}`)) stamp += 1;
  return stamp;
}

export function QuotesView({ data, setData, notify, sender, activePeriod }: QuotesViewProps) {
  const [editor, setEditor] = useState<{ mode: "new" | "edit"; quote: Quote; key: number } | null>(null);
  const [preview, setPreview] = useState<DocumentPreview | null>(null);
  const [pendingDelete, setPendingDelete] = useState<Quote | null>(null);
  const [mailDialogOpen, setMailDialogOpen] = useState(false);
  const [template, setTemplate] = useState(() => readMailTemplate(window.localStorage, "quote"));
  const [search, setSearch] = useState("");
  const outputs = quoteOutputs(sender, template, notify, setPreview);

  const monthLabel = periodLabelOr(activePeriod, "diesem Monat");
  const listed = quotesInMonth(data.quotes, activePeriod);
  const customerOf = (quote: Quote) => data.customers.find((customer) => customer.id === quote.customerId);
  const shown = listed.filter((quote) => quoteMatchesSearch(quote, customerOf(quote), data.invoices, search));
  const documentDate = defaultDocumentDate(activePeriod);

  const openNew = () =>
    setEditor({ mode: "new", quote: newQuote(data.customers[0] ?? null, data.quotes, documentDate), key: Date.now() });

  const saveQuote = (quote: Quote, newCustomer: Customer | null) => {
    setData((current) => upsertQuote(newCustomer ? upsertCustomer(current, newCustomer) : current, quote));
    notify(newCustomer ? "Kunde und Angebot wurden gespeichert." : "Angebot wurde gespeichert.");
    setEditor(null);
  };

  const convert = (quote: Quote) => {
    try {
      const result = convertQuoteToInvoice(data, quote.id, documentDate);
      setData(result.data);
      notify(`Angebot ${quote.quoteNumber} wurde als Rechnung ${result.invoice.invoiceNumber} angelegt.`);
    } catch (error) {
      notify(errorText(error));
    }
  };

  const saveTemplate = (text: string) => {
    try {
      setTemplate(saveMailTemplate(window.localStorage, "quote", text));
      setMailDialogOpen(false);
      notify("E-Mail-Text für Angebote gespeichert.");
    } catch {
      notify("E-Mail-Text konnte nicht gespeichert werden. Bitte Speicherplatz prüfen.");
    }
  };

  return (
    <SectionCard
      title="Angebote"
      description={`Angebote für ${periodLabelOr(activePeriod, "den aktiven Monat")} erstellen, prüfen und angenommene Angebote direkt in Rechnungen umwandeln.`}
      actions={
        <>
          <button type="button" className={buttonClass.secondary} onClick={() => setMailDialogOpen(true)}>
            <Mail className="h-4 w-4" aria-hidden="true" />
            E-Mail-Text
          </button>
          <button type="button" className={buttonClass.primary} onClick={openNew}>
            <Plus className="h-4 w-4" aria-hidden="true" />
            Neues Angebot
          </button>
        </>
      }
    >
      <div className="max-w-xl">
        <TextField
          label="Angebote suchen"
          type="search"
          placeholder="Angebotsnummer, Kunde, Betrag oder Datum suchen..."
          value={search}
          onChange={setSearch}
        />
        {search.trim() ? (
          <p className="mt-1 text-xs text-slate-500" data-search-count>
            {shown.length} von {listed.length} Angeboten in {monthLabel} gefunden.
          </p>
        ) : null}
      </div>
      <div className="mt-4 space-y-3">
        {listed.length === 0 ? (
          <div className="rounded-2xl border border-dashed border-line p-6 text-center">
            <p className="font-semibold text-ink">Keine Angebote in {monthLabel}.</p>
            <p className="mt-1 text-sm text-slate-600">
              Lege ein Angebot für diesen Bearbeitungsmonat an und wandle es bei Zusage direkt in eine Rechnung um.
            </p>
            <button type="button" className={`${buttonClass.primary} mt-3`} onClick={openNew}>
              Angebot anlegen
            </button>
          </div>
        ) : shown.length === 0 ? (
          <div className="rounded-2xl border border-dashed border-line p-6 text-center">
            <p className="font-semibold text-ink">Kein Angebot passt zu dieser Suche.</p>
            <p className="mt-1 text-sm text-slate-600">
              Suche nach Angebotsnummer, Kunde, Betrag oder Datum innerhalb von {monthLabel}.
            </p>
          </div>
        ) : (
          shown.map((quote) => (
            <QuoteCard
              key={quote.id}
              quote={quote}
              customer={customerOf(quote)}
              convertedNumber={convertedInvoiceOf(quote, data.invoices)?.invoiceNumber}
              onEdit={() =>
                setEditor({
                  mode: "edit",
                  quote: { ...quote, items: quote.items.map((item) => ({ ...item })) },
                  key: Date.now(),
                })
              }
              onDelete={() => setPendingDelete(quote)}
              onConvert={() => convert(quote)}
              outputs={outputs}
            />
          ))
        )}
      </div>
      {editor ? (
        <QuoteEditor
          key={editor.key}
          initial={editor.quote}
          mode={editor.mode}
          customers={data.customers}
          outputs={outputs}
          onClose={() => setEditor(null)}
          onSave={saveQuote}
        />
      ) : null}
      {preview ? <DocumentPreviewDialog preview={preview} onClose={() => setPreview(null)} /> : null}
      {pendingDelete ? (
        <QuoteDeleteDialog
          quote={pendingDelete}
          onClose={() => setPendingDelete(null)}
          onConfirm={() => {
            const quote = pendingDelete;
            setData((current) => deleteQuote(current, quote.id));
            setPendingDelete(null);
            notify(`Angebot ${quote.quoteNumber} wurde gelöscht.`);
          }}
        />
      ) : null}
      {mailDialogOpen ? (
        <QuoteMailTemplateDialog
          template={template || defaultQuoteMailTemplate}
          onClose={() => setMailDialogOpen(false)}
          onSave={saveTemplate}
        />
      ) : null}
    </SectionCard>
  );
}
