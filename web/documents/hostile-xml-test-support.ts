// Hostile e-invoice files for tests: pieces that make pattern searches backtrack or rescan, and
// the places in a document where a run of them sits.

export const hostileXmlPieces = [
  "[]",
  "[x]",
  " [ ]",
  "<",
  "<<a",
  "<!--",
  "<?",
  "<!DOCTYPE x ",
  '"',
  "'",
  "]]>",
  "<![CDATA[",
  "<cbc:ID ",
  "<cbc:ID>",
  "<cac:InvoiceLine>",
  "<cac:AllowanceCharge>",
  "<cac:TaxTotal>",
  "</",
  "&a",
  "          ",
  "12,34 EUR ",
];

// Where the run sits: in the prolog after a second document type, in a value, in the body.
export const hostileXmlPlaces: [string, string][] = [
  ['<?xml version="1.0"?><!DOCTYPE Invoice><!DOCTYPE x', "<Invoice><cbc:ID>1</cbc:ID></Invoice>"],
  ["<Invoice><cbc:ID>", "</cbc:ID></Invoice>"],
  ["<ubl:Invoice><cac:InvoiceLine><cbc:Name>", ""],
  ["<Invoice>", "</Invoice>"],
];
