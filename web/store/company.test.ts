import { afterEach, describe, expect, it, vi } from "vitest";
import type { FileRepository } from "../files/file-repository";
import { addBusiness } from "./businesses";
import {
  createEmptyCompanyProfile,
  createInitialWorkspaceData,
  logoReadFailedMessage,
  logoTargetSize,
  migrateLogosToVault,
  migratedLogoFileName,
  normalizeCompanyProfile,
  prepareLogo,
  updateCompanyProfile,
} from "./company";
import type { LocalVaultFile } from "./types";

afterEach(() => vi.unstubAllGlobals());

function desktop() {
  vi.stubGlobal("window", { __ZANTOR_INTERNALS__: { invoke: async () => null, convertFileSrc: (p: string) => p } });
}

function fakeRepository(answer: (file: File) => string | Error): FileRepository & { saved: File[] } {
  const saved: File[] = [];
  return {
    saved,
    async saveFile(file: File) {
      saved.push(file);
      const url = answer(file);
      if (url instanceof Error) throw url;
      return { id: `logo-${saved.length}`, dataUrl: url } as LocalVaultFile;
    },
  } as unknown as FileRepository & { saved: File[] };
}

describe("company profiles", () => {
  it("cleans a form: fallback name, owner from the contact, blank fields left out", () => {
    expect(
      normalizeCompanyProfile({
        ...createEmptyCompanyProfile(),
        name: "   ",
        contactFirstName: " Anna ",
        contactLastName: "Berg",
        contactEmail: "   ",
        city: " Köln ",
        taxAdvisorName: "Kanzlei",
      }),
    ).toEqual({
      name: "Mein Betrieb",
      ownerName: "Anna Berg",
      contactFirstName: "Anna",
      contactLastName: "Berg",
      country: "DE",
      businessType: "Sonstiges",
      city: "Köln",
      filingFrequency: "monatlich",
    });
    const blanksOwner = normalizeCompanyProfile({ name: "X", ownerName: "   ", contactFirstName: "Anna" }, "F");
    expect(blanksOwner.ownerName).toBeUndefined();
    expect(blanksOwner.country).toBe("DE");
  });

  it("makes the first document in the local month", () => {
    // 00:30 on 1 January in Berlin is still 31 December in UTC.
    const data = createInitialWorkspaceData(normalizeCompanyProfile({ name: "Café Süd" }), {
      now: new Date(2027, 0, 1, 0, 30),
    });
    expect(data.activePeriodId).toBe("2027-01");
    expect(data.periods).toEqual([
      expect.objectContaining({ id: "2027-01", businessId: "business-default", businessName: "Café Süd", status: "open" }),
    ]);
    expect(data.businesses).toEqual([expect.objectContaining({ id: "business-default", name: "Café Süd" })]);
    expect(data.localVault).toBeUndefined();
    for (const list of ["salesEntries", "bankTransactions", "receipts", "menuSplits", "importBatches", "auditLog"] as const) {
      expect(data[list]).toEqual([]);
    }
  });

  it("renames the first business and its months only", () => {
    let data = createInitialWorkspaceData(normalizeCompanyProfile({ name: "Alt" }), { now: new Date(2026, 2, 5) });
    data = addBusiness(data, "Zweiter").data;
    data = { ...data, periods: [...data.periods, { id: "business-zweiter-2026-03", businessId: "business-zweiter", businessName: "Zweiter", label: "März 2026", year: 2026, month: 3, status: "open" }] };
    const updated = updateCompanyProfile(data, normalizeCompanyProfile({ name: "Neu", city: "Bonn" }));
    expect(updated.company.name).toBe("Neu");
    expect(updated.businesses?.map((entry) => [entry.id, entry.name])).toEqual([
      ["business-default", "Neu"],
      ["business-zweiter", "Zweiter"],
    ]);
    expect(updated.periods.map((period) => [period.id, period.businessName])).toEqual([
      ["2026-03", "Neu"],
      ["business-zweiter-2026-03", "Zweiter"],
    ]);
  });
});

describe("logos", () => {
  it.each([
    [2000, 400, 640, 128],
    [300, 100, 300, 100],
    [100, 2000, 13, 260],
    [5000, 1, 640, 1],
  ])("scales %ix%i to %ix%i", (width, height, targetWidth, targetHeight) => {
    expect(logoTargetSize(width, height)).toMatchObject({ width: targetWidth, height: targetHeight });
  });

  it("answers the stored file's address in the desktop", async () => {
    const repository = fakeRepository(() => "asset://localhost/%2Fhome%2Flogo.png");
    const file = new File([new Uint8Array([1, 2, 3])], "logo.png", { type: "image/png" });
    expect(await prepareLogo(file, repository)).toBe("asset://localhost/%2Fhome%2Flogo.png");
  });

  it("rejects with the German text when neither the store nor reading works", async () => {
    const repository = fakeRepository(() => new Error("kaputt"));
    await expect(prepareLogo(new File([new Uint8Array([1])], "l.png"), repository)).rejects.toThrow(logoReadFailedMessage);
  });

  it.each([
    [undefined, "image/png", "logo.png"],
    ["  ", "image/png", "logo.png"],
    ["Firma", "image/webp", "Firma.webp"],
    ["Firma.JPEG", "image/jpeg", "Firma.JPEG"],
    ["bild.tiff", "image/jpeg", "bild.tiff.jpg"],
  ])("names a migrated logo %j (%s) %s", (name, type, expected) => {
    expect(migratedLogoFileName(name, type)).toBe(expected);
  });

  const big = "data:image/png;base64," + "iVBO".repeat(80000);

  it("moves oversized logos once per data URL and keeps the others", async () => {
    desktop();
    const repository = fakeRepository((file) => `asset://localhost/${file.name}`);
    const base = createInitialWorkspaceData(normalizeCompanyProfile({ name: "A" }));
    const data = {
      ...base,
      company: { ...base.company, logoDataUrl: big, logoFileName: "firma" },
      businesses: [
        { ...base.businesses![0], logoDataUrl: big },
        { ...base.businesses![0], id: "business-b", logoDataUrl: "data:image/png;base64,AAAA" },
      ],
    };
    const migrated = await migrateLogosToVault(data, repository);
    expect(repository.saved).toHaveLength(1);
    expect(repository.saved[0].name).toBe("firma.png");
    expect(repository.saved[0].type).toBe("image/png");
    expect(migrated?.company.logoDataUrl).toBe("asset://localhost/firma.png");
    expect(migrated?.businesses?.map((entry) => entry.logoDataUrl)).toEqual([
      "asset://localhost/firma.png",
      "data:image/png;base64,AAAA",
    ]);
    expect(data.company.logoDataUrl).toBe(big);
  });

  it("answers nothing when nothing moved, outside the desktop, or when the store fails", async () => {
    const base = createInitialWorkspaceData(normalizeCompanyProfile({ name: "A" }));
    const data = { ...base, company: { ...base.company, logoDataUrl: big } };
    expect(await migrateLogosToVault(data, fakeRepository(() => "asset://x"))).toBeNull();
    desktop();
    expect(await migrateLogosToVault(base, fakeRepository(() => "asset://x"))).toBeNull();
    expect(await migrateLogosToVault(data, fakeRepository(() => new Error("voll")))).toBeNull();
    expect(await migrateLogosToVault(data, fakeRepository(() => "data:image/png;base64,AA"))).toBeNull();
  });
});
