import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { fileURLToPath } from "node:url";
import { ocrAssetsPlugin } from "./web/extraction/ocr-assets-plugin";
import { fallbackFontPlugin } from "./web/documents/fallback-font-plugin";

const root = fileURLToPath(new URL(".", import.meta.url));

// The single-page build lands in build/web, which the native build embeds.
export default defineConfig({
  root,
  publicDir: "public",
  plugins: [react(), tailwindcss(), ocrAssetsPlugin(), fallbackFontPlugin()],
  resolve: {
    alias: {
      "@app": `${root}app`,
      "@web": `${root}web`,
    },
  },
  server: { port: 3002, strictPort: true, host: "127.0.0.1" },
  build: {
    outDir: "build/web",
    emptyOutDir: true,
    target: "es2022",
    chunkSizeWarningLimit: 4096,
  },
});
