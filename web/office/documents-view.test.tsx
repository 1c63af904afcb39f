// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { InvoicingData } from "../invoicing/records";
import { testData } from "../invoicing/test-fixtures";
import { DocumentsView } from "./documents-view";
import { mountView, unmountView } from "./view-harness";

const repository = vi.hoisted(() => ({
  saveFile: vi.fn(async (_file: File, _kind: string) => ({ id: "document-abc" })),
}));
vi.mock("../files/file-repository", () => ({ getRepository: () => repository }));

afterEach(() => {
  unmountView();
});

function mount(initial: InvoicingData) {
  return mountView(initial, (data, setData, notify) => <DocumentsView data={data} setData={setData} notify={notify} />);
}

async function choose(name: string) {
  const input = document.querySelector<HTMLInputElement>("[data-document-input]")!;
  Object.defineProperty(input, "files", {
    value: [new File(["x".repeat(3000)], name, { type: "application/pdf" })],
    configurable: true,
  });
  await act(async () => input.dispatchEvent(new Event("change", { bubbles: true })));
}

describe("DocumentsView", () => {
  it("stores the upload, puts its record first and lets type and status change alone", async () => {
    const state = mount(testData());
    await choose("Rechnung-Mai.pdf");
    expect(repository.saveFile.mock.calls[0][1]).toBe("document");
    expect(state.data.documents[0]).toMatchObject({
      fileName: "Rechnung-Mai.pdf",
      attachmentId: "document-abc",
      documentType: "incoming-invoice",
      sizeLabel: "3 KB",
    });
    expect(state.notices).toEqual(["Dokument wurde hochgeladen, im lokalen Dateiordner abgelegt und vorsortiert."]);

    const select = document.querySelector<HTMLSelectElement>("[data-document-row] select")!;
    await act(async () => {
      select.value = "receipt";
      select.dispatchEvent(new Event("change", { bubbles: true }));
    });
    expect(state.data.documents[0]).toMatchObject({ documentType: "receipt", status: "review" });
    expect(state.data.documents[0].aiSuggestion).toContain("Eingangsrechnung");
    expect(state.notices).toHaveLength(1);
  });

  it("keeps the record without a stored file and says so", async () => {
    repository.saveFile.mockRejectedValueOnce(new Error("Speicherordner ist nicht erreichbar."));
    const state = mount(testData());
    await choose("notes.pdf");
    expect(state.data.documents).toHaveLength(1);
    expect("attachmentId" in state.data.documents[0]).toBe(false);
    expect(state.notices).toEqual([
      "Dokument wurde vorsortiert, konnte aber nicht im lokalen Dateiordner abgelegt werden: Speicherordner ist nicht erreichbar.",
    ]);
  });
});
