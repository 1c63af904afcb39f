import type { CountryTaxProfile } from "../accounting/records";
import type { TourArea } from "./tour-state";

// The texts of the setup tour and of the three contextual tours, with the element each step
// points at (the value of `data-setup-tour` or `data-contextual-tour`).

export interface TourStep {
  target: string;
  title: string;
  description: string;
}

/** What the tour says of the return: its name, its portal and whether it gives the form's Kennzahlen. */
export type TourProfile = Pick<CountryTaxProfile, "reportName" | "filingPortal" | "supportsElster">;

/** The steps of the setup tour, the return's in the words of the business's country. */
export function setupTourSteps(profile: TourProfile): readonly TourStep[] {
  return [
    {
      target: "business",
      title: "Betrieb auswählen",
      description:
        "Hier wechselst du zwischen deinen Betrieben. Umsätze, Belege, Kontoauszüge, Kunden und Rechnungen bleiben dabei sauber getrennt.",
    },
    {
      target: "period",
      title: "Bearbeitungsmonat wählen",
      description: "Monat und Jahr steuern den Arbeitsbereich. Die Listen zeigen immer den hier gewählten Zeitraum.",
    },
    {
      target: "nav-office",
      title: "Office-Dashboard",
      description: "Das Office-Dashboard fasst Angebote, Rechnungsentwürfe, offene Rechnungen und Kunden zusammen.",
    },
    {
      target: "nav-invoices",
      title: "Rechnungen verwalten",
      description:
        "Hier erstellst du Rechnungsentwürfe, E-Rechnungen, Gutschriften und Stornos und verfolgst deren Status.",
    },
    {
      target: "nav-statements",
      title: "Kontoauszüge importieren",
      description:
        "Kontoauszüge werden per KI ausgelesen. Danach kannst du Buchungen prüfen, Belege zuordnen oder manuell buchen.",
    },
    {
      target: "nav-receipts",
      title: "Belege verarbeiten",
      description:
        "Lade Belege hoch oder nutze den monatlichen Eingangsordner. Die KI liest Rechnungsdaten aus und hilft bei der Zuordnung.",
    },
    {
      target: "nav-ustva",
      title: `${profile.reportName} vorbereiten`,
      description: profile.supportsElster
        ? `Hier findest du die ermittelten Kennzahlen für deine Umsatzsteuervoranmeldung und die Übernahme in ${profile.filingPortal}.`
        : `Hier findest du die ermittelten Werte für deine Umsatzsteuervoranmeldung (${profile.reportName}) und die Übernahme in ${profile.filingPortal}.`,
    },
    {
      target: "nav-closing",
      title: "Monat abschließen",
      description:
        "Der Abschluss zeigt offene Punkte und sperrt einen fertigen Monat. Änderungen und erneutes Öffnen werden protokolliert.",
    },
    {
      target: "nav-export",
      title: "Druckmappe und Export",
      description:
        "Zum Schluss erzeugst du die geordnete Druckmappe und die Dateien für deine eigene Ablage oder den Steuerberater.",
    },
  ];
}

export interface ContextualTourArea {
  eyebrow: string;
  title: string;
  invitation: string;
  steps: readonly TourStep[];
}

