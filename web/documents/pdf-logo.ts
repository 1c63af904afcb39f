import { unzlibSync } from "fflate";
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

const pngSignature = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
const pngChannels: Readonly<Record<number, number>> = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 };
// Adam7 passes: first column and row, then the steps between columns and rows.
const adam7 = [
  [0, 0, 8, 8],
  [4, 0, 8, 8],
  [0, 4, 4, 8],
  [2, 0, 4, 4],
  [0, 2, 2, 4],
  [1, 0, 2, 2],
  [0, 1, 1, 2],
];

/**
 * True for a PNG whose chunks are whole up to IEND and whose image data inflates to every row
 * its header names. The PDF writer's decoder never returns from a cut-off one.
 */
export function isCompletePng(bytes: Uint8Array): boolean {
  if (bytes.length < 8 || pngSignature.some((byte, index) => bytes[index] !== byte)) return false;
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const data: Uint8Array[] = [];
  let header: { width: number; height: number; depth: number; colourType: number; interlaced: boolean } | undefined;
  let palette = false;
  let ended = false;
  for (let offset = 8; offset + 12 <= bytes.length && !ended;) {
    const length = view.getUint32(offset);
    const type = String.fromCharCode(...bytes.subarray(offset + 4, offset + 8));
    const body = bytes.subarray(offset + 8, offset + 8 + length);
    if (body.length !== length || offset + 12 + length > bytes.length) return false;
    if (type === "IHDR" && length >= 13) {
      header = {
        width: view.getUint32(offset + 8),
        height: view.getUint32(offset + 12),
        depth: body[8],
        colourType: body[9],
        interlaced: body[12] === 1,
      };
    }
    if (type === "PLTE") palette = true;
    if (type === "IDAT") data.push(body);
    ended = type === "IEND";
    offset += 12 + length;
  }
  const channels = header ? pngChannels[header.colourType] : undefined;
  if (!header || !ended || data.length === 0 || channels === undefined) return false;
  if (header.width === 0 || header.height === 0 || (header.colourType === 3 && !palette)) return false;
  const { width, height, depth } = header;
  const rowsLength = (columns: number, rows: number) =>
    columns > 0 && rows > 0 ? rows * (1 + Math.ceil((columns * channels * depth) / 8)) : 0;
  const expected = header.interlaced
    ? adam7.reduce(
        (sum, [x, y, dx, dy]) => sum + rowsLength(Math.ceil((width - x) / dx), Math.ceil((height - y) / dy)),
        0,
      )
    : rowsLength(width, height);
  const joined = new Uint8Array(data.reduce((sum, part) => sum + part.length, 0));
  let filled = 0;
  for (const part of data) {
    joined.set(part, filled);
    filled += part.length;
  }
  try {
    return unzlibSync(joined).length >= expected;
  } catch {
    return false;
  }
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

/** The embedded logo, or null when there is none or it cannot be read (a cut-off PNG included). */
export async function embedLogo(doc: PDFDocument, logoUrl: string | undefined): Promise<PDFImage | null> {
  const url = (logoUrl ?? "").trim();
  if (!url) return null;
  try {
    const direct = decodeImageDataUrl(url);
    const image = direct ?? decodeImageDataUrl(await convertToPngDataUrl(url));
    if (!image || (image.kind === "png" && !isCompletePng(image.bytes))) return null;
    const embedded = image.kind === "jpeg" ? await doc.embedJpg(image.bytes) : await doc.embedPng(image.bytes);
    return embedded.width > 0 && embedded.height > 0 ? embedded : null;
  } catch {
    return null;
  }
}
