import { describe, expect, it } from "vitest";
import type { MailDraft, MailDraftOutcome, SavedDownload } from "../../documents/file-handoff";
import type { LocalVaultFile } from "../../store/types";
import {
  exportPrintFolder,
  printFolderInput,
  sendPrintFolderToTaxAdvisor,
  type PrintFolderActionServices,
} from "./print-folder-actions";
import { workspaceScope } from "../shared/scope";
import { allBusinessesId } from "../../store/businesses";
import { advisorSalutation, taxAdvisorMailDraft } from "./tax-advisor-mail";
import { booking, business, period, workspaceDocument } from "../shared/test-fixtures";

const statementFile: LocalVaultFile = {
  id: "st",
  kind: "statement",
  fileName: "auszug.pdf",
  mimeType: "application/pdf",
  size: 1,
  fingerprint: null,
  createdAt: "",
  dataUrl: "data:application/pdf;base64,",
};

const savedPath = "/Users/ida/Downloads/druckmappe-imbiss-lindenkamp-maerz-2026.pdf";

function setup(
  options: {
    statement?: boolean;
    shown?: SavedDownload["shown"];
    unsaved?: boolean;
    fails?: string;
    mail?: MailDraftOutcome;
  } = {},
) {
  const document = workspaceDocument({
    company: {
      name: "Imbiss Lindenkamp",
      country: "DE",
      businessType: "Gastronomie",
      filingFrequency: "monatlich",
      contactFirstName: "Ida",
      contactLastName: "Kamp",
      taxAdvisorEmail: "kanzlei@example.test",
      taxAdvisorSalutation: "male",
      taxAdvisorContactName: "Dr. Bernd Vogel",
    },
    businesses: [business("business-default", "Imbiss Lindenkamp")],
    periods: [period(2026, 3)],
    activePeriodId: "2026-03",
    bankTransactions: [
      booking("b1", "2026-03", -10, options.statement === false ? {} : { statementAttachmentId: "st" }),
    ],
  });
  const scope = workspaceScope(document);
  const statuses: string[] = [];
  const mails: MailDraft[] = [];
  const saves: { fileName: string; open: boolean }[] = [];
  const services: PrintFolderActionServices = {
    build: async () => {
      if (options.fails !== undefined) throw new Error(options.fails);
      return new Uint8Array([1]);
    },
    save: async (fileName, _bytes, { open }) => {
      saves.push({ fileName, open });
      if (options.unsaved) return { failure: "Kein Speicherplatz mehr frei." };
      const shown = options.shown ?? (open ? "opened" : "revealed");
      return { path: shown === "browser" ? "" : savedPath, shown };
    },
    openMail: async (draft) => {
      mails.push(draft);
      return options.mail ?? (options.shown === "browser" ? "browser" : "opened");
    },
    setStatus: (message) => statuses.push(message),
  };
  const input = printFolderInput(document, scope, { invoices: [], customers: [] }, { st: statementFile });
  return { document, scope, input, services, statuses, mails, saves };
}

describe("print folder button", () => {
  it("saves and opens the folder under its export name", async () => {
    const { document, input, services, statuses, saves } = setup();
    await exportPrintFolder(document, input, services);
    expect(saves).toEqual([{ fileName: "druckmappe-imbiss-lindenkamp-maerz-2026.pdf", open: true }]);
    expect(statuses).toEqual([
      "PDF-Druckmappe wird erzeugt: Kontoauszugsseiten, zugeordnete Belege und manuelle Bar-/Kreditkartenbelege werden zusammengeführt...",
      `PDF-Druckmappe gespeichert und geöffnet: ${savedPath}`,
    ]);
  });

  it.each([
    [
      { statement: false },
      "Keine hochgeladenen Kontoauszugsseiten in der Druckmappe vorhanden. Bitte zuerst einen Kontoauszug hochladen und importieren.",
    ],
    [
      { shown: "revealed" as const },
      `PDF-Druckmappe gespeichert und im Ordner angezeigt (Öffnen nicht möglich): ${savedPath}`,
    ],
    [
      { shown: "none" as const },
      `PDF-Druckmappe gespeichert (Öffnen und Anzeigen im Ordner nicht möglich): ${savedPath}`,
    ],
    [
      { shown: "browser" as const },
      "PDF-Druckmappe wurde erstellt: druckmappe-imbiss-lindenkamp-maerz-2026.pdf. Falls kein Speicherdialog erscheint, bitte im Downloads-Ordner prüfen.",
    ],
    [{ fails: "WinAnsi" }, "PDF-Druckmappe konnte nicht erstellt werden: WinAnsi"],
    [
      { unsaved: true },
      "PDF-Druckmappe konnte nicht erstellt werden: Datei konnte nicht gespeichert werden. Kein Speicherplatz mehr frei.",
    ],
  ])("reports %o", async (options, last) => {
    const { document, input, services, statuses } = setup(options);
    await exportPrintFolder(document, input, services);
    expect(statuses[statuses.length - 1]).toBe(last);
  });
});

