import { useRef, useState, type SetStateAction } from "react";
import { errorText } from "../base/error-text";
import { issuerRateProblems } from "../invoicing/countries";
import { upsertInvoice } from "../invoicing/operations";
import type { Customer, Invoice, InvoicingData } from "../invoicing/records";
import { readStoredInvoicingData, saveInvoicingData } from "../invoicing/store";
import {
  finalizeOnOutput,
  runFinalizingOutput,
  runInvoiceOutput,
  type InvoiceOutputAction,
  type OutputContext,
} from "./invoice-outputs";
import { finalizedNotice } from "./invoices-model";

// The outputs of the invoices view: an issued invoice's output runs at once; a draft's first
// output asks first, then finalises it under the next number of the store as stored now.

interface PendingOutput {
  invoiceId: string;
  action: InvoiceOutputAction;
  /** Why the last try gave no output, shown in the dialog that stays open for another. */
  refusal?: string;
}

export interface InvoiceOutputsOptions {
  data: InvoicingData;
  setData: (next: SetStateAction<InvoicingData>) => void;
  context: OutputContext;
  customerOf: (invoice: Pick<Invoice, "customerId">) => Customer | null;
  mailTemplate: string;
  businessId?: string;
  /** Told the finalised invoice once it is stored. */
  onFinalized: (invoice: Invoice) => void;
}

export function useInvoiceOutputs({
  data,
  setData,
  context,
  customerOf,
  mailTemplate,
  businessId,
  onFinalized,
}: InvoiceOutputsOptions) {
  const { notify } = context;
  const [pending, setPending] = useState<PendingOutput | null>(null);
  const [busy, setBusy] = useState(false);
  const busyRef = useRef(false);

  const requestOutput = (invoice: Invoice, action: InvoiceOutputAction) => {
    const stored = data.invoices.find((entry) => entry.id === invoice.id);
    const current = stored ?? invoice;
    if (current.status !== "draft") {
      void runInvoiceOutput(context, action, current, customerOf(current), mailTemplate);
      return;
    }
    if (stored) {
      // A draft is issued only at its country's rates.
      const rates = issuerRateProblems(stored.items, context.sender);
      if (rates.length > 0) {
        notify(`Rechnung kann nicht ausgestellt werden: ${rates.join(" ")}`);
        return;
      }
      setPending({ invoiceId: stored.id, action });
      return;
    }
    notify("Rechnungsentwurf bitte zuerst speichern.");
  };

  const confirmFinalization = async () => {
    if (!pending || busyRef.current) return;
    const { invoiceId, action } = pending;
    const stored = data.invoices.find((entry) => entry.id === invoiceId);
    if (!stored || stored.status !== "draft") setPending(null);
    busyRef.current = true;
    setBusy(true);
    try {
      const run = stored?.status === "draft" ? runFinalizingOutput : runInvoiceOutput;
      // The output's notice goes to the module's line, behind the dialog: the last one is kept for the dialog.
      let told = "";
      const telling = {
        ...context,
        notify: (message: string) => {
          told = message;
          notify(message);
        },
      };
      // The number comes from the store as it is now: another tab may have issued invoices.
      const storedInvoices = () => readStoredInvoicingData(window.localStorage, businessId)?.invoices ?? null;
      const outcome = await finalizeOnOutput(
        data.invoices,
        invoiceId,
        (invoice) => run(telling, action, invoice, customerOf(invoice), mailTemplate),
        undefined,
        storedInvoices,
        () => readStoredInvoicingData(window.localStorage, businessId)?.numbering ?? data.numbering,
      );
      if (outcome.kind === "missing") notify("Rechnungsentwurf wurde nicht gefunden.");
      if (outcome.kind === "failed")
        setPending((current) => (current?.invoiceId === invoiceId ? { ...current, refusal: told } : current));
      if (outcome.kind === "issued") {
        setPending(null);
        const latest = readStoredInvoicingData(window.localStorage, businessId);
        if (latest) setData(latest);
      }
      if (outcome.kind !== "finalized") return;
      const finalized = outcome.invoice;
      // Written onto the stored state at once, so that what another tab stored stays.
      const latest = readStoredInvoicingData(window.localStorage, businessId);
      if (latest?.invoices.some((entry) => entry.id === finalized.id)) {
        let saved: InvoicingData;
        try {
          saved = saveInvoicingData(window.localStorage, upsertInvoice(latest, finalized), businessId, latest);
        } catch (error) {
          notify(errorText(error, "Rechnungsdaten konnten nicht gespeichert werden."));
          return;
        }
        setData(saved);
      } else {
        setData((current) => upsertInvoice(current, finalized));
      }
      onFinalized(finalized);
      setPending(null);
      notify(finalizedNotice(action, finalized.invoiceNumber));
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  };

  const pendingInvoice = pending ? data.invoices.find((entry) => entry.id === pending.invoiceId) : undefined;
  return {
    requestOutput,
    confirmFinalization,
    /** The draft waiting for its finalisation to be confirmed, with the output asked for. */
    pending:
      pending && pendingInvoice
        ? { invoice: pendingInvoice, action: pending.action, refusal: pending.refusal ?? "" }
        : null,
    busy,
    cancelPending: () => {
      if (!busyRef.current) setPending(null);
    },
  };
}
