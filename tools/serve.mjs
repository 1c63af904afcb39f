// Serves the built single-page front end on loopback (browser version and page tests).
import { createServer } from "node:http";
import { readFile, stat } from "node:fs/promises";
import { extname, join, normalize, resolve } from "node:path";
import { pageHeaders } from "./page-headers.mjs";

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".mjs": "text/javascript",
  ".css": "text/css",
  ".json": "application/json",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".jpg": "image/jpeg",
  ".woff": "font/woff",
  ".woff2": "font/woff2",
  ".wasm": "application/wasm",
  ".icc": "application/vnd.iccprofile",
  ".txt": "text/plain; charset=utf-8",
  ".gz": "application/gzip",
  ".traineddata": "application/octet-stream",
  ".pdf": "application/pdf",
  ".ico": "image/x-icon",
};

export function startServer(dir, port = 0) {
  const root = resolve(dir);
  const server = createServer(async (req, res) => {
    try {
      const url = new URL(req.url ?? "/", "http://127.0.0.1");
      let path = normalize(decodeURIComponent(url.pathname)).replace(/^([/\\])+/, "");
      let file = join(root, path);
      if (!file.startsWith(root)) {
        res.writeHead(403).end();
        return;
      }
      let info = await stat(file).catch(() => null);
      if (!info || info.isDirectory()) {
        file = join(root, "index.html");
        info = await stat(file);
      }
      const body = await readFile(file);
      res.writeHead(200, { ...pageHeaders, "content-type": TYPES[extname(file)] ?? "application/octet-stream" });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  return new Promise((resolveStart) => {
    server.listen(port, "127.0.0.1", () => resolveStart(server));
  });
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const dir = process.argv[2] ?? "build/web";
  const port = Number(process.env.PORT ?? 3000);
  const server = await startServer(dir, port);
  const address = server.address();
  console.log(`ZANTOR (Browser-Version): http://127.0.0.1:${address.port}/`);
}
