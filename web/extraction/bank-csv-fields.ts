// The fields of a bank CSV export and the many names German banks give their columns.

export type BankCsvField =
  | "date"
  | "valueDate"
  | "bookingText"
  | "bookingType"
  | "amount"
  | "debit"
  | "credit"
  | "debitCredit"
  | "partner"
  | "payer"
  | "payee"
  | "payerIban"
  | "payeeIban"
  | "iban"
  | "reference"
  | "currency"
  | "fee"
  | "balance"
  | "status";
export type BankCsvMapping = Partial<Record<BankCsvField, string>>;

interface FieldSpec {
  field: BankCsvField;
  label: string;
  synonyms: readonly string[];
}

// German bank exports name their columns in many ways; each header is compared in its
// normalised form. The value date stands in for a missing booking date; where a file has both a
// purpose and a "Buchungstext" column, the latter is the booking type.
export const bankCsvFields: readonly FieldSpec[] = [
  {
    field: "date",
    label: "Datum",
    synonyms: [
      "buchungstag",
      "buchungsdatum",
      "buchung",
      "datum",
      "date",
      "bookingdate",
      "transactiondate",
      "datecompletedutc",
      "datecompleted",
      "completeddate",
      "datestartedutc",
    ],
  },
  {
    field: "valueDate",
    label: "Valuta",
    synonyms: [
      "valuta",
      "valutadatum",
      "wert",
      "wertstellung",
      "wertstellungvaluta",
      "wertstellungsdatum",
      "wertstellungstag",
      "wertdatum",
      "valuedate",
      "eingangstag",
    ],
  },
  {
    field: "bookingText",
    label: "Buchungstext",
    synonyms: [
      "verwendungszweck",
      "verwendungszweck1",
      "vwz1",
      "vorgangverwendungszweck",
      "buchungsdetails",
      "buchungsinfo",
      "paymentreference",
      "beschreibung",
      "umsatztext",
      "text",
      "betreff",
      "subject",
      "purpose",
      "description",
      "buchungstext",
    ],
  },
  {
    field: "bookingType",
    label: "Buchungsart",
    synonyms: ["buchungstext", "umsatzart", "buchungsart", "vorgang", "transaktionstyp", "type", "typ"],
  },
  {
    field: "amount",
    label: "Betrag",
    // "Netto" ("Net") is what moved on the account where "Brutto" and "Gebühr" stand beside it (PayPal).
    synonyms: [
      "betrag",
      "betrageur",
      "betragineur",
      "umsatz",
      "umsatzineur",
      "umsatzeur",
      "amount",
      "amounteur",
      "netto",
      "nettobetrag",
      "net",
    ],
  },
  {
    field: "debit",
    label: "Soll",
    synonyms: [
      "soll",
      "sollbetrag",
      "belastung",
      "belastungen",
      "zuihrenlasten",
      "lasten",
      "ausgang",
      "ausgaenge",
      "abgang",
      "abgaenge",
      "ausgaben",
      "debit",
      "debitamount",
      "paidout",
      "moneyout",
      "withdrawal",
    ],
  },
  {
    field: "credit",
    label: "Haben",
    synonyms: [
      "haben",
      "habenbetrag",
      "gutschrift",
      "gutschriften",
      "zuihrengunsten",
      "gunsten",
      "eingang",
      "eingaenge",
      "zugang",
      "zugaenge",
      "einnahmen",
      "credit",
      "creditamount",
      "paidin",
      "moneyin",
      "deposit",
    ],
  },
  {
    field: "debitCredit",
    label: "Soll/Haben",
    synonyms: [
      "sh",
      "sollhaben",
      "sollhabenkennzeichen",
      "kennzeichen",
      "vorzeichen",
      "debitcredit",
      "creditdebit",
      "drcr",
      "crdr",
    ],
  },
  {
    field: "partner",
    label: "Zahlungspartner",
    synonyms: [
      "zahlungspartner",
      "partner",
      "auftraggeberempfaenger",
      "beguenstigterauftraggeber",
      "beguenstigterzahlungspflichtiger",
      "empfaengerzahlungspflichtiger",
      "empfaengerauftraggeber",
      "senderempfaenger",
      "empfaengerabsender",
      "recipientsender",
      "absenderempfaenger",
      "zahlungsbeteiligter",
      "namezahlungsbeteiligter",
      "partnername",
      "auftraggeber",
      "empfaenger",
      "empfaenger1",
      "empfaengername",
      "counterparty",
      "counterpartyname",
      "merchant",
      "haendler",
      "haendlername",
      "payee",
      "beguenstigter",
      "name",
    ],
  },
  {
    field: "payer",
    label: "Zahlungspflichtige*r",
    synonyms: ["zahlungspflichtiger", "zahlungspflichtige", "payername", "sendername"],
  },
  {
    field: "payee",
    label: "Zahlungsempfänger*in",
    synonyms: ["zahlungsempfaengerin", "zahlungsempfaenger", "payeename", "recipientname"],
  },
  // The IBANs beside separate payer and payee columns: found by their names (bank-csv-columns).
  { field: "payerIban", label: "IBAN Zahlungspflichtige*r", synonyms: [] },
  { field: "payeeIban", label: "IBAN Zahlungsempfänger*in", synonyms: [] },
  {
    field: "iban",
    label: "IBAN",
    synonyms: [
      "iban",
      "kontoiban",
      "gegenkontoiban",
      "kontonummeriban",
      "ibankontonummer",
      "ibanzahlungsbeteiligter",
      "partneriban",
      "ibanauftraggeber",
      "ibanempfaenger",
      "counterpartyiban",
      "ibankontonr",
      "ibankonto",
      "ibangegenkonto",
      "gegenkonto",
      "beneficiaryiban",
      "payeeaccountnumber",
      "beneficiaryaccountnumber",
      "kontonummer",
    ],
  },
  {
    field: "reference",
    label: "Referenz",
    synonyms: [
      "referenz",
      "kundenreferenz",
      "kundenreferenzendtoend",
      "mandatsreferenz",
      "endtoendid",
      "endtoendreferenz",
      "zahlungsreferenz",
      "reference",
    ],
  },
  {
    field: "currency",
    label: "Währung",
    synonyms: ["waehrung", "wahrung", "currency", "whrg", "paymentcurrency", "buchungswaehrung"],
  },
  // A fee beside the amount moved the account too; a net amount has it inside already.
  {
    field: "fee",
    label: "Gebühr",
    synonyms: [
      "gebuehr",
      "gebuehren",
      "fee",
      "fees",
      "entgelt",
      "entgelte",
      "spesen",
      "transaktionsgebuehr",
      "feeamount",
    ],
  },
  {
    field: "balance",
    label: "Saldo",
    synonyms: [
      "saldo",
      "kontostand",
      "balance",
      "saldoeur",
      "balanceeur",
      "saldonachbuchung",
      "saldoneu",
      "neuersaldo",
      "kontostandneu",
      "kontostandnachbuchung",
      "guthaben",
      "guthabeneur",
      "runningbalance",
    ],
  },
  { field: "status", label: "Status", synonyms: ["status", "state", "buchungsstatus", "transaktionsstatus", "info"] },
];
export const requiredFields: readonly BankCsvField[] = ["date", "bookingText", "amount"];

export function labelOf(field: BankCsvField): string {
  return bankCsvFields.find((spec) => spec.field === field)?.label ?? field;
}

export const umlautSpelling: Record<string, string> = { ä: "ae", ö: "oe", ü: "ue", ß: "ss" };

/** Header and key form: trimmed, lower case, umlauts spelled out, only a–z and 0–9 kept. */
export function normaliseCsvHeader(text: string): string {
  const kept = String(text ?? "")
    .toLowerCase()
    .replace(/[^a-z0-9äöüß]+/g, "");
  return /[äöüß]/.test(kept) ? kept.replace(/[äöüß]/g, (letter) => umlautSpelling[letter]) : kept;
}
