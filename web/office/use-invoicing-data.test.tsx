// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import { testInvoice } from "../invoicing/test-fixtures";
import { useInvoicingData, type InvoicingDataState } from "./use-invoicing-data";
import { storedWholeText } from "../store/stored-parts";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let latest: InvoicingDataState | null = null;

function Probe() {
  latest = useInvoicingData();
  return null;
}

afterEach(() => {
  window.localStorage.clear();
  latest = null;
});

const document_ = (activeBusinessId: string) =>
  JSON.stringify({
    activeBusinessId,
    activePeriodId: "business-nord-2026-03",
    company: { name: "Haupt GmbH" },
    businesses: [
      { id: "business-default", name: "Haupt GmbH" },
      { id: "business-nord", name: "Nord" },
    ],
    periods: [
      { id: "2026-03", year: 2026, month: 3, businessId: "business-default" },
      { id: "business-nord-2026-03", year: 2026, month: 3, businessId: "business-nord" },
    ],
  });

describe("useInvoicingData", () => {
  it("loads the active business, writes every change and follows a business change", () => {
    window.localStorage.setItem("melkar-data-v1", document_("business-nord"));
    const container = document.createElement("div");
    const root = createRoot(container);
    act(() => root.render(<Probe />));
    expect(latest).toMatchObject({ ready: true, businessId: "business-nord", isAllBusinesses: false });
    expect(latest?.activePeriod?.id).toBe("business-nord-2026-03");

    act(() => latest!.setData((current) => ({ ...current, invoices: [testInvoice()] })));
    const stored = JSON.parse(storedWholeText(window.localStorage, "melkar-data-v1:quorvel:business-nord") as string);
    expect(stored.invoices).toHaveLength(1);
    // Every business's store is read for the combined view only.
    expect(latest?.allBusinessData).toEqual([]);

    window.localStorage.setItem("melkar-data-v1", document_("all-businesses"));
    act(() => {
      window.dispatchEvent(new Event("zantor:business-selection-changed"));
    });
    expect(latest).toMatchObject({ businessId: "all-businesses", isAllBusinesses: true });
    expect(latest?.data.invoices).toEqual([]);
    expect(latest?.allBusinessData.map((entry) => entry.data.invoices.length)).toEqual([0, 1]);
    expect(window.localStorage.getItem("melkar-data-v1:quorvel:all-businesses")).toBeNull();
    act(() => root.unmount());
  });

  it("writes nothing back on opening, also for a store stored in an older shape", () => {
    window.localStorage.setItem("melkar-data-v1", document_("business-nord"));
    const older = JSON.stringify({ customers: [{ id: "c1", companyName: "Kunde Ä" }], invoices: [] });
    window.localStorage.setItem("melkar-data-v1:quorvel:business-nord", older);
    const root = createRoot(document.createElement("div"));
    act(() => root.render(<Probe />));
    expect(latest?.data.customers).toHaveLength(1);
    expect(window.localStorage.getItem("melkar-data-v1:quorvel:business-nord")).toBe(older);
    act(() => root.unmount());
  });

  it("shows a notice for an unreadable store and keeps its text", () => {
    window.localStorage.setItem("melkar-data-v1", document_("business-nord"));
    window.localStorage.setItem("melkar-data-v1:quorvel:business-nord", "{kaputt");
    const root = createRoot(document.createElement("div"));
    act(() => root.render(<Probe />));
    expect(latest?.storeNotice).toContain("konnten nicht gelesen werden");
    expect(window.localStorage.getItem("melkar-data-v1:quorvel:business-nord:unreadable-backup")).toBe("{kaputt");
    act(() => root.unmount());
  });
});
