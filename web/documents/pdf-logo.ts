import type { PDFDocument, PDFImage } from "pdf-lib";
import { base64ToBytes } from "../files/base64";

// The sender's logo for the PDF layouts: JPEG and PNG data URLs are embedded as they are,
// every other image is redrawn on a canvas in the page and embedded as PNG.

interface ImageData {
  kind: "jpeg" | "png";
  bytes: Uint8Array;
}

/** The bytes of an image data URL with a JPEG or PNG media type; undefined otherwise. */
export function decodeImageDataUrl(url: string): ImageData | undefined {
  if (!url.startsWith("data:image/")) return undefined;
  const comma = url.indexOf(",");
  if (comma < 0) return undefined;
  const mediaType = url.slice(5, comma).toLowerCase();
  const kind =
    mediaType.includes("jpeg") || mediaType.includes("jpg") ? "jpeg" : mediaType.includes("png") ? "png" : undefined;
  if (!kind) return undefined;
  return { kind, bytes: base64ToBytes(url.slice(comma + 1)) };
}

function loadImage(source: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error("Logo konnte nicht geladen werden."));
    image.src = source;
  });
}

/** Any image URL the page can load, redrawn at its natural size and exported as a PNG data URL. */
async function convertToPngDataUrl(url: string): Promise<string> {
  if (typeof document === "undefined" || typeof Image === "undefined")
    throw new Error("Kein Zeichenbereich verfügbar.");
  let source = url;
  let objectUrl: string | undefined;
  if (!url.startsWith("data:") && !url.startsWith("blob:")) {
    try {
      const response = await fetch(url);
      if (response.ok) {
        objectUrl = URL.createObjectURL(await response.blob());
        source = objectUrl;
      }
    } catch {
      // The image element tries the address itself.
    }
  }
  try {
    const image = await loadImage(source);
    const canvas = document.createElement("canvas");
    canvas.width = Math.max(1, image.naturalWidth);
    canvas.height = Math.max(1, image.naturalHeight);
    const context = canvas.getContext("2d");
    if (!context) throw new Error("Kein Zeichenbereich verfügbar.");
    context.drawImage(image, 0, 0);
    return canvas.toDataURL("image/png");
  } finally {
    if (objectUrl) URL.revokeObjectURL(objectUrl);
  }
}

/** The embedded logo, or null when there is none or it cannot be read. */
export async function embedLogo(doc: PDFDocument, logoUrl: string | undefined): Promise<PDFImage | null> {
  const url = (logoUrl ?? "").trim();
  if (!url) return null;
  try {
    const direct = decodeImageDataUrl(url);
    const image = direct ?? decodeImageDataUrl(await convertToPngDataUrl(url));
    if (!image) return null;
    return image.kind === "jpeg" ? await doc.embedJpg(image.bytes) : await doc.embedPng(image.bytes);
  } catch {
    return null;
  }
}
