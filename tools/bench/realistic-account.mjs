// A seeded account linked the way use links it, for the window benchmarks: per month of each year
// `perMonth` sales, bank bookings, receipts and invoices; 60 % of the bookings cleared with their
// receipt (the receipt's bank allocation and the booking's receiptId), a quarter of them incoming
// payments linked to an invoice, invoices with items, credit notes and cancellations, an audit
// entry per receipt and per invoice, and "€", "–", "×", "²" and umlauts in nearly every text.
// Deterministic: the same arguments give the same records.
//
//   realisticAccount({ years: 1, perMonth: 250 })  -> { document, invoicing, businessId }
//   node tools/bench/realistic-account.mjs 1 250   -> prints the sizes of the two texts

const round = (value) => Math.round(value * 100) / 100;
/** An amount as the program writes it ("1.234,50 €", with a no-break space). */
const euro = (value) => {
  const [whole, cents] = Math.abs(value).toFixed(2).split(".");
  return `${value < 0 ? "-" : ""}${whole.replace(/\B(?=(\d{3})+$)/g, ".")},${cents}\u00a0€`;
};
const noReceiptNote =
  "Noch kein Beleg zugeordnet. Bitte Beleg hochladen, manuell erfassen oder ohne Vorsteuer abschließen.";
const pad = (value, length = 2) => String(value).padStart(length, "0");

const suppliers = [
  "Großhandel Müller & Söhne GmbH",
  "Bäckerei Überlinger – Filiale Süd",
  "Getränke Kühn e.K.",
  "Büroservice Öztürk",
  "Reinigung Weiß & Groß",
];
const customers = [
  "Hausverwaltung Schäfer",
  "Kanzlei Jürgens – Dr. Böhm",
  "Café Süßwaren Kühn",
  "Möbelhaus Größl",
  "Praxis Dr. Özdemir",
];
const articles = [
  "Fliesen 30×60 cm, 12 m² à 24,50 €",
  "Arbeitszeit Geselle – Stunde",
  "Anfahrt Pauschale (Zone Süd) – 35 €",
  "Silikonfuge weiß, 8 × 310 ml",
  "Entsorgung Bauschutt 2 m³",
];

