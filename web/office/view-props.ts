import type { SetStateAction } from "react";
import type { SenderProfile } from "../documents/sender-profile";
import type { VatPeriod } from "../store/types";
import type { ReceivedPayments } from "../invoicing/open-amounts";
import type { InvoicingData } from "../invoicing/records";
import type { NoticeSetter } from "./module-pieces";

// What the module root hands to each view: types only, so no view imports the module root.

export type InvoicingDataSetter = (next: SetStateAction<InvoicingData>) => void;

export interface StoreViewProps {
  data: InvoicingData;
  setData: InvoicingDataSetter;
  /** Sets the module's notice line (one German sentence). */
  notify: NoticeSetter;
}

export interface CustomersViewProps extends StoreViewProps {
  /** The business the customers belong to: a new one starts in its country. */
  issuer?: { country?: string | null } | null;
}
export type DocumentsViewProps = StoreViewProps;

export interface QuotesViewProps extends StoreViewProps {
  sender: SenderProfile;
  activePeriod: VatPeriod | null;
}

export interface InvoicesViewProps extends QuotesViewProps {
  /** The business whose store the view shows; finalisation reads its stored state. */
  businessId?: string;
  /** The credit notes the bookkeeping's bank payments refunded. */
  refunded?: ReadonlySet<string>;
}

export interface PaymentsViewProps extends StoreViewProps {
  activePeriod: VatPeriod | null;
  /** The issuing business; reminders are signed with its name. */
  sender: SenderProfile;
  /** The business whose store the view shows, whose stored suggestions it lists (default: the active one). */
  businessId?: string;
  /** What the bookkeeping's bank payments paid of the invoices; what is owed is the rest. */
  received?: ReceivedPayments;
}