export const contextualTourAreas: Record<TourArea, ContextualTourArea> = {
  sales: {
    eyebrow: "Umsätze",
    title: "Umsätze kurz kennenlernen",
    invitation:
      "Diese kurze Tour erklärt Erfassungsart, Steuersatz, Berechnung und Umsatzliste. Sie legt keinen Umsatz an und verändert keine Werte.",
    steps: [
      {
        target: "sales-header",
        title: "Umsätze im aktiven Monat",
        description:
          "Alle Eingaben gehören zum ausgewählten Betrieb und Bearbeitungsmonat. ZANTOR berechnet aus dem Bruttobetrag automatisch Netto und Umsatzsteuer.",
      },
      {
        target: "sales-entry-type",
        title: "Monats- oder Einzelumsatz",
        description:
          "Ein Monatsumsatz eignet sich zum Beispiel für Kassen- oder Gastronomieumsätze. Tages- und Einzeleinträge nutzt du, wenn Umsätze getrennt erfasst werden sollen.",
      },
      {
        target: "sales-vat-rate",
        title: "Steuersatz auswählen",
        description:
          "Wähle den Steuersatz, der zum Umsatz gehört. Die angebotenen Werte richten sich nach dem Steuerprofil des Betriebs.",
      },
      {
        target: "sales-save",
        title: "Berechnung prüfen und speichern",
        description:
          "Nach Eingabe des Bruttobetrags siehst du Netto, Umsatzsteuer und Brutto. Wichtig: Einen bereits aus einem Zahlungseingang übernommenen Umsatz nicht zusätzlich als Monatsumsatz erfassen.",
      },
      {
        target: "sales-table",
        title: "Gespeicherte Umsätze verwalten",
        description:
          "Die Liste zeigt nur Umsätze des aktiven Monats. Vorhandene Einträge kannst du hier bearbeiten oder bei einer Fehleingabe löschen.",
      },
    ],
  },
  receipts: {
    eyebrow: "Belege",
    title: "Belege kurz kennenlernen",
    invitation:
      "Diese kurze Tour zeigt Upload, Eingangsordner, Statusfilter und Belegliste. Sie lädt keine Datei hoch und verändert keine Daten.",
    steps: [
      {
        target: "receipts-header",
        title: "Belege im aktiven Monat",
        description:
          "Dieser Bereich gehört immer zum ausgewählten Betrieb und Bearbeitungsmonat. Hier startest du Uploads oder erfasst einen Sonderfall manuell.",
      },
      {
        target: "receipts-upload",
        title: "Belege per KI auslesen",
        description:
          "Über diesen Button kannst du mehrere PDFs oder Fotos auswählen. Die KI liest Lieferant, Rechnungsnummer, Datum, Betrag und Umsatzsteuer aus.",
      },
      {
        target: "receipts-einvoice",
        title: "Empfangene E-Rechnung",
        description: "Hier importierst du eine erhaltene XML-, ZUGFeRD- oder Factur-X-Rechnung als Beleg.",
      },
      {
        target: "receipts-folder",
        title: "Monatlicher Eingangsordner",
        description:
          "Fotos oder PDFs aus iCloud, OneDrive oder einem anderen Gerät landen im Eingangsordner des aktuellen Monats und werden nach der Verarbeitung verschoben.",
      },
      {
        target: "receipts-filters",
        title: "Arbeitsstand filtern",
        description:
          "Wechsle zwischen offenen, zugeordneten, manuell gebuchten und privaten Belegen, ohne andere Monate zu durchsuchen.",
      },
      {
        target: "receipts-table",
        title: "Ergebnis prüfen und bearbeiten",
        description:
          "In der Liste siehst du die erkannten Rechnungsdaten. Von hier öffnest du den Beleg, korrigierst Werte oder buchst Bar- und Kreditkartenzahlungen ohne Bankzuordnung.",
      },
    ],
  },
  statements: {
    eyebrow: "Kontoauszüge",
    title: "Kontoauszüge kurz kennenlernen",
    invitation:
      "Diese kurze Tour zeigt KI-Import, Monatsübersicht, Filter, Zuordnung und Buchungsliste. Sie importiert nichts und verändert keine Daten.",
    steps: [
      {
        target: "statements-header",
        title: "Kontoauszüge im aktiven Monat",
        description:
          "Die Ansicht gehört immer zum ausgewählten Betrieb und Bearbeitungsmonat. Eingänge und Ausgänge werden getrennt verarbeitet.",
      },
      {
        target: "statements-import",
        title: "Kontoauszug per KI importieren",
        description:
          "Hier wählst du PDF, Foto oder CSV. Die KI liest die Buchungen und Rechnungsreferenzen aus; die Auswertung läuft im Hintergrund weiter.",
      },
      {
        target: "statements-match",
        title: "Belege automatisch zuordnen",
        description:
          "ZANTOR vergleicht offene Abbuchungen mit den Belegen des Monats und ordnet nur sichere Treffer automatisch zu.",
      },
      {
        target: "statements-summary",
        title: "Gebuchte und ignorierte Beträge",
        description:
          "Die vier Werte zeigen getrennt, welche Eingänge und Ausgänge bereits gebucht oder bewusst ignoriert wurden.",
      },
      {
        target: "statements-controls",
        title: "Buchungen gezielt finden",
        description:
          "Wechsle zwischen Eingang und Ausgang, suche im Buchungstext und filtere nach offen, gebucht oder ignoriert.",
      },
      {
        target: "statements-table",
        title: "Buchungen bearbeiten",
        description:
          "In der Liste siehst du Originaldaten, Notiz, Betrag und Belegstatus. Hier kannst du Belege zuordnen, manuell buchen, bearbeiten oder als privat kennzeichnen.",
      },
    ],
  },
};
