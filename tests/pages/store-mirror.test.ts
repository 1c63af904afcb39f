import { execFile } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { promisify } from "node:util";
import { afterAll, beforeAll, describe, expect, it } from "vitest";

// The storage mirror in the real desktop host under Xvfb: mirrored entries survive a restart,
// also when the window is closed right after the write.

const run = promisify(execFile);
const host = resolve(process.env.ZANTOR_TEST_HOST ?? "build/native/zantor_test_host_real");
const available = existsSync(host) && existsSync("/usr/bin/xvfb-run");
// In CI the tests run without the host or Xvfb and fail naming what is missing.
const inCi = Boolean(process.env.CI) && process.env.CI !== "false";
const missing = `Desktop-Host ${host} oder /usr/bin/xvfb-run fehlt`;
const home = mkdtempSync(join(tmpdir(), "zantor-mirror-"));

afterAll(() => rmSync(home, { recursive: true, force: true }));

const waitForMirror = `
for (let i = 0; i < 3000 && typeof window.__ZANTOR_BEFORE_CLOSE__ !== "function"; i++) {
  await new Promise((r) => setTimeout(r, 20));
}
if (typeof window.__ZANTOR_BEFORE_CLOSE__ !== "function") return "no mirror";
`;

/** The 64-bit FNV-1a checksum of a text's UTF-8 bytes as 16 hex digits, as the journal frames its lines. */
function journalChecksum(text: string): string {
  let hash = 0xcbf29ce484222325n;
  for (const byte of Buffer.from(text, "utf8")) hash = ((hash ^ BigInt(byte)) * 0x100000001b3n) & 0xffffffffffffffffn;
  return hash.toString(16).padStart(16, "0");
}

// The values on disk: the snapshot's, then each journal record's changes. A line is the record's
// JSON, a tab and its checksum; one that is not fails the test.
function storedValues(): Record<string, string> {
  const folder = join(home, ".local/share/ZANTOR");
  const values: Record<string, string> = JSON.parse(
    readFileSync(join(folder, "desktop-storage-v1.json"), "utf8"),
  ).values;
  const journal = join(folder, "desktop-storage-v1.json.journal");
  const lines = existsSync(journal) ? readFileSync(journal, "utf8").split("\n").filter(Boolean) : [];
  for (const line of lines) {
    const framed = /^(.*)\t([0-9a-f]{16})$/s.exec(line);
    if (!framed || journalChecksum(framed[1]) !== framed[2])
      throw new Error(`Journalzeile ohne gültige Prüfsumme: ${line.slice(0, 80)}`);
    const record = JSON.parse(framed[1]) as {
      journal?: unknown;
      set?: Record<string, string>;
      remove?: string[];
      splice?: { key: string; at: number; remove: number; insert: string }[];
    };
    if ("journal" in record) continue;
    Object.assign(values, record.set);
    for (const key of record.remove ?? []) delete values[key];
    for (const { key, at, remove, insert } of record.splice ?? [])
      values[key] = values[key].slice(0, at) + insert + values[key].slice(at + remove);
  }
  return values;
}

async function runHost(name: string, body: string): Promise<unknown> {
  const script = join(home, `${name}.js`);
  writeFileSync(script, waitForMirror + body);
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, ".local/share"),
    XDG_CONFIG_HOME: join(home, ".config"),
    XDG_CACHE_HOME: join(home, ".cache"),
  };
  const { stdout } = await run("xvfb-run", ["-a", host, "--script", script, "--linger-ms", "0"], {
    env,
    timeout: 60000,
  });
  const line = stdout.split("\n").find((entry) => entry.startsWith("RESULT ") || entry.startsWith("ERROR "));
  if (!line?.startsWith("RESULT ")) throw new Error(`Host ohne Ergebnis: ${stdout}`);
  return JSON.parse(line.slice("RESULT ".length));
}

describe.skipIf(!available && !inCi)("storage mirror in the desktop host", () => {
  beforeAll(() => {
    if (!available) throw new Error(missing);
  });
  it("keeps entries written right before the window closes", async () => {
    // The property assignment bypasses setItem, so only the last save on closing can catch it.
    expect(
      await runHost(
        "write",
        `localStorage.setItem("zantor-mirror-check", "setItem");
         localStorage["zantor-mirror-direct"] = "property";
         return "written";`,
      ),
    ).toBe("written");
    expect(storedValues()).toMatchObject({ "zantor-mirror-check": "setItem", "zantor-mirror-direct": "property" });
    expect(
      await runHost(
        "read",
        `return [localStorage.getItem("zantor-mirror-check"), localStorage.getItem("zantor-mirror-direct")];`,
      ),
    ).toEqual(["setItem", "property"]);
  });
});
