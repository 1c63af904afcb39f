// Records of the accounting core: the stored purchase documents, bank bookings, sales entries and
// audit entries of the data document, and the computed values the bookkeeping views show.
// Money fields are euros rounded to cents; dates are ISO calendar dates, time stamps ISO-8601 in UTC.
// The store keeps every field of a record as written, so records may carry fields not listed here.

/** A VAT rate in percent; one of `bookkeepingVatRates` after normalisation. */
export type VatRate = number;

/** The rate of a receipt or manual input VAT: a percent number or "mixed" with a split. */
export type ReceiptVatRate = number | "mixed";

export type ReceiptStatus = "new" | "checked" | "not_deductible";

export type ReceiptSource = "extracted" | "upload" | "manual";

export type BankTransactionStatus = "new" | "cleared" | "receipt_missing" | "ignored";

export type BankTransactionDirection = "incoming" | "outgoing";

/** Net, VAT and gross at one rate. */
export interface VatLine {
  vatRate: VatRate;
  net: number;
  vat: number;
  gross: number;
}

/** The 0/7/19 % split of a mixed-rate amount. */
export interface VatSplit {
  gross0: number;
  net0: number;
  vat0: number;
  gross7: number;
  net7: number;
  vat7: number;
  gross19: number;
  net19: number;
  vat19: number;
  /** The Austrian rates; absent on a German split. */
  gross10?: number;
  net10?: number;
  vat10?: number;
  gross13?: number;
  net13?: number;
  vat13?: number;
  gross20?: number;
  net20?: number;
  vat20?: number;
}

/** The part of a receipt paid by one bank booking. */
export interface BankAllocation {
  /** "receipt-bank-allocation-", the booking id, "-", the creation time in ms (optionally "-" and 5 random chars). */
  id: string;
  bankTransactionId: string;
  /** A positive amount is an allocation; zero or negative counts as 0. */
  amount: number;
  createdAt: string;
  note?: string;
}

/** Input VAT of an outgoing booking settled without a receipt. */
export interface ManualInputVat {
  grossAmount: number;
  netAmount: number;
  vatAmount: number;
  vatRate: ReceiptVatRate;
  /** Only for "mixed" with a positive split total. */
  vatSplit?: VatSplit;
  bookedAt: string;
  note?: string;
}

/** A purchase document. */
export interface Receipt {
  id: string;
  periodId: string;
  source: ReceiptSource | string;
  inbox?: boolean;
  fileName?: string;
  attachmentId?: string;
  attachmentFingerprint?: string;
  supplier: string;
  invoiceDate: string;
  invoiceNumber?: string;
  grossAmount: number;
  netAmount: number;
  vatAmount: number;
  vatRate: ReceiptVatRate;
  vatSplit?: VatSplit;
  category: string;
  status: ReceiptStatus | string;
  note: string;
  /** The older single link to a paying booking; read only while `bankAllocations` is empty. */
  bankTransactionId?: string;
  bankAllocations?: BankAllocation[];
  manualBookedAt?: string;
  manualPaymentMethod?: "Barzahlung" | "Kreditkarte" | "Sonstiges" | string;
  /** Receipts of other months the user confirmed are other invoices than this one. */
  confirmedDistinctFrom?: string[];
  /** The receipt of another month this one repeats: uncounted until the user decides. */
  repeatsOtherMonthReceipt?: string;
  /**
   * What the reading of the receipt was unsure of (a rate nobody read, a provider contradicting
   * the text, a credit read from its wording), in German; kept until the user changes or
   * confirms the figures, and the receipt counts only after that.
   */
  doubts?: string[];
}

/** The receipt of another month an outgoing booking paid: its VAT counts in that month only. */
export interface OtherMonthReceiptLink {
  receiptId: string;
  periodId: string;
  supplier: string;
  invoiceNumber?: string;
  invoiceDate: string;
  grossAmount: number;
  /** What this payment settled of the receipt (links stored before it was recorded: the whole gross). */
  amount?: number;
  linkedAt: string;
}

/** A bank booking; the sign of `amount` is its direction (outgoing negative). */
export interface BankTransaction {
  id: string;
  periodId: string;
  date: string;
  bookingText: string;
  amount: number;
  /** Written by the import; the bookkeeping views read the sign of `amount` instead. */
  direction?: BankTransactionDirection | string;
  partner?: string;
  iban?: string;
  reference?: string;
  category: string;
  status: BankTransactionStatus | string;
  receiptId?: string;
  manualInputVat?: ManualInputVat;
  importSource?: "statement_pdf" | "manual" | string;
  importBatchId?: string;
  statementAttachmentId?: string;
  statementFileName?: string;
  statementPage?: number;
  statementRawText?: string;
  /** The booking text as imported; the duplicate rule of a re-import compares this one. */
  importedBookingText?: string;
  /** Date and amount as imported, kept through edits for the duplicate rule of a re-import. */
  importedDate?: string;
  importedAmount?: number;
  note?: string;
  reviewNote?: string;
  linkedInvoiceId?: string;
  linkedInvoiceNumber?: string;
  incomeDocumentSource?: "quorvel" | "upload" | string;
  incomeDocumentAttachmentId?: string;
  incomeDocumentFileName?: string;
  /** A recorded sale this incoming payment settles (then no sale of its own is booked), or this outgoing one refunds. */
  linkedSalesEntryId?: string;
  /** The credit note of `linkedInvoiceId` this outgoing payment refunds. */
  linkedCreditNoteId?: string;
  /** The incoming payment this debit returns (Rücklastschrift); the sale booked from it is reversed. */
  returnsBookingId?: string;
  /**
   * The receipt of another month this outgoing payment paid, when it paid one; its VAT counts in
   * that month only. Read with `otherMonthLinks`, which also reads `otherMonthReceipts`.
   */
  otherMonthReceipt?: OtherMonthReceiptLink;
  /** The receipts of other months, when the payment paid several (then `otherMonthReceipt` is absent). */
  otherMonthReceipts?: OtherMonthReceiptLink[];
  /** Receipts of other months the user confirmed this payment does not pay. */
  confirmedDistinctFrom?: string[];
}

