import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import type { Plugin } from "vite";
import { ocrAssetFolder, ocrAssets } from "./ocr-assets";

// Build step: copies the OCR engine's files from node_modules into the build under "ocr/" and
// serves them from there on the development server. A missing file fails the build.

export function ocrAssetsPlugin(): Plugin {
  let root = process.cwd();
  const sourcePath = (source: string) => join(root, "node_modules", source);
  const byUrl = new Map(ocrAssets.map((asset) => [`/${ocrAssetFolder}/${asset.target}`, asset]));

  return {
    name: "zantor-ocr-assets",
    configResolved(config) {
      root = config.root;
    },
    configureServer(server) {
      server.middlewares.use((request, response, next) => {
        const path = (request.url ?? "").split("?")[0];
        const asset = byUrl.get(path);
        if (!asset) return next();
        const file = sourcePath(asset.source);
        if (!existsSync(file)) return next();
        response.setHeader("Content-Type", path.endsWith(".js") ? "text/javascript" : "application/octet-stream");
        response.end(readFileSync(file));
      });
    },
    generateBundle() {
      for (const asset of ocrAssets) {
        const file = sourcePath(asset.source);
        if (!existsSync(file)) this.error(`OCR-Datei fehlt: ${file} (npm install ausführen)`);
        this.emitFile({ type: "asset", fileName: `${ocrAssetFolder}/${asset.target}`, source: readFileSync(file) });
      }
    },
  };
}
