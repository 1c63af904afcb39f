import type { SetStateAction } from "react";
import type { SenderProfile } from "../../documents/sender-profile";
import type { VatPeriod } from "../../store/types";
import type { InvoicingData } from "../records";
import type { NoticeSetter } from "./kit";

// What the module root hands to each view, and the views of the other work areas. A view
// not built yet shows its title only; replace its stand-in line below by the real export.

export type InvoicingDataSetter = (next: SetStateAction<InvoicingData>) => void;

export interface StoreViewProps {
  data: InvoicingData;
  setData: InvoicingDataSetter;
  /** Sets the module's notice line (one German sentence). */
  notify: NoticeSetter;
}

export type CustomersViewProps = StoreViewProps;
export type DocumentsViewProps = StoreViewProps;

export interface QuotesViewProps extends StoreViewProps {
  sender: SenderProfile;
  activePeriod: VatPeriod | null;
}

export type InvoicesViewProps = QuotesViewProps;

export interface PaymentsViewProps extends StoreViewProps {
  activePeriod: VatPeriod | null;
}

function PendingView({ title }: { title: string }) {
  return (
    <section className="apple-panel rounded-3xl border p-5" data-pending-view={title}>
      <h2 className="text-lg font-semibold text-ink">{title}</h2>
      <p className="mt-1 text-sm text-slate-600">Diese Ansicht wird vorbereitet.</p>
    </section>
  );
}

export function CustomerList(_props: CustomersViewProps) {
  return <PendingView title="Kunden" />;
}

export function QuotesView(_props: QuotesViewProps) {
  return <PendingView title="Angebote" />;
}

export function PaymentsView(_props: PaymentsViewProps) {
  return <PendingView title="Zahlungen" />;
}

export function DocumentsView(_props: DocumentsViewProps) {
  return <PendingView title="Dokumente" />;
}
