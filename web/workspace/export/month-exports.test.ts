import { describe, expect, it } from "vitest";
import { austrianTaxProfile, germanTaxProfile } from "../../accounting/country-profiles";
import type { BankTransaction } from "../../accounting/records";
import { parseBankCsv } from "../../extraction/bank-csv";
import { germanNumberText } from "../../extraction/csv-writer";
import { allBusinessesId } from "../../store/businesses";
import {
  companyFacts,
  exportFileName,
  monthExportButtons,
  monthExportFile,
  openExportItems,
  reconcileBookings,
  reconciliationCounts,
  unsavedExportsText,
} from "./month-exports";
import { figureCellText, formFigureNote, summaryFigureRows } from "../shared/summary-figures";
import { workspaceScope } from "../shared/scope";
import { formatMoney } from "../shared/labels";
import {
  allocation,
  booking,
  business,
  period,
  realisticMonth,
  receipt,
  sale,
  workspaceDocument,
} from "../shared/test-fixtures";

function documentWith(overrides: Parameters<typeof workspaceDocument>[0] = {}) {
  const march = period(2026, 3, "business-default", "Imbiss Lindenkamp");
  return workspaceDocument({
    company: { name: "Imbiss Lindenkamp", country: "DE", businessType: "Gastronomie", filingFrequency: "monatlich" },
    businesses: [business("business-default", "Imbiss Lindenkamp")],
    periods: [march, period(2026, 4)],
    activePeriodId: march.id,
    ...overrides,
  });
}

function file(kind: Parameters<typeof monthExportFile>[0], document = documentWith()) {
  return monthExportFile(kind, document, workspaceScope(document));
}

