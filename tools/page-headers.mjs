// The headers every answer of the app's own pages carries, in the desktop window and the browser
// version: the content-security policy of config/app.json (the page reaches only its own origin,
// stored files and the data it makes itself; the one inline handler allowed by its hash is the
// print view's "window.print()"), no guessing of types, and no framing by other pages.
import { readFileSync } from "node:fs";

const app = JSON.parse(readFileSync(new URL("../config/app.json", import.meta.url), "utf8"));

export const contentSecurityPolicy = Object.entries(app.app.security.csp)
  .map(([directive, sources]) => `${directive} ${sources}`)
  .join("; ");

export const pageHeaders = {
  "content-security-policy": contentSecurityPolicy,
  "x-content-type-options": "nosniff",
  "x-frame-options": "SAMEORIGIN",
};
