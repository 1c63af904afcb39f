import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import type { Plugin } from "vite";
import { fallbackFontFiles, fallbackFontFolder, fallbackFontLicence, fallbackFontSourceFolder } from "./fallback-font";

// Build step: copies the fallback font of the PDF documents and its licence from the system
// into the build and serves them on the development server. A missing file fails the build.

const copies = [
  ...Object.values(fallbackFontFiles).map((file) => ({ source: join(fallbackFontSourceFolder, file), target: file })),
  fallbackFontLicence,
];

export function fallbackFontPlugin(): Plugin {
  const byUrl = new Map(copies.map((copy) => [`/${fallbackFontFolder}/${copy.target}`, copy.source]));
  return {
    name: "zantor-fallback-font",
    configureServer(server) {
      server.middlewares.use((request, response, next) => {
        const source = byUrl.get((request.url ?? "").split("?")[0]);
        if (!source || !existsSync(source)) return next();
        response.setHeader("Content-Type", source.endsWith(".ttf") ? "font/ttf" : "text/plain; charset=utf-8");
        response.end(readFileSync(source));
      });
    },
    generateBundle() {
      for (const copy of copies) {
        if (!existsSync(copy.source))
          this.error(`Schriftdatei fehlt: ${copy.source} (Paket fonts-dejavu-core installieren)`);
        this.emitFile({
          type: "asset",
          fileName: `${fallbackFontFolder}/${copy.target}`,
          source: readFileSync(copy.source),
        });
      }
    },
  };
}
