import { afterEach, describe, expect, it, vi } from "vitest";
import { createInitialWorkspaceData, normalizeCompanyProfile } from "../store/company";
import type { LocalVaultFile } from "../store/types";
import type { FileRepository } from "./file-repository";
import {
  logoReadFailedMessage,
  logoTargetSize,
  migrateLogosToVault,
  migratedLogoFileName,
  prepareLogo,
} from "./logo-images";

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
    await expect(prepareLogo(new File([new Uint8Array([1])], "l.png"), repository)).rejects.toThrow(
      logoReadFailedMessage,
    );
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
    expect(
      await migrateLogosToVault(
        data,
        fakeRepository(() => "asset://x"),
      ),
    ).toBeNull();
    desktop();
    expect(
      await migrateLogosToVault(
        base,
        fakeRepository(() => "asset://x"),
      ),
    ).toBeNull();
    expect(
      await migrateLogosToVault(
        data,
        fakeRepository(() => new Error("voll")),
      ),
    ).toBeNull();
    expect(
      await migrateLogosToVault(
        data,
        fakeRepository(() => "data:image/png;base64,AA"),
      ),
    ).toBeNull();
  });
});
