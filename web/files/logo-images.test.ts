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

  it("refuses a file the page cannot decode as an image and stores nothing", async () => {
    // The page's image decoder: only bytes that begin like a PNG decode, to 40 × 20.
    class DecodingImage {
      naturalWidth = 0;
      naturalHeight = 0;
      onload: (() => void) | null = null;
      onerror: (() => void) | null = null;
      set src(url: string) {
        void blobs
          .get(url)!
          .arrayBuffer()
          .then((buffer) => {
            const png = new Uint8Array(buffer).slice(0, 4).join() === "137,80,78,71";
            if (png) [this.naturalWidth, this.naturalHeight] = [40, 20];
            (png ? this.onload : this.onerror)?.();
          });
      }
    }
    const blobs = new Map<string, Blob>();
    vi.stubGlobal("Image", DecodingImage);
    vi.spyOn(URL, "createObjectURL").mockImplementation((blob) => {
      blobs.set(`blob:${blobs.size}`, blob as Blob);
      return `blob:${blobs.size - 1}`;
    });
    vi.spyOn(URL, "revokeObjectURL").mockImplementation(() => undefined);
    const repository = fakeRepository(() => "asset://localhost/%2Fhome%2Flogo.png");
    for (const bytes of [new TextEncoder().encode("Kein Bild"), new TextEncoder().encode("%PDF-1.7\n")]) {
      await expect(prepareLogo(new File([bytes], "logo.png", { type: "image/png" }), repository)).rejects.toThrow(
        "Logo konnte nicht geladen werden.",
      );
    }
    expect(repository.saved).toEqual([]);
    const png = new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10]);
    expect(await prepareLogo(new File([png], "logo.jpg", { type: "image/jpeg" }), repository)).toBe(
      "asset://localhost/%2Fhome%2Flogo.png",
    );
    expect(repository.saved).toHaveLength(1);
    vi.restoreAllMocks();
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