/** The account document and the invoicing store of its one business. */
export function realisticAccount({ years = 1, perMonth = 250, lastYear = 2026 } = {}) {
  const businessId = "business-default";
  const company = {
    name: "Fliesen Größl – Meisterbetrieb",
    ownerName: "Jürgen Größl",
    country: "DE",
    businessType: "Handwerk",
    street: "Hauptstraße 12",
    postalCode: "80331",
    city: "München",
    filingFrequency: "monatlich",
    iban: "DE89370400440532013000",
  };
  const periods = [];
  const salesEntries = [];
  const bankTransactions = [];
  const receipts = [];
  const auditLog = [];
  const invoices = [];
  const creditNotes = [];
  const invoiceAudit = [];
  const customerList = customers.map((name, index) => ({
    id: `customer-${index + 1}`,
    companyName: name,
    contactName: `Frau Ünal ${index + 1}`,
    email: `kunde${index + 1}@example.test`,
    street: `Königstraße ${index + 3}`,
    postalCode: `8${pad(index, 4)}`,
    city: "Nürnberg",
    country: "DE",
    buyerReference: `LR-${index + 1}`,
    paymentTermsDays: 14,
  }));
  let invoiceNumber = 0;
  let creditNumber = 0;
  for (let year = lastYear - years + 1; year <= lastYear; year += 1) {
    for (let month = 1; month <= 12; month += 1) {
      const periodId = `${year}-${pad(month)}`;
      const stamp = `${periodId}-28T10:00:00.000Z`;
      periods.push({
        id: periodId,
        businessId,
        businessName: company.name,
        label: `${periodId}`,
        year,
        month,
        status: year < lastYear ? "submitted" : "open",
      });
      for (let i = 0; i < perMonth; i += 1) {
        const day = `${periodId}-${pad(1 + (i % 28))}`;
        const gross = round(12 + (i % 90) * 1.37 + month / 10);
        const net = round(gross / 1.19);
        const vat = round(gross - net);
        salesEntries.push({
          id: `sale-${periodId}-${i}`,
          periodId,
          entryType: "day",
          date: day,
          description: `Tageseinnahmen – Kasse ${1 + (i % 3)} (Barverkauf ${gross} €)`,
          paymentMethod: i % 2 ? "Karte" : "Bar",
          net7: 0,
          vat7: 0,
          gross7: 0,
          net19: net,
          vat19: vat,
          gross19: gross,
          net0: 0,
          vat0: 0,
          gross0: 0,
          vatBreakdown: [{ vatRate: 19, net, vat, gross }],
          totalNet: net,
          totalVat: vat,
          totalGross: gross,
        });

        const supplier = suppliers[i % suppliers.length];
        const receiptId = `receipt-${periodId}-${i}`;
        const bankId = `bank-${periodId}-${i}`;
        const invoiceId = `invoice-${periodId}-${i}`;
        invoiceNumber += 1;
        const number = `RE-${year}-${pad(invoiceNumber, 5)}`;
        const kind = i % 20;
        // 0–11: an outgoing booking cleared with this receipt; 12–16: an incoming payment of this
        // invoice; 17–19: an open booking.
        const cleared = kind < 12;
        const paysInvoice = kind >= 12 && kind < 17;
        receipts.push({
          id: receiptId,
          periodId,
          source: "upload",
          fileName: `Rechnung ${supplier} ${day}.pdf`,
          attachmentId: `attachment-${receiptId}`,
          supplier,
          invoiceDate: day,
          invoiceNumber: `ER-${month}-${i}`,
          grossAmount: gross,
          netAmount: net,
          vatAmount: vat,
          vatRate: 19,
          category: i % 3 ? "Wareneinkauf" : "Material – Fliesen & Kleber",
          status: cleared ? "checked" : "new",
          note: i % 4 ? "" : `Lieferung 2 × Palette, ${gross} € brutto`,
          bankAllocations: cleared
            ? [
                {
                  id: `receipt-bank-allocation-${bankId}-1`,
                  bankTransactionId: bankId,
                  amount: gross,
                  createdAt: stamp,
                },
              ]
            : [],
        });
        auditLog.push({
          id: `accounting-audit-receipt-${receiptId}-created-${stamp}`,
          businessId,
          periodId,
          entityType: "receipt",
          entityId: receiptId,
          entityLabel: `${supplier} – ${gross} €`,
          action: "created",
          timestamp: stamp,
          changes: [{ field: "grossAmount", label: "Bruttobetrag", before: "", after: `${gross} €` }],
        });

        const items = [
          {
            id: `${invoiceId}-item-1`,
            description: articles[i % articles.length],
            quantity: 1 + (i % 4),
            unitPrice: net,
            vatRate: 19,
          },
          {
            id: `${invoiceId}-item-2`,
            description: articles[(i + 2) % articles.length],
            quantity: 2,
            unitPrice: round(net / 3),
            vatRate: 19,
          },
        ];
        const invoiceGross = round(items.reduce((sum, item) => sum + item.quantity * item.unitPrice * 1.19, 0));
        const cancelled = i % 33 === 7;
        const invoice = {
          id: invoiceId,
          customerId: customerList[i % customerList.length].id,
          invoiceNumber: number,
          invoiceDate: day,
          serviceDate: day,
          paymentTermsDays: 14,
          status: cancelled ? "cancelled" : paysInvoice ? "paid" : "sent",
          note: `Leistungszeitraum ${pad(month)}/${year} – Bad 2. OG, 14 m²`,
          items,
          finalizedAt: stamp,
        };
        if (cancelled) {
          Object.assign(invoice, {
            cancellationNumber: `ST-${number}`,
            cancellationDate: day,
            cancellationReason: "Doppelt erfasst – Größe falsch",
            cancelledAt: stamp,
          });
        }
        invoices.push(invoice);
        invoiceAudit.push({
          id: `invoice-audit-${invoiceId}-finalized`,
          entityType: "invoice",
          entityId: invoiceId,
          documentNumber: number,
          action: "finalized",
          timestamp: stamp,
          changes: [{ field: "status", label: "Status", before: "Entwurf", after: "Festgeschrieben" }],
        });
        if (i % 25 === 3) {
          creditNumber += 1;
          creditNotes.push({
            id: `credit-${invoiceId}`,
            invoiceId,
            creditNoteNumber: `GS-${year}-${pad(creditNumber, 4)}`,
            issueDate: day,
            draft: {
              gross: String(round(invoiceGross / 10)).replace(".", ","),
              vatRate: "19",
              reason: "Minderung – Fuge ×2 nachgebessert",
            },
            sent: true,
            status: "sent",
            finalizedAt: stamp,
          });
        }

        const amount = paysInvoice ? invoiceGross : -gross;
        bankTransactions.push({
          id: bankId,
          periodId,
          date: day,
          bookingText: paysInvoice
            ? `Gutschrift ${customerList[i % customerList.length].companyName} – ${number}`
            : `SEPA-Lastschrift ${supplier} ER-${month}-${i} (${gross} €)`,
          amount,
          direction: amount < 0 ? "outgoing" : "incoming",
          partner: paysInvoice ? customerList[i % customerList.length].companyName : supplier,
          iban: "DE89370400440532013000",
          reference: paysInvoice ? number : `ER-${month}-${i}`,
          category: paysInvoice ? "Umsatz" : "Wareneinkauf",
          status: cleared || paysInvoice ? "cleared" : "receipt_missing",
          // The notes the program writes when it works out an outgoing booking's status.
          ...(paysInvoice
            ? {}
            : {
                reviewNote: cleared
                  ? `1 Beleg(e) zugeordnet. Summe ${euro(gross)} passt zur Bankbuchung.`
                  : noReceiptNote,
              }),
          importSource: "statement_pdf",
          statementFileName: `Kontoauszug ${pad(month)}–${year}.pdf`,
          ...(cleared ? { receiptId } : {}),
          ...(paysInvoice
            ? { linkedInvoiceId: invoiceId, linkedInvoiceNumber: number, incomeDocumentSource: "quorvel" }
            : {}),
        });
      }
    }
  }
  const at = `${lastYear}-01-01T00:00:00.000Z`;
  const document = {
    activeBusinessId: businessId,
    activePeriodId: `${lastYear}-06`,
    businesses: [{ ...company, id: businessId }],
    periods,
    salesEntries,
    bankTransactions,
    receipts,
    menuSplits: [],
    importBatches: [],
    auditLog: auditLog.reverse(),
    company,
    localVault: { status: "configured", mode: "recommended", displayPath: "Belege", configuredAt: at, note: "" },
  };
  const invoicing = {
    customers: customerList,
    invoices,
    quotes: [],
    documents: [],
    creditNotes,
    auditLog: invoiceAudit.reverse(),
  };
  return { document, invoicing, businessId };
}

/** The sizes the benches name: 12 × 250 (1×), 12 × 1,000, 12 × 4,000 and the decade, ten years of 1×. */
export const benchSizes = [
  { label: "1×", years: 1, perMonth: 250 },
  { label: "4×", years: 1, perMonth: 1000 },
  { label: "16×", years: 1, perMonth: 4000 },
  { label: "Jahrzehnt", years: 10, perMonth: 250 },
];

if (import.meta.url === `file://${process.argv[1]}`) {
  const years = Number(process.argv[2] ?? 1);
  const perMonth = Number(process.argv[3] ?? 250);
  const { document, invoicing } = realisticAccount({ years, perMonth });
  console.log(
    `${years} × 12 × ${perMonth}: Dokument ${JSON.stringify(document).length} Zeichen, Rechnungsdaten ${JSON.stringify(invoicing).length} Zeichen`,
  );
}
