import {
  AFRelationship,
  PDFArray,
  PDFDict,
  PDFDocument,
  PDFHexString,
  PDFName,
  PDFRawStream,
  PDFStream,
  PDFString,
} from "pdf-lib";
import { escapeXmlText } from "./xrechnung-writer";

// Turns a visible PDF into a PDF/A-3B file that carries the CII XML as "factur-x.xml".

export interface FacturXDocumentInfo {
  title: string;
  author: string;
  subject: string;
  creator: string;
  iccProfileBytes: Uint8Array | ArrayBuffer;
}

export const facturXAttachmentName = "factur-x.xml";
export const pdfWriterName = "pdf-lib";
export const facturXProducer = `ZANTOR / ${pdfWriterName}`;

/** Fonts that are not embedded break PDF/A; the file is not written. */
export class FacturXFontError extends Error {
  constructor() {
    super(
      "Die Schriften des Dokuments sind nicht eingebettet, daher kann keine PDF/A-3-E-Rechnung entstehen. Bitte erneut versuchen, wenn die Schriftdateien geladen werden können.",
    );
    this.name = "FacturXFontError";
  }
}

function fontIsEmbedded(font: PDFDict): boolean {
  const subtype = font.lookupMaybe(PDFName.of("Subtype"), PDFName);
  if (subtype === PDFName.of("Type3")) return true;
  let descriptorOwner: PDFDict | undefined = font;
  if (subtype === PDFName.of("Type0")) {
    const descendants = font.lookupMaybe(PDFName.of("DescendantFonts"), PDFArray);
    descriptorOwner = descendants && descendants.size() > 0 ? descendants.lookupMaybe(0, PDFDict) : undefined;
  }
  const descriptor = descriptorOwner?.lookupMaybe(PDFName.of("FontDescriptor"), PDFDict);
  if (!descriptor) return false;
  return ["FontFile", "FontFile2", "FontFile3"].some((key) => descriptor.has(PDFName.of(key)));
}

function resourcesHaveOnlyEmbeddedFonts(resources: PDFDict | undefined, visited: Set<PDFDict>): boolean {
  if (!resources || visited.has(resources)) return true;
  visited.add(resources);
  const fonts = resources.lookupMaybe(PDFName.of("Font"), PDFDict);
  for (const [, value] of fonts?.entries() ?? []) {
    const font = resources.context.lookupMaybe(value, PDFDict);
    if (font && !fontIsEmbedded(font)) return false;
  }
  const objects = resources.lookupMaybe(PDFName.of("XObject"), PDFDict);
  for (const [, value] of objects?.entries() ?? []) {
    const object = resources.context.lookup(value);
    if (object instanceof PDFStream) {
      const inner = object.dict.lookupMaybe(PDFName.of("Resources"), PDFDict);
      if (!resourcesHaveOnlyEmbeddedFonts(inner, visited)) return false;
    }
  }
  return true;
}

/** True when every font used by a page (and the forms it draws) is an embedded font program. */
export function allFontsEmbedded(doc: PDFDocument): boolean {
  const visited = new Set<PDFDict>();
  return doc.getPages().every((page) => resourcesHaveOnlyEmbeddedFonts(page.node.Resources(), visited));
}

const facturXNamespace = "urn:factur-x:pdfa:CrossIndustryDocument:invoice:1p0#";

const extensionProperties: ReadonlyArray<readonly [string, string]> = [
  ["DocumentFileName", "Name of the embedded XML invoice file"],
  ["DocumentType", "INVOICE"],
  ["ConformanceLevel", "Factur-X conformance level"],
  ["Version", "Version of the Factur-X XML schema"],
];

/** The XMP packet: Dublin Core, PDF, XMP basic, PDF/A id, the Factur-X extension schema and its values. */
export function facturXXmp(info: Omit<FacturXDocumentInfo, "iccProfileBytes">, producer: string, moment: Date): string {
  const time = moment.toISOString();
  const properties = extensionProperties
    .map(
      ([name, description]) =>
        `<rdf:li rdf:parseType="Resource"><pdfaProperty:name>${name}</pdfaProperty:name><pdfaProperty:valueType>Text</pdfaProperty:valueType>` +
        `<pdfaProperty:category>external</pdfaProperty:category><pdfaProperty:description>${description}</pdfaProperty:description></rdf:li>`,
    )
    .join("\n");
  return [
    '<?xpacket begin="\uFEFF" id="W5M0MpCehiHzreSzNTczkc9d"?>',
    '<x:xmpmeta xmlns:x="adobe:ns:meta/">',
    '<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">',
    '<rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/">',
    `<dc:title><rdf:Alt><rdf:li xml:lang="x-default">${escapeXmlText(info.title)}</rdf:li></rdf:Alt></dc:title>`,
    `<dc:creator><rdf:Seq><rdf:li>${escapeXmlText(info.author)}</rdf:li></rdf:Seq></dc:creator>`,
    `<dc:description><rdf:Alt><rdf:li xml:lang="x-default">${escapeXmlText(info.subject)}</rdf:li></rdf:Alt></dc:description>`,
    "</rdf:Description>",
    '<rdf:Description rdf:about="" xmlns:pdf="http://ns.adobe.com/pdf/1.3/">',
    `<pdf:Producer>${escapeXmlText(producer)}</pdf:Producer>`,
    "</rdf:Description>",
    '<rdf:Description rdf:about="" xmlns:xmp="http://ns.adobe.com/xap/1.0/">',
    `<xmp:CreatorTool>${escapeXmlText(info.creator)}</xmp:CreatorTool>`,
    `<xmp:CreateDate>${time}</xmp:CreateDate>`,
    `<xmp:ModifyDate>${time}</xmp:ModifyDate>`,
    "</rdf:Description>",
    '<rdf:Description rdf:about="" xmlns:pdfaid="http://www.aiim.org/pdfa/ns/id/">',
    "<pdfaid:part>3</pdfaid:part>",
    "<pdfaid:conformance>B</pdfaid:conformance>",
    "</rdf:Description>",
    '<rdf:Description rdf:about="" xmlns:pdfaExtension="http://www.aiim.org/pdfa/ns/extension/" xmlns:pdfaSchema="http://www.aiim.org/pdfa/ns/schema#" xmlns:pdfaProperty="http://www.aiim.org/pdfa/ns/property#">',
    '<pdfaExtension:schemas><rdf:Bag><rdf:li rdf:parseType="Resource">',
    "<pdfaSchema:schema>Factur-X PDFA Extension Schema</pdfaSchema:schema>",
    `<pdfaSchema:namespaceURI>${facturXNamespace}</pdfaSchema:namespaceURI>`,
    "<pdfaSchema:prefix>fx</pdfaSchema:prefix>",
    "<pdfaSchema:property><rdf:Seq>",
    properties,
    "</rdf:Seq></pdfaSchema:property>",
    "</rdf:li></rdf:Bag></pdfaExtension:schemas>",
    "</rdf:Description>",
    `<rdf:Description rdf:about="" xmlns:fx="${facturXNamespace}">`,
    `<fx:DocumentFileName>${facturXAttachmentName}</fx:DocumentFileName>`,
    "<fx:DocumentType>INVOICE</fx:DocumentType>",
    "<fx:ConformanceLevel>EN 16931</fx:ConformanceLevel>",
    "<fx:Version>1.0</fx:Version>",
    "</rdf:Description>",
    "</rdf:RDF>",
    "</x:xmpmeta>",
    '<?xpacket end="w"?>',
  ].join("\n");
}

