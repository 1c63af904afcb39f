// Window benchmarks of the native host with the shipped handlers (figures printed, not asserted):
//  1. start to an interactive start page (its sign-in button on screen, after the storage
//     snapshot) and to a signed-in account's dashboard with its data (its start page's link
//     clicked) at 12 × 250, 12 × 4,000 and ten years of 12 × 250 records per kind of the shared
//     realistic account: the ZANTOR window beside WebKitGTK's
//     MiniBrowser showing the same built page, five rounds alternating;
//  2. 5 MB of a file through save_local_vault_file to disk and back through
//     read_local_binary_file, as the page's file store sends them (a Uint8Array each way), beside
//     `cp` writing the same bytes to disk and reading them back, in the same run (best of 5 each);
//     with the channel that carried them (the page process extension's sealed memory files), the
//     part the page's File.arrayBuffer() takes, and the same round trip through the engine's
//     requests the page falls back to without the extension.
import { spawn, spawnSync } from "node:child_process";
import { createServer } from "node:http";
import { mkdtempSync, readFileSync, rmSync, writeFileSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { extname, join, resolve } from "node:path";
import { seedScript, storeInPartsScript } from "./window-account.mjs";

const root = resolve(new URL("../..", import.meta.url).pathname);
const host = process.env.BENCH_HOST ?? join(root, "build/native/zantor_test_host_real");
const web = join(root, "build/web");
const miniBrowser = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";
const env = { ...process.env, WEBKIT_DISABLE_DMABUF_RENDERER: "1" };

// Resolves with the epoch time of the first frame that shows the start page's sign-in button.
const startPageReady = `new Promise((ok) => {
  const look = () => {
    const ready = [...document.querySelectorAll("button")].some((b) => b.textContent.trim() === "Einloggen und Dashboard öffnen");
    if (ready) requestAnimationFrame(() => ok(performance.timeOrigin + performance.now()));
    else requestAnimationFrame(look);
  };
  look();
})`;
const reportReady = `${startPageReady}.then((t) => fetch("/__paint?t=" + t));`;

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

async function hostStartPage() {
  const home = mkdtempSync(join(tmpdir(), "zantor-bench-"));
  const script = hostScript(home, `return await ${startPageReady};`);
  const start = Date.now();
  const out = await run(host, ["--script", script, "--timeout-ms", "30000"], { home });
  rmSync(home, { recursive: true, force: true });
  const m = out.match(/^RESULT ([\d.]+)/m);
  return m ? Number(m[1]) - start : NaN;
}

// From exec to the frame that shows the signed-in account's dashboard with its data, as a user
// gets there: the start page's "Dashboard öffnen" clicked (a real click) once it is on screen;
// the click's own time (start page on screen to the click) is taken off.
async function hostAccountData(home) {
  const script = hostScript(
    home,
    `const frame = () => new Promise((ok) => requestAnimationFrame(() => ok(performance.now())));
    const link = await new Promise((ok) => {
      const look = () => {
        const found = [...document.querySelectorAll("a")].find((a) => a.textContent.trim() === "Dashboard öffnen");
        if (found) ok(found); else requestAnimationFrame(look);
      };
      look();
    });
    const shown = await frame();
    const r = link.getBoundingClientRect();
    const clicked = new Promise((ok) => addEventListener("click", (event) => ok(event.timeStamp), { capture: true, once: true }));
    webkit.messageHandlers.testHost.postMessage(JSON.stringify({ click: [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)] }));
    const at = await clicked;
    return await new Promise((ok) => {
      const look = () => {
        if (document.querySelector('[data-workspace-loaded="true"]') && document.querySelector("main h1, main h2"))
          requestAnimationFrame(() => ok(performance.timeOrigin + performance.now() - (at - shown)));
        else requestAnimationFrame(look);
      };
      look();
    });`,
  );
  const start = Date.now();
  const out = await run(host, ["--script", script, "--timeout-ms", "120000"], { home });
  const m = out.match(/^RESULT ([\d.]+)/m);
  return m ? Number(m[1]) - start : NaN;
}
async function miniBrowserStartPage() {
  const index = readFileSync(join(web, "index.html"), "utf8").replace(
    "<head>",
    `<head><script>${reportReady}</script>`,
  );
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
    const types = {
      ".js": "text/javascript",
      ".mjs": "text/javascript",
      ".css": "text/css",
      ".woff": "font/woff",
      ".png": "image/png",
    };
    res.writeHead(200, { "content-type": types[extname(file)] ?? "application/octet-stream" }).end(readFileSync(file));
  });
  await new Promise((ok) => server.listen(0, "127.0.0.1", ok));
  const home = mkdtempSync(join(tmpdir(), "zantor-bench-"));
  const start = Date.now();
  const child = spawn(miniBrowser, [`http://127.0.0.1:${server.address().port}/index.html`], {
    env: { ...env, HOME: home },
    stdio: "ignore",
  });
  const at = await Promise.race([paint, new Promise((ok) => setTimeout(() => ok(NaN), 30000))]);
  child.kill();
  await new Promise((ok) => child.on("exit", ok));
  server.close();
  rmSync(home, { recursive: true, force: true });
  return at - start;
}

