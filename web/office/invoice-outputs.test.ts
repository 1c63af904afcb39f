import { describe, expect, it, vi } from "vitest";
import { downloadFileName, safeDocumentFileName } from "../documents/file-handoff";
import { buildInvoiceMailDraft } from "../documents/mail-drafts";
import { PdfCharacterError } from "../documents/pdf-painter";
import type { SenderProfile } from "../documents/sender-profile";
import type { EInvoiceIssue } from "../documents/xrechnung-checks";
import { germanCustomer, germanSender } from "../documents/xrechnung-fixtures";
import {
  creditNoteCancellationRefusal,
  creditNoteIssueRefusal,
  mailCreditNote,
  saveCreditNoteCancellationPdf,
  saveCreditNotePdf,
  saveCreditNoteXml,
} from "./credit-note-outputs";
import {
  finalizeOnOutput,
  mailInvoice,
  runFinalizingOutput,
  saveCancellationInvoicePdf,
  saveInvoicePdf,
  saveInvoiceXml,
  type DocumentServices,
} from "./invoice-outputs";
import type { Invoice } from "../invoicing/records";
import { creditNote, customer, invoice, store } from "./ui-fixtures";

class FakeValidationError extends Error {
  constructor(readonly issues: EInvoiceIssue[]) {
    super("checks");
  }
}

const missingIban: EInvoiceIssue = { severity: "error", field: "IBAN", message: "IBAN fehlt." };
const sender: SenderProfile = { name: "Haupt GmbH", ownerName: "Anna Beispiel" };
const pdf = new Uint8Array([37, 80, 68, 70]);

function fakeServices(overrides: Partial<DocumentServices> = {}) {
  const saved: string[] = [];
  const later: Array<{ ms: number; step: () => void }> = [];
  const services: DocumentServices = {
    renderInvoicePdf: vi.fn(async () => pdf),
    renderCreditNotePdf: vi.fn(async () => pdf),
    renderInvoiceCancellationPdf: vi.fn(async () => pdf),
    renderCreditNoteCancellationPdf: vi.fn(async () => pdf),
    createFacturXInvoice: vi.fn(async () => ({ pdf, issues: [] })),
    createFacturXCreditNote: vi.fn(async () => ({ pdf, issues: [] })),
    createFacturXCreditNoteCancellation: vi.fn(async () => ({ pdf, issues: [] })),
    loadSrgbIccProfile: vi.fn(async () => new Uint8Array([1])),
    validationIssues: (error) => (error instanceof FakeValidationError ? error.issues : null),
    describeEInvoiceIssues: (issues) =>
      `E-Rechnung noch nicht bereit: ${issues.map((issue) => issue.message).join(" ")}`,
    buildXRechnungInvoice: vi.fn((entry) => ({
      ok: true,
      fileName: `xrechnung-${entry.invoiceNumber}.xml`,
      xml: "<Invoice/>",
      issues: [],
    })),
    buildXRechnungCreditNote: vi.fn((_entry, _customer, _sender, options) => ({
      ok: true,
      fileName: `xgutschrift-${options.creditNoteNumber}.xml`,
      xml: "<CreditNote/>",
      issues: [],
    })),
    // The name on disk, as the desktop's download command and the browser write it.
    saveBinaryDownload: vi.fn(async (fileName: string) => {
      saved.push(fileName);
      return downloadFileName(fileName);
    }),
    saveTextDownload: vi.fn(async (fileName: string) => {
      saved.push(fileName);
      return downloadFileName(fileName);
    }),
    openMailDraft: vi.fn(),
    buildInvoiceMailDraft,
    safeDocumentFileName,
    later: (step, ms) => later.push({ step, ms }),
    logError: vi.fn(),
    ...overrides,
  };
  const notices: string[] = [];
  return {
    services,
    saved,
    later,
    notices,
    context: { services, sender, notify: (text: string) => notices.push(text) },
  };
}

const buyer = customer("c1", { companyName: "Nordlicht GmbH", email: "buch@nordlicht.example" });