describe("export file names", () => {
  it("names every file after its business and the month, folded to plain words", () => {
    const document = realisticMonth();
    expect(monthExportButtons.map((button) => file(button.kind, document).fileName)).toEqual([
      "bankbuchungen-mueller-soehne-maerz-2026.csv",
      "belege-mueller-soehne-maerz-2026.csv",
      "umsaetze-mueller-soehne-maerz-2026.csv",
      "bank-beleg-abstimmung-mueller-soehne-maerz-2026.csv",
      "monatsdaten-mueller-soehne-maerz-2026.json",
    ]);
    expect(file("reconciliation").mimeType).toBe("text/csv;charset=utf-8");
  });

  it("names records files of a second business after it, the JSON copy after the main company with every business's data", () => {
    const nord = period(2026, 3, "business-nord", "Nord GmbH");
    const document = documentWith({
      businesses: [business("business-default", "Imbiss Lindenkamp"), business("business-nord", "Nord GmbH")],
      periods: [period(2026, 3), nord],
      activeBusinessId: "business-nord",
      activePeriodId: nord.id,
      salesEntries: [sale("2026-03", 119), sale(nord.id, 238)],
    });
    expect(file("sales", document).fileName).toBe("umsaetze-nord-gmbh-maerz-2026.csv");
    const json = file("json", document);
    expect(json.fileName).toBe("monatsdaten-imbiss-lindenkamp-maerz-2026.json");
    expect(json.mimeType).toBe("application/json");
    expect(JSON.parse(json.contents)).toEqual({ format: "zantor-kontokopie", version: 1, document, invoicing: {} });
    expect(json.contents.split("\n")[1]).toMatch(/^ {2}"/);
    expect(file("bank", { ...document, activeBusinessId: allBusinessesId }).fileName).toBe(
      "bankbuchungen-imbiss-lindenkamp-maerz-2026.csv",
    );
  });

  it("falls back to the active business's name, then ZANTOR", () => {
    const january = period(2026, 1);
    const document = documentWith({
      company: { name: " ", country: "DE", businessType: "Sonstiges", filingFrequency: "monatlich" },
      periods: [january],
      activePeriodId: january.id,
    });
    expect(exportFileName(document, "Druckmappe", "pdf")).toBe("druckmappe-imbiss-lindenkamp-januar-2026.pdf");
    const nameless = documentWith({
      company: { name: "", country: "DE", businessType: "Sonstiges", filingFrequency: "monatlich" },
      businesses: [business("business-default", "")],
    });
    expect(exportFileName(nameless, "Druckmappe", "pdf")).toBe("druckmappe-zantor-maerz-2026.pdf");
  });
});

/** The CSV read back as a spreadsheet would: header to cell text per line. */
function readBack(csv: string): { headers: string[]; rows: Record<string, string>[] } {
  const parsed = parseBankCsv(csv, { periodId: "2026-03" });
  return { headers: parsed.headers, rows: parsed.rows.map((row) => row.raw) };
}

describe("record CSV files", () => {
  it("keeps every field of every record of a realistic month, also fields the first record lacks", () => {
    const document = realisticMonth();
    const scope = workspaceScope(document);
    const tables = [
      [file("bank", document).contents, scope.bankTransactions],
      [file("receipts", document).contents, scope.receipts],
      [file("sales", document).contents, scope.salesEntries],
    ] as const;
    for (const [csv, records] of tables) {
      const { headers, rows } = readBack(csv);
      expect(rows).toHaveLength(records.length);
      expect(headers).toEqual([...new Set(records.flatMap((record) => Object.keys(record)))]);
      records.forEach((record, index) => {
        for (const [key, value] of Object.entries(record)) {
          const cell = rows[index][key];
          if (typeof value === "object" && value !== null) expect(JSON.parse(cell)).toEqual(value);
          else expect(cell.replace(/^'/, "")).toBe(typeof value === "number" ? germanNumberText(value) : String(value));
        }
      });
    }
    const receipts = readBack(file("receipts", document).contents).rows;
    expect(receipts.map((row) => row.manualPaymentMethod)).toEqual(["", "", "Barzahlung", "Kreditkarte"]);
    expect(JSON.parse(receipts[1].vatSplit)).toMatchObject({ gross7: 107, gross19: 119 });
    const rent = readBack(file("bank", document).contents).rows[1];
    expect(JSON.parse(rent.manualInputVat)).toMatchObject({ vatAmount: 190 });
    // Texts a spreadsheet would run as formulas are kept as text.
    expect(rent.bookingText).toBe("'=Miete März Laden Lindenstraße");
    expect(rent.partner).toBe("'@Hausverwaltung Kranz");
    expect(file("sales", documentWith()).contents).toBe("");
  });

  it("names each row's business over all businesses, and only there", () => {
    const wien = period(2026, 3, "business-wien", "Wien KG");
    const document = documentWith({
      businesses: [business("business-default", "Imbiss Lindenkamp"), business("business-wien", "Wien KG", "AT")],
      periods: [period(2026, 3), wien],
      activeBusinessId: allBusinessesId,
      salesEntries: [sale("2026-03", 119), sale(wien.id, 120, 20)],
      receipts: [receipt("r1", wien.id, 120, { status: "checked" })],
      bankTransactions: [booking("b1", "2026-03", -119), booking("b2", wien.id, -120)],
    });
    for (const kind of ["bank", "receipts", "sales", "reconciliation"] as const) {
      const { headers, rows } = readBack(file(kind, document).contents);
      expect(headers[0]).toBe("betrieb");
      expect(rows.map((row) => row.betrieb)).toEqual(
        kind === "receipts" ? ["Wien KG"] : ["Imbiss Lindenkamp", "Wien KG"],
      );
    }
    const single = { ...document, activeBusinessId: "business-wien", activePeriodId: wien.id };
    for (const kind of ["bank", "receipts", "sales", "reconciliation"] as const)
      expect(readBack(file(kind, single).contents).headers).not.toContain("betrieb");
  });

  it("quotes semicolons and doubles inner quotes", () => {
    const bookings = [
      booking("b1", "2026-03", -1, { bookingText: "Miete; März" }),
      booking("b2", "2026-03", -1, { bookingText: 'Laden "Zur Post" und "Alte Mühle"' }),
    ];
    const lines = file("bank", documentWith({ bankTransactions: bookings })).contents.split("\n");
    expect(lines[1]).toContain(';"Miete; März";');
    expect(lines[2]).toContain(';"Laden ""Zur Post"" und ""Alte Mühle""";');
  });

  it("writes nested values as JSON text in their one cell", () => {
    const split = {
      gross0: 0,
      net0: 0,
      vat0: 0,
      gross7: 10.7,
      net7: 10,
      vat7: 0.7,
      gross19: 11.9,
      net19: 10,
      vat19: 1.9,
    };
    const stored = receipt("r1", "2026-03", 22.6, {
      vatRate: "mixed",
      vatSplit: split,
      bankAllocations: [allocation("b1", 22.6)],
    });
    const csv = file("receipts", documentWith({ receipts: [stored] })).contents;
    const [header, row] = csv.split("\n");
    expect(header.split(";")).toContain("vatSplit");
    expect(row).toContain(`"${JSON.stringify(split).replace(/"/g, '""')}"`);
    expect(row).toContain('""bankTransactionId"":""b1""');
    expect(row).not.toContain("[object Object]");
  });
});

describe("bank-receipt reconciliation", () => {
  it("writes the 13 columns for a partly covered booking and lists only outgoing, not ignored bookings", () => {
    const paid = booking("b1", "2026-03", -119, { partner: "Metro", note: "Wareneinkauf" });
    const document = documentWith({
      bankTransactions: [
        paid,
        booking("b2", "2026-03", -50, { status: "ignored" }),
        booking("b3", "2026-03", 200),
        booking("b4", "2026-04", -10),
      ],
      receipts: [
        receipt("r1", "2026-03", 119, {
          status: "checked",
          invoiceNumber: "RE-7",
          bankAllocations: [allocation("b1", 100)],
        }),
      ],
    });
    const lines = file("reconciliation", document).contents.split("\n");
    expect(lines[0]).toBe(
      "\uFEFFdatum;buchungstext;zahlungspartner;notiz;bankbetrag;beleganzahl;belegsumme;vorsteuerAusBelegen;manuelleBankVorsteuer;restOderDifferenz;status;belegnummern;lieferanten",
    );
    expect(lines).toHaveLength(2);
    expect(lines[1]).toBe(
      "2026-03-10;Buchung b1;Metro;Wareneinkauf;119;1;100;15,97;0;19;teilweise / Differenz;RE-7;Lieferant GmbH",
    );
    // Without outgoing bookings the same header line stands alone, never an empty file.
    expect(file("reconciliation", documentWith({ bankTransactions: [booking("b3", "2026-03", 200)] })).contents).toBe(
      lines[0],
    );
    const combined = documentWith({ activeBusinessId: allBusinessesId });
    expect(file("reconciliation", combined).contents).toBe(lines[0].replace("\uFEFF", "\uFEFFbetrieb;"));
  });

  it("counts manual input VAT, joins receipt numbers and distinct suppliers, and labels every state", () => {
    const manual: BankTransaction = booking("m1", "2026-03", -119, {
      status: "cleared",
      manualInputVat: { grossAmount: 119, netAmount: 100, vatAmount: 19, vatRate: 19, bookedAt: "2026-03-10" },
    });
    const bookings = [
      booking("b1", "2026-03", -30),
      manual,
      booking("c1", "2026-03", -5, { status: "cleared" }),
      booking("x1", "2026-03", -7),
      booking("u1", "2026-03", -10),
    ];
    const receipts = [
      receipt("r1", "2026-03", 10, {
        status: "checked",
        invoiceNumber: "A-1",
        bankAllocations: [allocation("b1", 10)],
      }),
      receipt("r2", "2026-03", 20, { status: "checked", bankAllocations: [allocation("b1", 20)] }),
      receipt("r3", "2026-03", 10, { status: "new", supplier: "Andere", bankTransactionId: "u1" }),
    ];
    const entries = reconcileBookings(bookings, receipts);
    expect(entries[0].row).toMatchObject({
      belegnummern: "A-1 | r2",
      lieferanten: "Lieferant GmbH",
      status: "ausgeglichen",
      restOderDifferenz: 0,
    });
    expect(entries[1].row).toMatchObject({
      status: "manuell ohne Beleg gebucht",
      manuelleBankVorsteuer: 19,
      restOderDifferenz: 0,
    });
    expect(entries.map((entry) => entry.row.status)).toEqual([
      "ausgeglichen",
      "manuell ohne Beleg gebucht",
      "ohne Vorsteuer abgeschlossen",
      "Beleg fehlt",
      "Beleg noch ungeprüft",
    ]);
    // The unchecked receipt carries no input VAT, as in Kz 66.
    expect(entries[4].row).toMatchObject({ belegsumme: 10, vorsteuerAusBelegen: 0 });
    expect(entries[0].row.vorsteuerAusBelegen).toBe(4.79);
    expect(reconciliationCounts(entries)).toEqual({ balanced: 1, partial: 0, unchecked: 1, missing: 1, noInputVat: 1 });
    expect(openExportItems({ receipts, bankTransactions: bookings })).toEqual({ receipts: 1, bookings: 2 });
  });
});

describe("export notice", () => {
  it("names the unsaved files once per cause, in the order they failed", () => {
    const full = "Datei konnte nicht im Download-Ordner gespeichert werden: Kein Speicherplatz mehr frei.";
    const causes = new Map([
      ["bankbuchungen-a.csv", full],
      ["umsaetze-a.csv", "Keine Umsätze in diesem Zeitraum, daher keine leere Datei."],
      ["monatsdaten-a.json", full],
    ]);
    expect(unsavedExportsText(causes)).toBe(
      `Nicht gespeichert: bankbuchungen-a.csv, monatsdaten-a.json. ${full} ` +
        "Nicht gespeichert: umsaetze-a.csv. Keine Umsätze in diesem Zeitraum, daher keine leere Datei.",
    );
    expect(unsavedExportsText(new Map())).toBe("");
  });
});

describe("month summary", () => {
  it("lists the company facts that are filled, in their order", () => {
    const facts = companyFacts(
      {
        name: "Imbiss",
        ownerName: "Ida Kamp",
        street: "Hauptstr. 1",
        postalCode: "12345",
        city: "Berlin",
        taxNumber: "12/345",
      },
      "März 2026",
    );
    expect(facts).toEqual([
      { label: "Unternehmen", value: "Imbiss" },
      { label: "Inhaber", value: "Ida Kamp" },
      { label: "Adresse", value: "Hauptstr. 1, 12345 Berlin" },
      { label: "Zeitraum", value: "März 2026" },
      { label: "Steuernummer", value: "12/345" },
    ]);
  });

  it.each([
    ["monatlich", "monatlich"],
    ["vierteljaehrlich", "vierteljährlich"],
    ["jaehrlich", "jährlich"],
  ])("names the filing frequency %s as %s", (code, shown) => {
    expect(companyFacts({ name: "Imbiss", filingFrequency: code }, "März 2026")).toContainEqual({
      label: "Voranmeldung",
      value: shown,
    });
  });

  it.each([
    // 11.943,28 gross at 19 %: net 10.036,37, VAT 1.906,91; the form takes 10.036 and computes 1.906,84.
    {
      name: "cents dropped",
      sales: [[11943.28, 19]],
      input: 0,
      kz81: "10.036\u00a0€",
      kz86: "0\u00a0€",
      form: ["Zahllast laut Formular", "1.906,84\u00a0€"],
      note: "0,07\u00a0€ Abweichung",
    },
    // 7 % net 99,99 (gross 106,99) and an input VAT above the output VAT: a refund on both sides.
    {
      name: "refund",
      sales: [[106.99, 7]],
      input: 50,
      kz81: "0\u00a0€",
      kz86: "99\u00a0€",
      form: ["Erstattung laut Formular", "43,07\u00a0€"],
      note: "0,07\u00a0€ Abweichung",
    },
    {
      name: "whole euros",
      sales: [[1190, 19]],
      input: 19,
      kz81: "1.000\u00a0€",
      kz86: "0\u00a0€",
      form: ["Zahllast laut Formular", "171,00\u00a0€"],
      note: "gleicher Betrag",
    },
  ])(
    "shows Kz 81 and Kz 86 in whole euros and the amount the form computes: $name",
    ({ sales, input, kz81, kz86, form, note }) => {
      const document = documentWith({
        salesEntries: sales.map(([gross, rate]) => sale("2026-03", gross, rate)),
        receipts: input
          ? [{ ...receipt("r", "2026-03", 0), grossAmount: input, netAmount: 0, vatAmount: input, status: "checked" }]
          : [],
      });
      const scope = workspaceScope(document);
      const cells = summaryFigureRows(germanTaxProfile, scope.summary, scope.kennzahlen).flat();
      const shown = Object.fromEntries(
        cells.filter((cell) => cell !== undefined).map((cell) => [cell.label, figureCellText(cell)]),
      );
      expect(shown["Kz 81"]).toBe(kz81);
      expect(shown["Kz 86"]).toBe(kz86);
      expect(shown["Kz 66"]).toBe(formatMoney(input));
      expect(shown[form[0]]).toBe(form[1]);
      expect(formFigureNote(germanTaxProfile, scope.summary)).toContain(note);
    },
  );

  it.each([
    // 1.190,00 at 19 % and 120,00 at 20 % kept from the business's Austrian months.
    {
      rates: [
        [1190, 19],
        [120, 20],
      ],
      note: "Umsätze zu 20 % (Umsatzsteuer 20,00\u00a0€) stehen in keiner dieser Kennzahlen; der Betrag laut Formular enthält ihre Umsatzsteuer nicht. Das Formular rechnet Kz 81/86 in vollen Euro (Cent entfallen): gleicher Betrag wie die genaue Zahllast ohne diese Umsätze.",
    },
    {
      rates: [
        [1200.5, 19],
        [113, 13],
        [-55, 10],
      ],
      note: "Umsätze zu 13 %, 10 % (Umsatzsteuer 8,00\u00a0€) stehen in keiner dieser Kennzahlen; der Betrag laut Formular enthält ihre Umsatzsteuer nicht. Das Formular rechnet Kz 81/86 in vollen Euro (Cent entfallen): 0,16\u00a0€ Abweichung zur genauen Zahllast ohne diese Umsätze.",
    },
  ])("names sales at a rate no Kennzahl takes instead of counting their tax as rounding: $rates", ({ rates, note }) => {
    const scope = workspaceScope(
      documentWith({ salesEntries: rates.map(([gross, rate]) => sale("2026-03", gross, rate)) }),
    );
    expect(formFigureNote(germanTaxProfile, scope.summary)).toBe(note);
  });

  it("pairs the figures with Kennzahlen in Germany and portal figures in Austria", () => {
    const document = documentWith({
      salesEntries: [sale("2026-03", 119), sale("2026-03", 107, 7), sale("2026-03", 50, 0)],
    });
    const scope = workspaceScope(document);
    const german = summaryFigureRows(germanTaxProfile, scope.summary, scope.kennzahlen).map((row) =>
      row.map((cell) => cell?.label),
    );
    expect(german).toEqual([
      ["Umsatz 19 % netto", "Umsatzsteuer 19 %"],
      ["Umsatz 7 % netto", "Umsatzsteuer 7 %"],
      ["Umsatz 0 % netto"],
      ["Umsatzsteuer gesamt", "Vorsteuer gesamt"],
      ["Zahllast", "Erstattung"],
      ["Kz 86", "Kz 81"],
      ["Kz 66", "Zahllast laut Formular"],
    ]);
    const austrian = summaryFigureRows(austrianTaxProfile, scope.summary, scope.kennzahlen);
    expect(formFigureNote(austrianTaxProfile, scope.summary)).toBeNull();
    expect(austrian[austrian.length - 1]).toEqual([
      { label: "FinanzOnline Netto-Umsätze", value: 250 },
      { label: "FinanzOnline Vorsteuer", value: 0 },
    ]);
  });
});
