// The fallback face of the PDF documents: DejaVu Sans (Debian's fonts-dejavu-core), for the
// characters Inter lacks: dashes and hyphens, signs (≤ ≥ ≠ ‰), sub- and superscript digits,
// ticks, arrows and bullets. The build copies it from the system into "fonts/dejavu/";
// nothing of it is fetched from elsewhere.

export const fallbackFontFolder = "fonts/dejavu";
export const fallbackFontSourceFolder = "/usr/share/fonts/truetype/dejavu";

export const fallbackFontFiles = {
  regular: "DejaVuSans.ttf",
  bold: "DejaVuSans-Bold.ttf",
} as const;

export const fallbackFontUrls = {
  regular: `/${fallbackFontFolder}/${fallbackFontFiles.regular}`,
  bold: `/${fallbackFontFolder}/${fallbackFontFiles.bold}`,
} as const;

/** The font's licence, shipped beside it. */
export const fallbackFontLicence = { source: "/usr/share/doc/fonts-dejavu-core/copyright", target: "LICENSE" };