// Each way an output of a document can fail, as the check before it becomes final meets it.
// The cause of a failed page follows what was refused; a failed e-invoice check is told as its list.
const outputFailures = [
  [
    "its page",
    {
      renderInvoicePdf: vi.fn(async () => Promise.reject(new PdfCharacterError("≤", "Nord ≤ Licht"))),
      renderCreditNotePdf: vi.fn(async () => Promise.reject(new PdfCharacterError("≤", "Nord ≤ Licht"))),
      renderCreditNoteCancellationPdf: vi.fn(async () => Promise.reject(new PdfCharacterError("≤", "Nord ≤ Licht"))),
    },
    ": Das Zeichen „≤“ (U+2264) im Feld „Firma des Kunden“ ist in der Schrift des PDF-Dokuments nicht enthalten. Bitte das Zeichen dort ersetzen oder entfernen.",
  ],
  [
    "its XRechnung",
    {
      buildXRechnungInvoice: vi.fn(() => ({ ok: false, fileName: "x.xml", xml: "", issues: [missingIban] })),
      buildXRechnungCreditNote: vi.fn(() => ({ ok: false, fileName: "x.xml", xml: "", issues: [missingIban] })),
    },
    "E-Rechnung noch nicht bereit: IBAN fehlt.",
  ],
  [
    "its Factur-X file",
    {
      createFacturXInvoice: vi.fn(async () => Promise.reject(new FakeValidationError([missingIban]))),
      createFacturXCreditNote: vi.fn(async () => Promise.reject(new FakeValidationError([missingIban]))),
      createFacturXCreditNoteCancellation: vi.fn(async () => Promise.reject(new FakeValidationError([missingIban]))),
    },
    "E-Rechnung noch nicht bereit: IBAN fehlt.",
  ],
] as const;
const told = (refused: string, cause: string) => (cause.startsWith(": ") ? `${refused}${cause}` : cause);
const printedBuyer = customer("c1", { companyName: "Nord ≤ Licht" });

describe("invoice outputs", () => {
  it("saves the hybrid PDF under the invoice number", async () => {
    const fake = fakeServices();
    expect(await saveInvoicePdf(fake.context, invoice("001"), buyer)).toBe(true);
    expect(fake.saved).toEqual(["e-rechnung-RE-2026-001.pdf"]);
    expect(fake.notices.at(-1)).toBe("E-Rechnung-PDF e-rechnung-re-2026-001.pdf wurde gespeichert.");
  });

  it("keeps the list of failed e-invoice checks and saves nothing", async () => {
    const fake = fakeServices({
      createFacturXInvoice: vi.fn(async () => Promise.reject(new FakeValidationError([missingIban]))),
    });
    expect(await saveInvoicePdf(fake.context, invoice("001"), buyer)).toBe(false);
    expect(fake.saved).toEqual([]);
    expect(fake.notices.at(-1)).toBe("E-Rechnung noch nicht bereit: IBAN fehlt.");
  });

  it.each([
    [
      "the colour profile",
      { loadSrgbIccProfile: vi.fn(async () => Promise.reject(new Error("sRGB"))) },
      "E-Rechnung-PDF konnte nicht erzeugt werden. Bitte Daten prüfen und erneut versuchen.",
    ],
    [
      "the save",
      { saveBinaryDownload: vi.fn(async () => null) },
      "E-Rechnung-PDF konnte nicht erzeugt werden. Bitte Daten prüfen und erneut versuchen.",
    ],
    [
      "the drawing",
      { renderInvoicePdf: vi.fn(async () => Promise.reject(new Error("Das Zeichen fehlt."))) },
      "E-Rechnung-PDF konnte nicht erzeugt werden. Bitte Daten prüfen und erneut versuchen. Das Zeichen fehlt.",
    ],
  ])("reports a failure of %s", async (_what, overrides, notice) => {
    const fake = fakeServices(overrides as Partial<DocumentServices>);
    expect(await saveInvoicePdf(fake.context, invoice("001"), buyer)).toBe(false);
    expect(fake.notices.at(-1)).toBe(notice);
  });

  it("saves the XML, or names what blocks it", async () => {
    const fake = fakeServices();
    expect(await saveInvoiceXml(fake.context, invoice("001"), buyer)).toBe(true);
    expect(fake.services.saveTextDownload).toHaveBeenCalledWith(
      "xrechnung-RE-2026-001.xml",
      "<Invoice/>",
      "application/xml;charset=utf-8",
    );
    const blocked = fakeServices({
      buildXRechnungInvoice: () => ({ ok: false, fileName: "x.xml", xml: "", issues: [missingIban] }),
    });
    expect(await saveInvoiceXml(blocked.context, invoice("001"), buyer)).toBe(false);
    expect(blocked.saved).toEqual([]);
    expect(blocked.notices).toEqual(["E-Rechnung noch nicht bereit: IBAN fehlt."]);
  });

  // The XRechnung blocks only its own file: the hybrid PDF needs no e-mail of the customer.
  it.each(
    outputFailures.flatMap(([what, overrides, cause]) =>
      (what === "its XRechnung" ? (["xml"] as const) : (["pdf", "xml", "email"] as const)).map(
        (action) => [action, what, overrides, cause] as const,
      ),
    ),
  )("finalises through %s only when %s can be produced", async (action, _what, overrides, cause) => {
    const failing = fakeServices(overrides as Partial<DocumentServices>);
    expect(await runFinalizingOutput(failing.context, action, invoice("001"), printedBuyer, "")).toBe(false);
    expect(failing.saved).toEqual([]);
    expect(failing.notices).toEqual([told("Rechnung wurde nicht finalisiert", cause)]);
    const fake = fakeServices();
    expect(await runFinalizingOutput(fake.context, action, invoice("001"), printedBuyer, "")).toBe(true);
    expect(fake.saved).toHaveLength(1);
  });

  it.each(["pdf", "email"] as const)(
    "finalises through %s when only the XRechnung cannot be made, and says why",
    async (action) => {
      const noEmail = fakeServices({
        buildXRechnungInvoice: () => ({
          ok: false,
          fileName: "x.xml",
          xml: "",
          issues: [{ severity: "error", field: "Kundenkontakt", message: "E-Mail des Kunden fehlt." }],
        }),
      });
      expect(await runFinalizingOutput(noEmail.context, action, invoice("001"), printedBuyer, "")).toBe(true);
      expect(noEmail.saved).toEqual(["e-rechnung-RE-2026-001.pdf"]);
      expect(noEmail.notices.at(-1)).toMatch(
        /^E-Rechnung-PDF e-rechnung-re-2026-001\.pdf wurde gespeichert\..* Eine XRechnung-Datei wurde nicht erstellt: E-Mail des Kunden fehlt\.$/,
      );
    },
  );

  it("opens the mail 450 ms after the PDF with the attachment lines", async () => {
    const fake = fakeServices();
    expect(await mailInvoice(fake.context, invoice("001"), buyer, "Hallo {kunde}")).toBe(true);
    expect(fake.services.openMailDraft).not.toHaveBeenCalled();
    expect(fake.later.map((entry) => entry.ms)).toEqual([450]);
    fake.later[0].step();
    expect(fake.services.openMailDraft).toHaveBeenCalledWith({
      to: "buch@nordlicht.example",
      subject: "E-Rechnung RE-2026-001",
      body: [
        "Hallo Nordlicht GmbH",
        "",
        "WICHTIG VOR DEM SENDEN:",
        "Die E-Rechnung-PDF wurde gerade heruntergeladen: e-rechnung-re-2026-001.pdf",
        "Bitte diese Datei aus dem Downloads-Ordner als Anhang in diese E-Mail einfügen.",
        "Diese Hinweiszeilen bitte vor dem Versand aus der E-Mail entfernen.",
      ].join("\n"),
    });
    expect(fake.notices.at(-1)).toBe(
      "E-Rechnung-PDF e-rechnung-re-2026-001.pdf wurde gespeichert. E-Mail wird geöffnet, Datei bitte anhängen.",
    );
  });
});