describe("tax-advisor mail", () => {
  it("saves the folder revealed, then opens the draft", async () => {
    const { document, scope, input, services, statuses, mails, saves } = setup();
    await sendPrintFolderToTaxAdvisor(document, scope, input, services);
    expect(saves[0].open).toBe(false);
    expect(mails).toHaveLength(1);
    expect(mails[0].to).toBe("kanzlei@example.test");
    expect(mails[0].subject).toBe("ZANTOR Unterlagen Imbiss Lindenkamp März 2026");
    expect(mails[0].body.split("\n")).toEqual([
      "Sehr geehrter Herr Vogel,",
      "",
      "anbei erhalten Sie die ZANTOR Druckmappe für Imbiss Lindenkamp im Zeitraum März 2026.",
      "",
      "Die PDF enthält die Kontoauszüge, die zugeordneten Belege/Rechnungen und am Ende manuell gebuchte Bar-/Kreditkartenbelege in Ablagereihenfolge.",
      "",
      "Falls Sie zusätzlich CSV-Auswertungen benötigen, kann ich diese separat aus ZANTOR exportieren.",
      "",
      "Mit freundlichen Grüßen",
      "Ida Kamp",
    ]);
    expect(statuses[statuses.length - 1]).toBe(
      `Druckmappe für den Steuerberater gespeichert und im Ordner angezeigt: ${savedPath}. Bitte diese PDF an die geöffnete E-Mail anhängen.`,
    );
  });

  it.each([
    [
      { statement: false },
      "Steuerberater-E-Mail nicht vorbereitet: Bitte zuerst mindestens einen Kontoauszug importieren.",
      0,
    ],
    [
      { shown: "none" as const },
      `Druckmappe für den Steuerberater gespeichert (Anzeigen im Ordner nicht möglich): ${savedPath}. Bitte diese PDF an die geöffnete E-Mail anhängen.`,
      1,
    ],
    [
      { shown: "browser" as const },
      "Druckmappe für den Steuerberater erstellt: druckmappe-imbiss-lindenkamp-maerz-2026.pdf. Bitte diese PDF aus dem Downloads-Ordner an die E-Mail anhängen.",
      1,
    ],
    [
      { mail: "failed" as const },
      `Druckmappe für den Steuerberater gespeichert und im Ordner angezeigt: ${savedPath}. Es konnte kein Mailprogramm geöffnet werden. Bitte die PDF selbst an eine E-Mail an den Steuerberater anhängen.`,
      1,
    ],
    [
      { mail: "repeated" as const },
      `Druckmappe für den Steuerberater gespeichert und im Ordner angezeigt: ${savedPath}. Die E-Mail wurde eben schon geöffnet; es wurde keine zweite geöffnet.`,
      1,
    ],
    [
      { unsaved: true },
      "Steuerberater-E-Mail konnte nicht vorbereitet werden: Datei konnte nicht gespeichert werden. Kein Speicherplatz mehr frei.",
      0,
    ],
    [{ fails: "" }, "Steuerberater-E-Mail konnte nicht vorbereitet werden: Unbekannter Fehler", 0],
  ])("reports %o", async (options, last, mailCount) => {
    const { document, scope, input, services, statuses, mails } = setup(options);
    await sendPrintFolderToTaxAdvisor(document, scope, input, services);
    expect(statuses[statuses.length - 1]).toBe(last);
    expect(mails).toHaveLength(mailCount);
  });

  it("names the businesses whose folder it is: a second business, or all of them", async () => {
    const base = setup();
    const nord = period(2026, 3, "business-nord", "Nord GmbH");
    const withNord = {
      ...base.document,
      businesses: [...(base.document.businesses ?? []), business("business-nord", "Nord GmbH", "AT")],
      periods: [...base.document.periods, nord],
    };
    for (const [activeBusinessId, activePeriodId, named] of [
      ["business-nord", nord.id, "für Nord GmbH im Zeitraum März 2026."],
      [allBusinessesId, "2026-03", "für alle Betriebe (Imbiss Lindenkamp, Nord GmbH) im Zeitraum März 2026."],
    ] as const) {
      const document = { ...withNord, activeBusinessId, activePeriodId };
      const scope = workspaceScope(document);
      const mails: MailDraft[] = [];
      const input = {
        ...printFolderInput(document, scope, { invoices: [], customers: [] }, { st: statementFile }),
        bankTransactions: [booking("b", activePeriodId, -1, { statementAttachmentId: "st" })],
      };
      await sendPrintFolderToTaxAdvisor(document, scope, input, {
        ...base.services,
        openMail: async (draft) => {
          mails.push(draft);
          return "opened";
        },
      });
      expect(mails[0].body.split("\n")[2]).toBe(`anbei erhalten Sie die ZANTOR Druckmappe ${named}`);
      // The subject names the same client, never the main company for a second business.
      expect(mails[0].subject).toBe(`ZANTOR Unterlagen ${named.slice(4, named.indexOf(" im Zeitraum"))} März 2026`);
    }
  });

  it("greets by last name and salutation, else neutrally; advisor fields of the business win", () => {
    expect(advisorSalutation({ taxAdvisorSalutation: "female", taxAdvisorContactName: "Anna Maria Berg" })).toBe(
      "Sehr geehrte Frau Berg,",
    );
    expect(
      advisorSalutation({
        taxAdvisorSalutation: "female",
        taxAdvisorContactLastName: " Roth ",
        taxAdvisorContactName: "A B",
      }),
    ).toBe("Sehr geehrte Frau Roth,");
    expect(advisorSalutation({ taxAdvisorSalutation: "neutral", taxAdvisorContactLastName: "Roth" })).toBe(
      "Sehr geehrte Damen und Herren,",
    );
    expect(advisorSalutation({ taxAdvisorSalutation: "male" })).toBe("Sehr geehrte Damen und Herren,");
    const draft = taxAdvisorMailDraft(
      { name: "", taxAdvisorEmail: "alt@example.test", ownerName: "Olaf Ohm" },
      { id: "business-nord", name: "Nord", taxAdvisorEmail: "neu@example.test" },
      "April 2026",
    );
    expect(draft.to).toBe("neu@example.test");
    expect(draft.subject).toBe("ZANTOR Unterlagen Nord April 2026");
    expect(draft.body).toContain("Druckmappe für Nord im Zeitraum April 2026.");
    expect(draft.body.endsWith("\nOlaf Ohm")).toBe(true);
  });
});

describe("print folder input", () => {
  it("draws a further business's invoices with that business as sender, the main business's with the company", () => {
    const company = {
      name: "Imbiss Lindenkamp",
      country: "DE",
      businessType: "Gastronomie",
      filingFrequency: "monatlich",
    };
    const graz = { ...business("business-graz", "Tischlerei Huber e.U.", "AT"), city: "Graz", vatId: "ATU99999999" };
    const months = [period(2026, 3), period(2026, 3, "business-graz", graz.name)];
    const issuer = (activeBusinessId: string) => {
      const document = workspaceDocument({
        company,
        businesses: [business("business-default", company.name), graz],
        periods: months,
        activeBusinessId,
        activePeriodId: activeBusinessId === "business-graz" ? months[1].id : months[0].id,
      });
      return printFolderInput(document, workspaceScope(document), { invoices: [], customers: [] }, {}).invoiceIssuer;
    };
    expect(issuer("business-graz")).toMatchObject({ name: "Tischlerei Huber e.U.", country: "AT", city: "Graz" });
    expect(issuer("business-default")).toEqual(company);
    expect(issuer(allBusinessesId)).toEqual(company);
  });
});
