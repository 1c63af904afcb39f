import { describe, expect, it } from "vitest";
import { classifyOfficeDocument, officeDocumentRecord, officeFileType, sizeLabel } from "./documents-model";

describe("classifyOfficeDocument", () => {
  it.each([
    ["Angebot-Mueller.pdf", "application/pdf", "quote", "review"],
    ["Ausgangsrechnung-12.pdf", "application/pdf", "outgoing-invoice", "review"],
    ["Invoice-7.pdf", "application/pdf", "incoming-invoice", "review"],
    ["Rechnung-Beleg.pdf", "application/pdf", "receipt", "review"],
    ["notes.txt", "text/plain", "other", "new"],
    ["Angebot.xml", "application/xml", "quote", "review"],
    ["Quittung.xml", "text/xml", "incoming-invoice", "review"],
  ])("%s (%s) is %s with status %s", (name, type, documentType, status) => {
    expect(classifyOfficeDocument(name, type)).toMatchObject({ documentType, status });
  });

  it("words the suggestion with the type label", () => {
    expect(classifyOfficeDocument("Beleg.jpg", "image/jpeg").aiSuggestion).toBe(
      "Vorschlag aus Dateiname und Dateityp: bitte als Beleg prüfen.",
    );
  });
});

describe("office document record", () => {
  it.each([
    ["README", "README"],
    ["scan.PDF", "PDF"],
    ["archiv.tar.gz", "GZ"],
    ["name.", "DATEI"],
  ])("file type of %s is %s", (name, type) => {
    expect(officeFileType(name)).toBe(type);
  });

  it.each([
    [0, "1 KB"],
    [100, "1 KB"],
    [1_600_000, "1563 KB"],
  ])("%i bytes show as %s", (bytes, label) => {
    expect(sizeLabel(bytes)).toBe(label);
  });

  it("carries the stored file's id, the local upload day and a free id", () => {
    const now = new Date(2026, 4, 28, 0, 30).getTime();
    const record = officeDocumentRecord(
      { name: "Angebot.pdf", type: "application/pdf", size: 2048 },
      "document-1",
      new Set([`qv-doc-${now}`]),
      now,
    );
    expect(record).toEqual({
      id: `qv-doc-${now + 1}`,
      fileName: "Angebot.pdf",
      fileType: "PDF",
      sizeLabel: "2 KB",
      uploadedAt: "2026-05-28",
      attachmentId: "document-1",
      documentType: "quote",
      status: "review",
      aiSuggestion: "Vorschlag aus Dateiname und Dateityp: bitte als Angebot prüfen.",
    });
    expect("attachmentId" in officeDocumentRecord({ name: "a", type: "", size: 1 }, undefined, new Set())).toBe(false);
  });
});