// hostArgs: ["--no-byte-channel"] for the engine's request path the page falls back to.
async function bytesRoundTrip(hostArgs = []) {
  const home = mkdtempSync(join(tmpdir(), "zantor-bench-"));
  const size = 5 * 1024 * 1024;
  const script = hostScript(
    home,
    `
    const z = window.__ZANTOR_INTERNALS__;
    const rootPath = ${JSON.stringify(join(home, "Belege-Speicher"))};
    await z.invoke("prepare_local_vault", { rootPath });
    const source = Uint8Array.from({ length: ${size} }, (_, i) => (i * 31) & 255);
    const rounds = [], saves = [], reads = [], picks = [];
    for (let round = 0; round < 5; round++) {
      // As the file store sends it: the bytes of the picked file.
      const file = new File([source], "Beleg.pdf", { type: "application/pdf" });
      const t = performance.now();
      const bytes = new Uint8Array(await file.arrayBuffer());
      picks.push(performance.now() - t);
      const saved = await z.invoke("save_local_vault_file", { rootPath, receiptContext: null, id: "document-bench-" + round + "-a.bin",
        kind: "document", fileName: "bench.bin", mimeType: "application/octet-stream", createdAt: "2026-01-01T00:00:00.000Z", bytes });
      const between = performance.now();
      const back = await z.invoke("read_local_binary_file", { rootPath, path: saved.absolute_path });
      const stored = new File([back], "Beleg.pdf", { type: "application/pdf" });
      rounds.push(performance.now() - t);
      saves.push(between - t);
      reads.push(performance.now() - between);
      if (!(back instanceof Uint8Array) || stored.size !== source.length || back[12345] !== source[12345]) throw new Error("lost bytes");
    }
    return { rounds, saves, reads, picks, channel: z.byteChannel };`,
  );
  const out = await run(host, ["--script", script, "--timeout-ms", "120000", ...hostArgs], { home });
  // The same bytes with cp: written to disk from a copy, then read back into another.
  const source = join(home, "source.bin");
  writeFileSync(
    source,
    Uint8Array.from({ length: size }, (_, i) => (i * 31) & 255),
  );
  const cpRounds = [];
  for (let round = 0; round < 5; round++) {
    const t = performance.now();
    spawnSync("cp", [source, join(home, `stored-${round}.bin`)]);
    spawnSync("cp", [join(home, `stored-${round}.bin`), join(home, `back-${round}.bin`)]);
    cpRounds.push(performance.now() - t);
  }
  rmSync(home, { recursive: true, force: true });
  const m = out.match(/^RESULT (.*)$/m);
  if (!m) return null;
  const result = JSON.parse(m[1]);
  return {
    bridge: Math.min(...result.rounds),
    save: Math.min(...result.saves),
    read: Math.min(...result.reads),
    pick: Math.min(...result.picks),
    channel: result.channel,
    cp: Math.min(...cpRounds),
  };
}

if (!existsSync(host)) {
  console.log("host-window: build/native/zantor_test_host_real fehlt (make native)");
  process.exit(0);
}
// Five rounds, each from exec to the first frame with content, alternating: MiniBrowser with the
// built page, the ZANTOR start page, and a signed-in account of each size to its dashboard's data
// (the account written once per size beforehand and stored in parts, as the app keeps it).
const accounts = [];
for (const [perMonth, years] of [
  [250, 1],
  [4000, 1],
  [250, 10],
]) {
  const home = mkdtempSync(join(tmpdir(), "zantor-bench-start-"));
  await run(host, ["--script", hostScript(home, seedScript(perMonth, "", years)), "--timeout-ms", "600000"], { home });
  const parted = await run(host, ["--script", hostScript(home, storeInPartsScript), "--timeout-ms", "600000"], {
    home,
  });
  if (!/^RESULT true/m.test(parted)) console.log(`host-window: Konto 12 × ${perMonth} nicht in Teilen gespeichert`);
  accounts.push({ perMonth, years, home, times: [] });
}
const starts = { ours: [], theirs: [] };
for (let round = 0; round < 5; round += 1) {
  starts.theirs.push(existsSync(miniBrowser) ? await miniBrowserStartPage() : NaN);
  starts.ours.push(await hostStartPage());
  for (const account of accounts) account.times.push(await hostAccountData(account.home));
}
for (const account of accounts) rmSync(account.home, { recursive: true, force: true });
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const theirs = median(starts.theirs);
const beside = (ms) => `${ms.toFixed(0)} ms, ${(ms / theirs).toFixed(2)} × MiniBrowser`;
console.log(
  `Start bis erster Frame mit Inhalt (Median aus 5 Runden, abwechselnd), Ziel <= 1,3 × MiniBrowser: MiniBrowser mit der Seite ${theirs.toFixed(0)} ms; ` +
    `ZANTOR Startseite ${beside(median(starts.ours))}; ` +
    accounts
      .map(
        (a) =>
          `angemeldetes Konto ${a.years > 1 ? `${a.years} Jahre × ` : ""}12 × ${a.perMonth.toLocaleString("de-DE")} bis zu seinen Daten ${beside(median(a.times))}`,
      )
      .join("; "),
);
const bytes = await bytesRoundTrip();
if (bytes) {
  console.log(
    `5 MB through save_local_vault_file + read_local_binary_file: ${bytes.bridge.toFixed(0)} ms, ` +
      `cp to disk and back: ${bytes.cp.toFixed(0)} ms, ratio ${(bytes.bridge / bytes.cp).toFixed(2)} (goal <= 3 and <= 200 ms)`,
  );
  console.log(
    `  byte channel: ${bytes.channel ?? "request"}; save ${bytes.save.toFixed(0)} ms (of it the file's bytes from ` +
      `File.arrayBuffer() ${bytes.pick.toFixed(0)} ms), read ${bytes.read.toFixed(0)} ms (best rounds)`,
  );
  const fallback = await bytesRoundTrip(["--no-byte-channel"]);
  if (fallback) {
    console.log(
      `  the same through the engine's requests (no page process extension): ${fallback.bridge.toFixed(0)} ms; ` +
        `save ${fallback.save.toFixed(0)} ms, read ${fallback.read.toFixed(0)} ms`,
    );
  }
} else {
  console.log("5 MB round trip: no result");
}
