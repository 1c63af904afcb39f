import { isOversizedLogoDataUrl } from "../store/data-store";
import { isDesktopShell } from "../store/desktop-bridge";
import type { Business, CompanyProfile, WorkspaceData } from "../store/types";
import { getRepository, type FileRepository } from "./file-repository";

// The logos of the company profiles: stored files with a displayable address in the desktop,
// downscaled data URLs in a browser.

export const logoReadFailedMessage = "Logo konnte nicht gelesen werden.";
export const logoLoadFailedMessage = "Logo konnte nicht geladen werden.";
export const logoContextMissingMessage = "Logo konnte nicht vorbereitet werden.";
export const logoScaleFailedMessage = "Logo konnte nicht verkleinert werden.";

/** Target size of a downscaled logo: at most 640 x 260, never enlarged, at least 1 x 1. */
export function logoTargetSize(width: number, height: number): { width: number; height: number; scale: number } {
  const scale = Math.min(1, 640 / width, 260 / height);
  return {
    width: Math.max(1, Math.round(width * scale)),
    height: Math.max(1, Math.round(height * scale)),
    scale,
  };
}

function readFileAsDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    try {
      const reader = new FileReader();
      reader.onload = () =>
        typeof reader.result === "string" ? resolve(reader.result) : reject(new Error(logoReadFailedMessage));
      reader.onerror = () => reject(new Error(logoReadFailedMessage));
      reader.readAsDataURL(file);
    } catch {
      reject(new Error(logoReadFailedMessage));
    }
  });
}

function loadImage(url: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error(logoLoadFailedMessage));
    image.src = url;
  });
}

async function downscaleLogo(file: Blob): Promise<string> {
  let url: string | null = null;
  try {
    url = URL.createObjectURL(file);
    const image = await loadImage(url);
    const size = logoTargetSize(image.naturalWidth, image.naturalHeight);
    const canvas = document.createElement("canvas");
    canvas.width = size.width;
    canvas.height = size.height;
    const context = canvas.getContext("2d");
    if (!context) throw new Error(logoContextMissingMessage);
    context.drawImage(image, 0, 0, size.width, size.height);
    const webp = canvas.toDataURL("image/webp", 0.82);
    return webp.startsWith("data:image/webp") ? webp : canvas.toDataURL("image/png");
  } catch (error) {
    if (
      error instanceof Error &&
      (error.message === logoLoadFailedMessage || error.message === logoContextMissingMessage)
    ) {
      throw error;
    }
    throw new Error(logoScaleFailedMessage);
  } finally {
    if (url) URL.revokeObjectURL(url);
  }
}

/**
 * Whether the page decodes the file as an image (a text or document under an image's name, a
 * damaged file does not); true where the page has no image decoder to ask.
 */
async function decodesAsImage(file: Blob): Promise<boolean> {
  if (typeof Image === "undefined" || typeof URL === "undefined" || typeof URL.createObjectURL !== "function")
    return true;
  let url: string | null = null;
  try {
    url = URL.createObjectURL(file);
    const image = await loadImage(url);
    return image.naturalWidth > 0 && image.naturalHeight > 0;
  } catch {
    return false;
  } finally {
    if (url) URL.revokeObjectURL(url);
  }
}

/**
 * The value to store as `logoDataUrl` for an uploaded image. A file the page cannot decode as
 * an image is refused with "Logo konnte nicht geladen werden." and nothing is stored.
 */
export async function prepareLogo(file: File, repository: FileRepository = getRepository()): Promise<string> {
  if (!(await decodesAsImage(file))) throw new Error(logoLoadFailedMessage);
  try {
    const stored = await repository.saveFile(file, "logo");
    if (stored?.dataUrl && !stored.dataUrl.startsWith("data:")) return stored.dataUrl;
  } catch {
    // A failed store falls back to an image held in the document.
  }
  try {
    return await downscaleLogo(file);
  } catch {
    try {
      return await readFileAsDataUrl(file);
    } catch {
      throw new Error(logoReadFailedMessage);
    }
  }
}

const logoExtensions = /\.(png|jpe?g|webp|gif|bmp|svg)$/i;

/** The stored file name of a migrated logo. */
export function migratedLogoFileName(fileName: string | undefined, mimeType: string): string {
  let name = fileName === undefined ? "logo.png" : fileName.trim() || "logo";
  if (!logoExtensions.test(name)) {
    name += mimeType === "image/webp" ? ".webp" : mimeType === "image/jpeg" ? ".jpg" : ".png";
  }
  return name;
}

/** Bytes and type of a data URL (base64 or percent-encoded). */
export function decodeDataUrl(dataUrl: string): { bytes: Uint8Array; mimeType: string } {
  const match = /^data:([^,]*?),(.*)$/s.exec(dataUrl);
  if (!match) throw new Error(logoReadFailedMessage);
  const meta = match[1].split(";");
  const mimeType = meta[0] || "image/png";
  if (meta.includes("base64")) {
    const raw = atob(match[2]);
    const bytes = new Uint8Array(raw.length);
    for (let index = 0; index < raw.length; index += 1) bytes[index] = raw.charCodeAt(index);
    return { bytes, mimeType };
  }
  return { bytes: new TextEncoder().encode(decodeURIComponent(match[2])), mimeType };
}

/**
 * Moves oversized image data URLs of the main profile and the businesses into the store.
 * Answers the new document when at least one logo moved, else null; never fails.
 */
export async function migrateLogosToVault(
  data: WorkspaceData,
  repository?: FileRepository,
): Promise<WorkspaceData | null> {
  if (!isDesktopShell()) return null;
  let repo: FileRepository;
  try {
    repo = repository ?? getRepository();
  } catch {
    return null;
  }
  const moved = new Map<string, string>();
  const migrate = async <T extends CompanyProfile>(profile: T | undefined): Promise<T | undefined> => {
    if (!profile || !isOversizedLogoDataUrl(profile.logoDataUrl)) return profile;
    const source = profile.logoDataUrl as string;
    try {
      let address = moved.get(source);
      if (!address) {
        const { bytes, mimeType } = decodeDataUrl(source);
        const type = mimeType || "image/png";
        const file = new File([new Uint8Array(bytes)], migratedLogoFileName(profile.logoFileName, type), { type });
        const stored = await repo.saveFile(file, "logo");
        if (!stored?.dataUrl || stored.dataUrl.startsWith("data:")) return profile;
        address = stored.dataUrl;
        moved.set(source, address);
      }
      return { ...profile, logoDataUrl: address };
    } catch {
      return profile;
    }
  };
  try {
    const company = await migrate(data.company);
    const businesses: Business[] | undefined = Array.isArray(data.businesses) ? [] : undefined;
    for (const business of data.businesses ?? []) businesses?.push((await migrate(business)) as Business);
    if (moved.size === 0) return null;
    return { ...data, company: company as CompanyProfile, ...(businesses ? { businesses } : {}) };
  } catch {
    return null;
  }
}