describe("finalizeOnOutput", () => {
  const draft = invoice("d1", { status: "draft", invoiceNumber: "ENT-2026-123456", invoiceDate: "2026-03-10" });
  const issued = [
    invoice("i1", { invoiceNumber: "RE-2026-001" }),
    invoice("i2", { invoiceNumber: "RE-2026-002", status: "cancelled" }),
  ];

  it("runs the output with the final number and hands the copy back on success only", async () => {
    const numbers: string[] = [];
    const failed = await finalizeOnOutput([draft, ...issued], "d1", async (entry) => {
      numbers.push(entry.invoiceNumber);
      return false;
    });
    expect(failed).toEqual({ kind: "failed" });
    const done = await finalizeOnOutput([draft, ...issued], "d1", async (entry) => {
      numbers.push(entry.invoiceNumber);
      return true;
    });
    expect(numbers).toEqual(["RE-2026-003", "RE-2026-003"]);
    expect(done.kind === "finalized" && done.invoice).toMatchObject({
      status: "finalized",
      draftNumber: "ENT-2026-123456",
    });
  });

  it("gives an issued invoice its output without a new number, and reports a missing one", async () => {
    const run = vi.fn(async () => true);
    expect(await finalizeOnOutput(issued, "i1", run)).toEqual({ kind: "issued", invoice: issued[0], ok: true });
    expect(run).toHaveBeenCalledWith(issued[0]);
    expect(await finalizeOnOutput(issued, "gone", run)).toEqual({ kind: "missing" });
  });

  it("takes the number from the stored state, also when another tab stores one while the output runs", async () => {
    // The view knows only its draft; the store holds what another tab issued.
    const other = invoice("o1", { invoiceNumber: "RE-2026-001", invoiceDate: "2026-03-02" });
    let storedNow: Invoice[] = [draft, other];
    const numbers: string[] = [];
    const done = await finalizeOnOutput(
      [draft],
      "d1",
      async (entry) => {
        numbers.push(entry.invoiceNumber);
        // While the first file is written, the other tab issues the number this one got.
        if (numbers.length === 1) storedNow = [draft, other, invoice("o2", { invoiceNumber: "RE-2026-002" })];
        return true;
      },
      "2026-03-20T10:00:00.000Z",
      () => storedNow,
    );
    expect(numbers).toEqual(["RE-2026-002", "RE-2026-003"]);
    expect(done.kind === "finalized" && done.invoice.invoiceNumber).toBe("RE-2026-003");
    // A draft that the other tab issued meanwhile gets its output with the stored number.
    const issuedThere = { ...draft, status: "finalized" as const, invoiceNumber: "RE-2026-004" };
    const run = vi.fn(async () => true);
    expect(await finalizeOnOutput([draft], "d1", run, undefined, () => [issuedThere])).toEqual({
      kind: "issued",
      invoice: issuedThere,
      ok: true,
    });
    expect(run).toHaveBeenCalledWith(issuedThere);
  });
});