/**
 * The file identifier: FNV-1a of the bytes, a second multiplicative hash and the byte length,
 * as 32 lower-case hexadecimal digits.
 */
export function pdfFileIdentifier(bytes: Uint8Array): string {
  let a = 0x811c9dc5;
  let b = 0x01000193;
  for (let index = 0; index < bytes.length; index += 1) {
    a = Math.imul(a ^ bytes[index], 0x01000193) >>> 0;
    b = Math.imul(b ^ bytes[index], 0x85ebca6b) >>> 0;
  }
  const hex = (value: number, digits: number) => value.toString(16).padStart(digits, "0");
  return hex(a, 8) + hex(b, 8) + hex(bytes.length, 16);
}

function addOutputIntent(doc: PDFDocument, profile: Uint8Array): void {
  const existing = doc.catalog.lookupMaybe(PDFName.of("OutputIntents"), PDFArray);
  if (existing && existing.size() > 0) return;
  const context = doc.context;
  const profileRef = context.register(context.flateStream(profile, { N: 3 }));
  const intent = context.obj({
    Type: "OutputIntent",
    S: "GTS_PDFA1",
    OutputConditionIdentifier: PDFString.of("sRGB IEC61966-2.1"),
    RegistryName: PDFString.of("http://www.color.org"),
    Info: PDFString.of("sRGB IEC61966-2.1"),
    DestOutputProfile: profileRef,
  });
  doc.catalog.set(PDFName.of("OutputIntents"), context.obj([context.register(intent)]));
}

function setMetadata(doc: PDFDocument, xmp: string): void {
  const bytes = new TextEncoder().encode(xmp);
  const context = doc.context;
  const dict = context.obj({ Type: "Metadata", Subtype: "XML", Length: bytes.length });
  doc.catalog.set(PDFName.of("Metadata"), context.register(PDFRawStream.of(dict, bytes)));
}

function setFileIdentifier(doc: PDFDocument, identifier: string): void {
  const context = doc.context;
  const current = context.trailerInfo.ID;
  const existing = current ? context.lookupMaybe(current, PDFArray) : undefined;
  const fresh = PDFHexString.of(identifier);
  const first = existing && existing.size() === 2 ? existing.get(0) : fresh;
  context.trailerInfo.ID = context.obj([first, fresh]);
}

function toBytes(data: Uint8Array | ArrayBuffer): Uint8Array {
  return data instanceof Uint8Array ? data : new Uint8Array(data);
}

/** The PDF/A-3B bytes of the visible PDF with the XML attached. */
export async function embedFacturXAttachment(
  pdfBytes: Uint8Array | ArrayBuffer,
  xml: string,
  info: FacturXDocumentInfo,
): Promise<Uint8Array> {
  const doc = await PDFDocument.load(toBytes(pdfBytes), { ignoreEncryption: true, updateMetadata: false });
  if (!allFontsEmbedded(doc)) throw new FacturXFontError();
  // Whole seconds: the document information cannot hold fractions, and both stamps must agree.
  const moment = new Date(Math.floor(Date.now() / 1000) * 1000);

  doc.setTitle(info.title);
  doc.setAuthor(info.author);
  doc.setSubject(info.subject);
  doc.setCreator(info.creator);
  doc.setProducer(facturXProducer);
  doc.setCreationDate(moment);
  doc.setModificationDate(moment);

  await doc.attach(new TextEncoder().encode(xml), facturXAttachmentName, {
    mimeType: "text/xml",
    description: "Factur-X Invoice",
    creationDate: moment,
    modificationDate: moment,
    afRelationship: AFRelationship.Alternative,
  });
  addOutputIntent(doc, toBytes(info.iccProfileBytes));
  setMetadata(doc, facturXXmp(info, facturXProducer, moment));

  const first = await doc.save({ useObjectStreams: false });
  setFileIdentifier(doc, pdfFileIdentifier(first));
  return doc.save({ useObjectStreams: false });
}
