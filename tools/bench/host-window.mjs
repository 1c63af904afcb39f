// Window benchmarks of the native host (figures printed, not asserted):
//  1. start to first paint of index.html: the ZANTOR window beside WebKitGTK's MiniBrowser
//     showing the same built page;
//  2. 5 MB of bytes through a bytes command and back, beside JSON.stringify + JSON.parse of
//     the same array in the page.
import { spawn } from "node:child_process";
import { createServer } from "node:http";
import { mkdtempSync, readFileSync, rmSync, writeFileSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { extname, join, resolve } from "node:path";

const root = resolve(new URL("../..", import.meta.url).pathname);
const host = join(root, "build/native/zantor_test_host");
const web = join(root, "build/web");
const miniBrowser = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";
const env = { ...process.env, WEBKIT_DISABLE_DMABUF_RENDERER: "1" };

const reportPaint = `new PerformanceObserver((list) => { for (const e of list.getEntries())
  if (e.name === "first-contentful-paint") fetch("/__paint?t=" + (performance.timeOrigin + e.startTime)); })
  .observe({ type: "paint", buffered: true });`;

function run(cmd, args, { home, onLine } = {}) {
  return new Promise((done) => {
    const child = spawn(cmd, args, { env: { ...env, ...(home ? { HOME: home } : {}) } });
    let out = "";
    child.stdout.on("data", (d) => {
      out += d;
      for (const line of String(d).split("\n")) onLine?.(line, child);
    });
    child.stderr.on("data", () => {});
    child.on("exit", () => done(out));
  });
}

function hostScript(home, body) {
  const file = join(home, "script.js");
  writeFileSync(file, body);
  return file;
}

async function hostFirstPaint() {
  const home = mkdtempSync(join(tmpdir(), "zantor-bench-"));
  const script = hostScript(home, `return await new Promise((ok) => new PerformanceObserver((list) => {
      for (const e of list.getEntries()) if (e.name === "first-contentful-paint") ok(performance.timeOrigin + e.startTime);
    }).observe({ type: "paint", buffered: true }));`);
  const start = Date.now();
  const out = await run(host, ["--script", script, "--timeout-ms", "30000"], { home });
  rmSync(home, { recursive: true, force: true });
  const m = out.match(/^RESULT ([\d.]+)/m);
  return m ? Number(m[1]) - start : NaN;
}

async function miniBrowserFirstPaint() {
  const index = readFileSync(join(web, "index.html"), "utf8").replace("<head>", `<head><script>${reportPaint}</script>`);
  let painted;
  const paint = new Promise((ok) => (painted = ok));
  const server = createServer((req, res) => {
    const url = new URL(req.url, "http://x");
    if (url.pathname === "/__paint") {
      painted(Number(url.searchParams.get("t")));
      res.writeHead(204).end();
      return;
    }
    const path = decodeURIComponent(url.pathname);
    const file = join(web, path);
    if (path === "/" || path === "/index.html" || !file.startsWith(web) || !existsSync(file)) {
      res.writeHead(200, { "content-type": "text/html" }).end(index);
      return;
    }
    const types = { ".js": "text/javascript", ".mjs": "text/javascript", ".css": "text/css", ".woff": "font/woff", ".png": "image/png" };
    res.writeHead(200, { "content-type": types[extname(file)] ?? "application/octet-stream" }).end(readFileSync(file));
  });
  await new Promise((ok) => server.listen(0, "127.0.0.1", ok));
  const home = mkdtempSync(join(tmpdir(), "zantor-bench-"));
  const start = Date.now();
  const child = spawn(miniBrowser, [`http://127.0.0.1:${server.address().port}/index.html`], {
    env: { ...env, HOME: home }, stdio: "ignore",
  });
  const at = await Promise.race([paint, new Promise((ok) => setTimeout(() => ok(NaN), 30000))]);
  child.kill();
  await new Promise((ok) => child.on("exit", ok));
  server.close();
  rmSync(home, { recursive: true, force: true });
  return at - start;
}

async function bytesRoundTrip() {
  const home = mkdtempSync(join(tmpdir(), "zantor-bench-"));
  const script = hostScript(home, `
    const z = window.__ZANTOR_INTERNALS__;
    const bytes = Array.from({ length: 5 * 1024 * 1024 }, (_, i) => (i * 31) & 255);
    let t = performance.now();
    const saved = await z.invoke("save_local_vault_file", { rootPath: null, receiptContext: null, id: "bench", kind: "document",
      fileName: "bench.bin", mimeType: "application/octet-stream", createdAt: "2026-01-01T00:00:00.000Z", bytes });
    const back = await z.invoke("read_local_binary_file", { path: saved.absolute_path });
    const bridge = performance.now() - t;
    if (back.length !== bytes.length) throw new Error("lost bytes");
    t = performance.now();
    const copy = JSON.parse(JSON.stringify(bytes));
    const json = performance.now() - t;
    return { bridge, json, n: copy.length };`);
  const out = await run(host, ["--script", script, "--timeout-ms", "60000"], { home });
  rmSync(home, { recursive: true, force: true });
  const m = out.match(/^RESULT (.*)$/m);
  return m ? JSON.parse(m[1]) : null;
}

if (!existsSync(host)) {
  console.log("host-window: build/native/zantor_test_host fehlt (make native)");
  process.exit(0);
}
const ours = await hostFirstPaint();
const theirs = existsSync(miniBrowser) ? await miniBrowserFirstPaint() : NaN;
console.log(`start to first paint: ZANTOR ${ours.toFixed(0)} ms, MiniBrowser ${theirs.toFixed(0)} ms, ratio ${(ours / theirs).toFixed(2)} (goal <= 1.3)`);
const bytes = await bytesRoundTrip();
if (bytes) {
  console.log(`5 MB through save_local_vault_file + read_local_binary_file: ${bytes.bridge.toFixed(0)} ms, ` +
    `JSON.stringify + JSON.parse in the page: ${bytes.json.toFixed(0)} ms, ratio ${(bytes.bridge / bytes.json).toFixed(2)} (goal <= 2)`);
} else {
  console.log("5 MB round trip: no result");
}
