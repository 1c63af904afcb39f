// Data documents for the frame's page tests.

export const configuredVault = {
  status: "configured",
  mode: "recommended",
  displayPath: "ZANTOR Standardordner auf diesem Rechner",
  configuredAt: "2026-01-01T00:00:00.000Z",
  note: "Desktop: lokaler App-Ordner. Browser: geschützter Browserspeicher.",
};

const company = {
  name: "Haupt GmbH",
  country: "DE",
  businessType: "Handel",
  city: "Köln",
  filingFrequency: "monatlich",
};

/** A document of one or two businesses with the given active month; with or without a storage location. */
export function frameDocument(options: { year?: number; month?: number; second?: boolean; vault?: boolean } = {}) {
  const year = options.year ?? 2026;
  const month = options.month ?? 1;
  const id = `${year}-${String(month).padStart(2, "0")}`;
  return {
    activeBusinessId: "business-default",
    activePeriodId: id,
    businesses: [
      { ...company, id: "business-default" },
      ...(options.second
        ? [{ ...company, id: "business-zweitbetrieb", name: "Zweitbetrieb", businessType: "", city: "" }]
        : []),
    ],
    periods: [
      { id, businessId: "business-default", businessName: company.name, label: id, year, month, status: "open" },
    ],
    salesEntries: [],
    bankTransactions: [],
    receipts: [],
    menuSplits: [],
    importBatches: [],
    company,
    ...(options.vault === false ? {} : { localVault: configuredVault }),
  };
}
