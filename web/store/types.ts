import type { AuditLogEntry, BankTransaction, MenuSplit, Receipt, SalesEntry } from "../accounting/records";

// Records of the account's data document, the company profile, businesses and months, and the
// local accounts with their session and browser-database copy.

export type CountryCode = "DE" | "AT";

export type BusinessType = "Handwerk" | "Gastronomie" | "Makler" | "Dienstleistung" | "Handel" | "Sonstiges";

export type FilingFrequency = "monatlich" | "vierteljaehrlich" | "jaehrlich";

export type TaxAdvisorSalutation = "neutral" | "female" | "male";

/** The company record of one business; optional texts are absent when empty. */
export interface CompanyProfile {
  name: string;
  ownerName?: string;
  contactFirstName?: string;
  contactLastName?: string;
  contactEmail?: string;
  phone?: string;
  country: CountryCode | string;
  businessType: BusinessType | string;
  street?: string;
  postalCode?: string;
  city?: string;
  taxNumber?: string;
  vatId?: string;
  taxOffice?: string;
  filingFrequency: FilingFrequency | string;
  bankName?: string;
  iban?: string;
  /** A data URL of the image, or (desktop) the displayable address of the stored file. */
  logoDataUrl?: string;
  logoFileName?: string;
  taxAdvisorName?: string;
  taxAdvisorSalutation?: TaxAdvisorSalutation | string;
  taxAdvisorContactFirstName?: string;
  taxAdvisorContactLastName?: string;
  taxAdvisorContactName?: string;
  taxAdvisorStreet?: string;
  taxAdvisorPostalCode?: string;
  taxAdvisorCity?: string;
  taxAdvisorEmail?: string;
}

/** An entry of the businesses list: the profile plus its id ("business-default" for the first). */
export interface Business extends CompanyProfile {
  id: string;
}

export type VatPeriodStatus = "open" | "in_review" | "ready_for_elster" | "submitted";

/** One month of one business. */
export interface VatPeriod {
  id: string;
  /** Absent in older documents, read as "business-default". */
  businessId?: string;
  businessName?: string;
  label: string;
  year: number;
  month: number;
  status: VatPeriodStatus | string;
  lockedAt?: string;
  lockedNote?: string;
}

/** One statement import. */
export interface ImportBatch {
  id: string;
  periodId: string;
  source: string;
  fileName: string;
  createdAt: string;
  transactionIds: string[];
  rowCount: number;
  note: string;
}

export type ImportTestKind = "kontoauszug" | "beleg" | "csv" | "excel" | "sonstiges";

export type ImportTestStatus = "unchecked" | "accepted" | "needs_correction" | "failed";

/** A report of the import test mode. */
export interface ImportTestReport {
  id: string;
  createdAt: string;
  fileName: string;
  fileType: string;
  kind: ImportTestKind | string;
  notes?: string;
  provider: string;
  status: ImportTestStatus | string;
  summary: string;
  recognizedRows?: number;
  errorRows?: number;
  duplicateRows?: number;
  recognizedFields?: string[];
  details?: string[];
  warnings: string[];
  manualCorrection?: string;
}

/** A stored state of the manual check list; the workspace owns its fields. */
export interface ManualCheckItem {
  id: string;
  [field: string]: unknown;
}

/** The chosen storage location (the document's `localVault`). */
export interface LocalVaultSetup {
  status: "configured" | string;
  mode: "recommended" | "custom";
  displayPath: string;
  configuredAt: string;
  note: string;
}

/** The data document of one local account. */
export interface WorkspaceData {
  /** The selected business, or "all-businesses" for the combined view. */
  activeBusinessId?: string;
  activePeriodId: string;
  businesses?: Business[];
  periods: VatPeriod[];
  salesEntries: SalesEntry[];
  bankTransactions: BankTransaction[];
  receipts: Receipt[];
  menuSplits: MenuSplit[];
  importBatches: ImportBatch[];
  importTestReports?: ImportTestReport[];
  manualCheckItems?: ManualCheckItem[];
  auditLog?: AuditLogEntry[];
  company: CompanyProfile;
  localVault?: LocalVaultSetup;
}

/** Result of reading a stored data document: nothing ({}), the parsed value, or an error text. */
export interface StoredAppDataResult {
  data?: unknown;
  error?: string;
}

/** A local account of this installation. */
export interface LocalAccount {
  /** "local-", the e-mail slug, "-", the creation time in base 36. */
  id: string;
  /** Trimmed and lower-cased; unique among the accounts. */
  email: string;
  displayName: string;
  passwordHash: string;
  /** Hash of the one-time recovery code that a password reset asks for. */
  recoveryHash?: string;
  createdAt: string;
}

/** The signed-in state. */
export interface LocalSession {
  userId: string;
  email: string;
  displayName: string;
  signedInAt: string;
}

/** The copy of the accounts in the browser database "melkar-local-accounts". */
export interface AccountMirrorRecord {
  id: "current";
  accounts: LocalAccount[];
  session: LocalSession | null;
  activeAccountId: string | null;
  updatedAt: string;
}

/** The outcome of an account operation that signs in. */
export type AccountResult = { session: LocalSession; error?: undefined } | { session?: undefined; error: string };

/** Sign-up and reset also hand back the new one-time recovery code, to be shown once. */
export type AccountResultWithRecovery =
  | { session: LocalSession; recoveryCode: string; error?: undefined }
  | { session?: undefined; recoveryCode?: undefined; error: string };

/** The storage snapshot as the native side answers it. */
export interface DesktopStorageSnapshot {
  version: number;
  installationId: string;
  updatedAt: string;
  values: Record<string, string>;
}

/** Where a receipt file belongs: business and month folders of the store. */
export interface ReceiptFolderContext {
  businessId: string;
  businessName: string;
  year: number;
  month: number;
  monthLabel: string;
}

/** A stored file as the repository gives it. */
export interface LocalVaultFile {
  id: string;
  kind: string;
  fileName: string;
  mimeType: string;
  size: number;
  fingerprint: string | null;
  createdAt: string;
  /** Desktop: an asset address of the stored file; browser: a data URL. */
  dataUrl: string;
}

/** A file waiting in a receipt inbox folder (desktop only). */
export interface ReceiptInboxFile {
  fileName: string;
  mimeType: string;
  size: number;
  modifiedAt: string;
  absolutePath: string;
  fingerprint: string;
}

/** The state of the store folder. */
export interface LocalVaultStatus {
  configured: boolean;
  rootPath: string;
  folders: string[];
  message: string;
}