describe("cancellation invoice", () => {
  it("is saved under the cancellation number as E-Stornorechnung on the cancellation date", async () => {
    const fake = fakeServices();
    const cancelled = invoice("004", {
      invoiceNumber: "RE-2026-004",
      status: "cancelled",
      cancellationNumber: "ST-2026-004",
      cancellationDate: "2026-06-02",
      cancellationReason: "Auftrag aufgehoben",
    });
    expect(await saveCancellationInvoicePdf(fake.context, cancelled, buyer)).toBe(true);
    expect(fake.saved).toEqual(["e-stornorechnung-ST-2026-004.pdf"]);
    expect(fake.services.createFacturXCreditNote).toHaveBeenCalledWith(
      expect.objectContaining({
        creditNoteNumber: "ST-2026-004",
        issueDate: "2026-06-02",
        reason: "Auftrag aufgehoben",
        originalInvoiceNumber: "RE-2026-004",
        documentLabel: "E-Stornorechnung",
      }),
    );
    expect(fake.notices).toEqual(["E-Stornorechnung e-stornorechnung-st-2026-004.pdf wurde gespeichert."]);
  });
});

describe("credit note outputs", () => {
  function creditContext(
    fake: ReturnType<typeof fakeServices>,
    data = store({ customers: [buyer], invoices: [invoice("inv")], creditNotes: [creditNote("n1", "inv")] }),
  ) {
    const records: string[] = [];
    return {
      records,
      context: { ...fake.context, data, record: (id: string, step: string) => records.push(`${id}:${step}`) },
    };
  }

  it("records the finalisation only when the PDF or XML was saved", async () => {
    const fake = fakeServices();
    const { records, context } = creditContext(fake);
    expect(await saveCreditNotePdf(context, context.data.creditNotes[0])).toBe(true);
    expect(fake.saved).toEqual(["e-gutschrift-GS-inv.pdf"]);
    expect(await saveCreditNoteXml(context, context.data.creditNotes[0])).toBe(true);
    expect(records).toEqual(["n1:finalized", "n1:finalized"]);
    const failing = fakeServices({ saveBinaryDownload: vi.fn(async () => null) });
    const second = creditContext(failing);
    expect(await saveCreditNotePdf(second.context, second.context.data.creditNotes[0])).toBe(false);
    expect(second.records).toEqual([]);
    expect(failing.notices.at(-1)).toBe(
      "E-Gutschrift-PDF konnte nicht erzeugt werden. Bitte Stammdaten prüfen und erneut versuchen.",
    );
  });

  it.each(outputFailures.filter(([what]) => what !== "its XRechnung"))(
    "issues a draft credit note only when %s can be produced",
    async (_what, overrides, cause) => {
      const data = store({
        customers: [printedBuyer],
        invoices: [invoice("inv")],
        creditNotes: [creditNote("n1", "inv")],
      });
      const fake = fakeServices(overrides as Partial<DocumentServices>);
      const { records, context } = creditContext(fake, data);
      const note = context.data.creditNotes[0];
      expect(await creditNoteIssueRefusal(context, note)).toBe(true);
      for (const output of [saveCreditNotePdf, saveCreditNoteXml, mailCreditNote])
        expect(await output(context, note)).toBe(false);
      expect(fake.saved).toEqual([]);
      expect(records).toEqual([]);
      expect(new Set(fake.notices)).toEqual(new Set([told("E-Gutschrift GS-inv wurde nicht ausgestellt", cause)]));
      expect(await creditNoteIssueRefusal(creditContext(fakeServices(), data).context, note)).toBe(false);
    },
  );

  it("issues a credit note's PDF when only its XRechnung cannot be made, and refuses its XML", async () => {
    const data = store({
      customers: [printedBuyer],
      invoices: [invoice("inv")],
      creditNotes: [creditNote("n1", "inv")],
    });
    const fake = fakeServices({
      buildXRechnungCreditNote: () => ({ ok: false, fileName: "x.xml", xml: "", issues: [missingIban] }),
    });
    const { records, context } = creditContext(fake, data);
    const note = context.data.creditNotes[0];
    expect(await saveCreditNoteXml(context, note)).toBe(false);
    expect(records).toEqual([]);
    expect(fake.notices.at(-1)).toBe("E-Rechnung noch nicht bereit: IBAN fehlt.");
    expect(await saveCreditNotePdf(context, note)).toBe(true);
    expect(records).toEqual(["n1:finalized"]);
    expect(fake.notices.at(-1)).toBe(
      "E-Gutschrift-PDF e-gutschrift-gs-inv.pdf wurde gespeichert. Eine XRechnung-Datei wurde nicht erstellt: IBAN fehlt.",
    );
  });

  it("marks a mailed note sent at once and opens the mail later", async () => {
    const fake = fakeServices();
    const { records, context } = creditContext(fake);
    expect(await mailCreditNote(context, context.data.creditNotes[0])).toBe(true);
    expect(records).toEqual(["n1:sent"]);
    expect(fake.services.openMailDraft).not.toHaveBeenCalled();
    fake.later[0].step();
    const draft = vi.mocked(fake.services.openMailDraft).mock.calls[0][0];
    expect(draft.subject).toBe("E-Gutschrift GS-inv");
    expect(draft.body.split("\n")[0]).toBe("Guten Tag Nordlicht GmbH,");
    expect(draft.body.split("\n").at(-1)).toBe("Anna Beispiel");
  });

  it.each(outputFailures.filter(([what]) => what !== "its XRechnung"))(
    "stores a credit note's cancellation only when %s can be produced",
    async (_what, overrides, cause) => {
      const cancelled = creditNote("n1", "inv", {
        status: "cancelled",
        cancellationNumber: "ST-GS-inv",
        cancellationDate: "2026-05-25",
        cancellationReason: "Irrtum",
      });
      const data = store({ customers: [printedBuyer], invoices: [invoice("inv")], creditNotes: [cancelled] });
      expect(await creditNoteCancellationRefusal(creditContext(fakeServices(), data).context, data, "n1")).toBe(false);
      const fake = fakeServices(overrides as Partial<DocumentServices>);
      expect(await creditNoteCancellationRefusal(creditContext(fake, data).context, data, "n1")).toBe(true);
      expect(fake.notices).toEqual([told("E-Gutschrift GS-inv wurde nicht storniert", cause)]);
    },
  );

  it("issues no credit note for an invoice that is still a draft", async () => {
    const fake = fakeServices();
    const data = store({
      invoices: [invoice("inv", { status: "draft", invoiceNumber: "ENT-2026-001" })],
      creditNotes: [creditNote("n1", "inv")],
    });
    const { records, context } = creditContext(fake, data);
    expect(await saveCreditNotePdf(context, data.creditNotes[0])).toBe(false);
    expect(await saveCreditNoteXml(context, data.creditNotes[0])).toBe(false);
    expect(fake.saved).toEqual([]);
    expect(records).toEqual([]);
    expect(fake.notices[0]).toMatch(/^Rechnung ENT-2026-001 ist noch ein Entwurf\./);
  });

  it("needs complete cancellation data for the credit-note cancellation document", async () => {
    const fake = fakeServices();
    const { context } = creditContext(fake);
    expect(await saveCreditNoteCancellationPdf(context, creditNote("n1", "inv", { status: "cancelled" }))).toBe(false);
    expect(fake.notices).toEqual(["Stornodaten der E-Gutschrift sind unvollständig."]);
    const cancelled = creditNote("n1", "inv", {
      status: "cancelled",
      cancellationNumber: "ST-GS-inv",
      cancellationDate: "2026-06-01",
      cancellationReason: "Irrtum",
    });
    expect(await saveCreditNoteCancellationPdf(context, cancelled)).toBe(true);
    expect(fake.saved).toEqual(["e-storno-gutschrift-ST-GS-inv.pdf"]);
  });
});