/** A revenue record of a month or a day, with one VAT line per rate. */
export interface SalesEntry {
  id: string;
  periodId: string;
  entryType: "month" | "day" | string;
  date: string;
  description: string;
  paymentMethod: string;
  note?: string;
  net7: number;
  vat7: number;
  gross7: number;
  net19: number;
  vat19: number;
  gross19: number;
  net0: number;
  /** Always 0. */
  vat0: number;
  gross0: number;
  vatBreakdown: VatLine[];
  totalNet: number;
  totalVat: number;
  totalGross: number;
  /** Sales of the month that the user confirmed are other sales than this one from a bank payment. */
  confirmedDistinctFrom?: string[];
}

/** Input of `buildSalesEntry`: any field may be missing. */
export type SalesEntryInput = Partial<SalesEntry>;

/** A restaurant total split into food (7 %) and drinks (19 %). */
export interface MenuSplit {
  description: string;
  totalGross: number;
  foodSharePercent: number;
  drinkSharePercent: number;
  foodGross: number;
  foodNet: number;
  foodVat: number;
  drinkGross: number;
  drinkNet: number;
  drinkVat: number;
}

/** The VAT figures of one or several months (computed, never stored). */
export interface VatSummary {
  /** The period id, or several ids joined with "+". */
  periodId: string;
  netSales7: number;
  vatSales7: number;
  netSales19: number;
  vatSales19: number;
  vatBreakdown: VatLine[];
  totalOutputVat: number;
  inputVat: number;
  payable: number;
  refund: number;
  checkedReceipts: number;
  openReceipts: number;
}

/** The Kennzahlen of the German advance return. */
export interface UstvaFieldValues {
  kz86: number;
  kz81: number;
  kz66: number;
  notes: string[];
}

/** How a booking and the receipts allocated to it agree (computed, never stored). */
export interface TransactionReconciliation {
  transactionId: string;
  receiptIds: string[];
  receiptCount: number;
  /** The receipts of other months the booking is linked to. */
  otherMonthReceiptIds: string[];
  /** What those links settled. */
  otherMonthTotal: number;
  /** What the receipts and the links settled of the booking. */
  receiptGrossTotal: number;
  receiptVatTotal: number;
  /** The booking's absolute amount minus the receipts; negative when the receipts exceed it. */
  remainingAmount: number;
  delta: number;
  hasUncheckedReceipts: boolean;
  isBalanced: boolean;
}

/** A proposed pair of an outgoing booking and a receipt (computed, never stored). */
export interface MatchCandidate {
  transactionId: string;
  receiptId: string;
  /** Integer 0 to 100. */
  score: number;
  reasons: string[];
  warnings: string[];
  /** Only in results of `autoAssignCandidates`. */
  amountDelta?: number;
  autoAssignable?: boolean;
}

export type DuplicateMatchKind = "file" | "invoice-number" | "strict-fields" | "other-month";

/** A stored receipt that duplicates a new one. */
export interface DuplicateReceiptFinding {
  receipt: Receipt;
  matchedBy: DuplicateMatchKind;
  reason: string;
}

/** One ranked row of the fuzzy search. */
export interface SearchResult<T> {
  item: T;
  score: number;
  /** The field's text as given that gave the score, or the empty text. */
  matchedText: string;
}

export type AuditEntityType = "bank_transaction" | "receipt" | "vat_period";

/** One changed field of an audit entry; made only when before and after differ. */
export interface AuditChange {
  field: string;
  label: string;
  before: string;
  after: string;
}

/** One tax-relevant change in the data document's `auditLog` (newest first). */
export interface AuditLogEntry {
  /** "accounting-audit-", entity type, "-", entity id, "-", action, "-", time stamp. */
  id: string;
  businessId: string;
  periodId: string;
  entityType: AuditEntityType | string;
  entityId: string;
  entityLabel: string;
  action: string;
  timestamp: string;
  reason?: string;
  changes: AuditChange[];
}

/** The tax profile of a supported country. */
export interface CountryTaxProfile {
  country: "DE" | "AT";
  countryLabel: string;
  reportName: string;
  /** What the texts call the return's figures: the German form's Kennzahlen, the Austrian UVA's values. */
  figuresName: string;
  filingPortal: string;
  currency: "EUR";
  standardRate: number;
  reducedRates: readonly number[];
  salesVatRates: readonly number[];
  receiptVatRates: readonly number[];
  supportsElster: boolean;
  /** The names the country's addresses use, and the letter before a postal code ("D-80331"): what marks its receipts abroad. */
  countryNames: readonly string[];
  postalPrefix: string;
  notes: readonly string[];
}

/** Detail of the period selection event. */
export interface PeriodSelectionDetail {
  year: number;
  month: number;
  businessId?: string;
}
