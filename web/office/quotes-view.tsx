import { issuerTaxProfile } from "../invoicing/countries";
import { ListActions } from "./module-pieces";
import { useMemo, useState } from "react";
import { errorText } from "../base/error-text";
import { readMailTemplate, saveMailTemplate, defaultQuoteMailTemplate } from "../documents/mail-drafts";
import { renderInvoicePdf } from "../documents/pdf-layouts";
import { printedFields } from "../documents/printed-fields";
import { defaultDocumentDate } from "../invoicing/document-dates";
import { convertQuoteToInvoice, deleteQuote, upsertCustomer, upsertQuote } from "../invoicing/operations";
import { customersById, type Customer, type Quote } from "../invoicing/records";
import { ConfirmDialog } from "../ui/confirm-dialog";
import { TextField } from "../ui/fields";
import { SectionCard } from "../ui/panels";
import { buttonClass } from "../ui/buttons";
import { periodLabelOr, quotesInMonth } from "./module-labels";
import type { QuotesViewProps } from "./view-props";
import { DocumentPreviewDialog, QuoteMailTemplateDialog, type DocumentPreview } from "./quotes-dialogs";
import { QuoteCard } from "./quote-card";
import { QuoteEditor } from "./quote-editor";
import { drawFailureText } from "./invoice-outputs";
import { quoteOutputs } from "./quote-outputs";
import { convertedInvoiceOf, newQuote, quoteMatchesSearch } from "./quotes-model";

// The quotes view: the month's quotes as cards with their outputs, the editor with an
// optional new customer, conversion into a draft invoice and deletion.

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
    <ConfirmDialog
      danger
      eyebrow="Angebot löschen"
      title={`${quote.quoteNumber} wirklich löschen?`}
      text="Das Angebot wird aus der Liste entfernt. Danach kannst du direkt ein neues Angebot anlegen."
      confirmLabel="Löschen"
      onCancel={onClose}
      onConfirm={onConfirm}
    />
  );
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
  const listed = useMemo(() => quotesInMonth(data.quotes, activePeriod), [data.quotes, activePeriod]);
  const customerOf = (quote: Quote) => customersById(data.customers).get(quote.customerId);
  const shown = useMemo(
    () =>
      listed.filter((quote) =>
        quoteMatchesSearch(quote, customersById(data.customers).get(quote.customerId), data.invoices, search),
      ),
    [listed, data.customers, data.invoices, search],
  );
  const documentDate = defaultDocumentDate(activePeriod);

  const openNew = () =>
    setEditor({
      mode: "new",
      quote: newQuote(
        data.customers[0] ?? null,
        data.quotes,
        documentDate,
        undefined,
        issuerTaxProfile(sender).standardRate,
        data.numbering,
      ),
      key: Date.now(),
    });

  const saveQuote = (quote: Quote, newCustomer: Customer | null) => {
    setData((current) => upsertQuote(newCustomer ? upsertCustomer(current, newCustomer) : current, quote));
    notify(newCustomer ? "Kunde und Angebot wurden gespeichert." : "Angebot wurde gespeichert.");
    setEditor(null);
  };

  // The invoice made from a quote prints the quote's texts: a character its page cannot show
  // is named before anything is stored.
  const convert = async (quote: Quote) => {
    try {
      const result = convertQuoteToInvoice(data, quote.id, documentDate);
      const customer = result.data.customers.find((entry) => entry.id === result.invoice.customerId) ?? null;
      try {
        await renderInvoicePdf(result.invoice, customer, sender, { mode: "hybrid-einvoice" });
      } catch (error) {
        const cause = drawFailureText(error, printedFields(result.invoice.items, customer, sender));
        notify(`Angebot ${quote.quoteNumber} wurde nicht umgewandelt: ${cause}`);
        return;
      }
      setData((current) => {
        try {
          return convertQuoteToInvoice(current, quote.id, documentDate).data;
        } catch {
          return current;
        }
      });
      notify(`Angebot ${quote.quoteNumber} wurde als Rechnung ${result.invoice.invoiceNumber} angelegt.`);
    } catch (error) {
      notify(errorText(error, `Angebot ${quote.quoteNumber} konnte nicht in eine Rechnung umgewandelt werden.`));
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
      actions={<ListActions newLabel="Neues Angebot" onMailText={() => setMailDialogOpen(true)} onNew={openNew} />}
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
              onConvert={() => void convert(quote)}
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
          issuer={sender}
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
