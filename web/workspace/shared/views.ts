// The ten workspace views with their titles, header descriptions and deep-link filters.
import { dispatchWindowEvent, startContextualTourEvent } from "../../accounting/window-events";

export type WorkspaceView =
  "dashboard" | "months" | "sales" | "bank" | "receipts" | "matching" | "ustva" | "closing" | "export" | "importTest";

export const viewRoutes: Readonly<Record<WorkspaceView, string>> = {
  dashboard: "/dashboard",
  months: "/monate",
  sales: "/umsaetze",
  bank: "/kontoauszuege",
  receipts: "/belege",
  matching: "/matching",
  ustva: "/ustva",
  closing: "/abschluss",
  export: "/export",
  importTest: "/import-test",
};

const titles: Readonly<Record<WorkspaceView, string>> = {
  dashboard: "UStVA-Dashboard",
  months: "Monate",
  sales: "Umsätze",
  bank: "Kontoauszüge",
  receipts: "Belege",
  matching: "Matching",
  ustva: "UStVA",
  closing: "Monatsabschluss",
  export: "Export und Druckansicht",
  importTest: "Import-Testmodus",
};

/** The view's title; the dashboard and the return's view carry the country's return name (UStVA or UVA). */
export function viewTitle(view: WorkspaceView, profile?: { reportName: string }): string {
  const report = profile?.reportName;
  if (report && view === "ustva") return report;
  if (report && view === "dashboard") return `${report}-Dashboard`;
  return titles[view];
}

/** The header description of a view, in the words of the business's country; null for the views with a header of their own. */
export function viewDescription(
  view: WorkspaceView,
  businessName: string,
  profile?: { figuresName: string },
): string | null {
  switch (view) {
    case "dashboard":
      return `Überblick für ${businessName}: Umsätze, Vorsteuer, offene Punkte und nächste Schritte im aktuellen Zeitraum.`;
    case "months":
      return `Voranmeldungszeiträume für ${businessName} auswählen, prüfen und vorbereiten.`;
    case "matching":
      return "Belege und Bankbuchungen automatisch abgleichen und sichere Treffer übernehmen.";
    case "ustva":
      return `Umsatzsteuer, Vorsteuer, Zahllast und ${profile?.figuresName ?? "Kennzahlen"} für ${businessName} im aktuellen Zeitraum prüfen.`;
    case "closing":
      return "Monat abschließen, offene Punkte prüfen und den Zeitraum für die Ablage vorbereiten.";
    case "export":
      return "Druckmappe, CSV-Dateien und Zusammenfassungen für die Ablage ausgeben.";
    case "importTest":
      return "Dateiimporte kontrollieren und erkannte Werte vor der Übernahme prüfen.";
    default:
      return null;
  }
}

/** Views that exist per business only and show the notice in the combined view. */
export const perBusinessViews: ReadonlySet<WorkspaceView> = new Set([
  "sales",
  "bank",
  "receipts",
  "matching",
  "closing",
  "months",
]);

export function combinedViewDescription(view: WorkspaceView): string {
  return `Aktive Ansicht: Alle Betriebe zusammen. ${viewTitle(view)} ist nur verfügbar, wenn oben ein einzelner Betrieb ausgewählt ist.`;
}

export interface BankFilters {
  direction: "incoming" | "outgoing";
  bucket: "open" | "done" | "ignored" | "all";
  issue: "" | "difference";
}

export interface ReceiptFilters {
  filter: "open" | "assigned" | "manual" | "private" | "all";
  issue: "" | "mixed" | "unlinked";
}

export const defaultBankFilters: BankFilters = { direction: "outgoing", bucket: "open", issue: "" };
export const defaultReceiptFilters: ReceiptFilters = { filter: "all", issue: "" };

export function bankFiltersFromQuery(query: URLSearchParams, current: BankFilters = defaultBankFilters): BankFilters {
  const direction = query.get("direction");
  const status = query.get("status");
  return {
    direction: direction === "incoming" || direction === "outgoing" ? direction : current.direction,
    bucket:
      status === "open" || status === "done" || status === "ignored" || status === "all" ? status : current.bucket,
    issue: query.get("issue") === "difference" ? "difference" : "",
  };
}

export function receiptFiltersFromQuery(
  query: URLSearchParams,
  current: ReceiptFilters = defaultReceiptFilters,
): ReceiptFilters {
  const status = query.get("status");
  const issueText = query.get("issue");
  const issue = issueText === "mixed" || issueText === "unlinked" ? issueText : "";
  let filter = current.filter;
  if (status === "open" || status === "assigned" || status === "manual" || status === "private" || status === "all")
    filter = status;
  else if (issue) filter = "all";
  return { filter, issue };
}

export const pendingReceiptEditKey = "zantor:pending-receipt-edit-id";

export function startContextualTour(area: "sales" | "receipts" | "statements"): void {
  dispatchWindowEvent(startContextualTourEvent, { area });
}
