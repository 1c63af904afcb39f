// Import-boundary check over web/ and app/: no file imports a higher layer, no view imports a
// sibling view, and no circle runs between files or between folders. Prints each offence with
// file and import, and ends with a line the test summary reads.
// Usage: node tools/check-imports.mjs [report.json]
import { existsSync, readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { dirname, join, relative, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");

// Bottom up; a file may import its own layer and the ones below. The most specific folder wins.
// The invoicing records are what the documents render, so the documents sit above the domain.
export const LAYERS = [
  { name: "base", folders: ["web/base"] },
  { name: "accounting core", folders: ["web/accounting"] },
  { name: "store", folders: ["web/store"] },
  { name: "files", folders: ["web/files"] },
  { name: "extraction", folders: ["web/extraction"] },
  { name: "invoicing domain", folders: ["web/invoicing"] },
  { name: "documents", folders: ["web/documents"] },
  { name: "UI kit", folders: ["web/ui"] },
  { name: "receipt reading", folders: ["web/reading"] },
  { name: "views", folders: ["web/workspace", "web/office", "web/onboarding", "web/frame", "app"] },
];

// Areas of views. Each subfolder of an area is one view: it may import its own folder, the
// area's shared folder and the layers below, never a sibling view nor the files at the area's
// root. Those (the router, tests across views) may import the views. The shared folder imports
// no view, and no area imports another.
export const VIEW_AREAS = [
  { root: "web/workspace", shared: "shared" },
  { root: "web/office", shared: "shared" },
];

const SOURCE = /\.(ts|tsx|mts|mjs|js|jsx)$/;
const EXTENSIONS = [".ts", ".tsx", ".mts", ".mjs", ".js", ".jsx"];

function listFiles(dir) {
  const out = [];
  if (!existsSync(dir)) return out;
  for (const entry of readdirSync(dir)) {
    const full = join(dir, entry);
    if (statSync(full).isDirectory()) out.push(...listFiles(full));
    else if (SOURCE.test(entry) && !entry.endsWith(".d.ts")) out.push(full);
  }
  return out;
}

/** Blanks comments and the insides of plain strings and templates, keeping offsets and line breaks. */
function blankCommentsAndStrings(text) {
  let out = "";
  let i = 0;
  const blank = (s) => s.replace(/[^\n]/g, " ");
  while (i < text.length) {
    const c = text[i];
    const next = text[i + 1];
    if (c === "/" && next === "/") {
      const end = text.indexOf("\n", i);
      const stop = end < 0 ? text.length : end;
      out += blank(text.slice(i, stop));
      i = stop;
    } else if (c === "/" && next === "*") {
      const end = text.indexOf("*/", i + 2);
      const stop = end < 0 ? text.length : end + 2;
      out += blank(text.slice(i, stop));
      i = stop;
    } else if (c === '"' || c === "'" || c === "`") {
      let j = i + 1;
      while (j < text.length && text[j] !== c) {
        if (text[j] === "\\") j++;
        else if (c !== "`" && text[j] === "\n") break;
        j++;
      }
      // Keep the quotes and the contents of plain strings: import specifiers live there.
      out += c === "`" ? "`" + blank(text.slice(i + 1, j)) + "`" : text.slice(i, j + 1);
      i = j + 1;
    } else {
      out += c;
      i++;
    }
  }
  return out;
}

const IMPORT_PATTERNS = [
  // import x from "m"; import { a } from "m"; import type { T } from "m"; export { a } from "m"; export * from "m"
  /(?:^|[;\n}])\s*(?:import|export)\s+(?:type\s+)?[\w*{}\s,$]*?\s*from\s*(["'])([^"'\n]+)\1/g,
  // import "m";
  /(?:^|[;\n}])\s*import\s*(["'])([^"'\n]+)\1/g,
  // import("m"), vi.mock("m"), vi.importActual("m")
  /\b(?:import|vi\.mock|vi\.doMock|vi\.importActual)\s*\(\s*(["'])([^"'\n]+)\1/g,
];

export function importsOf(text) {
  const code = blankCommentsAndStrings(text);
  const found = [];
  for (const pattern of IMPORT_PATTERNS) {
    for (const m of code.matchAll(pattern)) {
      const line = code.slice(0, m.index + m[0].length).split("\n").length;
      found.push({ specifier: m[2], line });
    }
  }
  return found;
}

function resolveImport(fromFile, specifier, tree) {
  let base;
  if (specifier.startsWith("@web/")) base = join(tree, "web", specifier.slice(5));
  else if (specifier.startsWith("@app/")) base = join(tree, "app", specifier.slice(5));
  else if (specifier.startsWith(".")) base = resolve(dirname(fromFile), specifier);
  else return null; // a package
  const clean = base.replace(/\?.*$/, "");
  const candidates = [clean, ...EXTENSIONS.map((e) => clean + e), ...EXTENSIONS.map((e) => join(clean, "index" + e))];
  for (const c of candidates) if (existsSync(c) && statSync(c).isFile()) return c;
  return clean;
}

export function layerOf(rel) {
  let best = null;
  for (let index = 0; index < LAYERS.length; index++) {
    for (const folder of LAYERS[index].folders) {
      if ((rel === folder || rel.startsWith(folder + "/")) && (!best || folder.length > best.folder.length)) {
        best = { index, folder };
      }
    }
  }
  return best ? best.index : null;
}

/** The view area, view and folder of a file; null outside every area. */
function viewPlace(rel) {
  for (const area of VIEW_AREAS) {
    if (!rel.startsWith(area.root + "/")) continue;
    const rest = rel.slice(area.root.length + 1);
    const view = rest.includes("/") ? rest.slice(0, rest.indexOf("/")) : null;
    return { area: area.root, view, shared: view === area.shared, folder: view ? `${area.root}/${view}` : area.root };
  }
  return null;
}

/** Why one view file may not import another, or null when it may. */
export function viewOffence(from, to) {
  const a = viewPlace(from);
  const b = viewPlace(to);
  if (!a || !b) return null;
  if (a.area !== b.area) return `${b.area}, other views`;
  if (a.view === b.view || a.view === null || b.shared) return null;
  if (b.view === null) return `${b.area}, the root above its views`;
  return a.shared ? `${b.folder}, a view above the shared folder` : `${b.folder}, a sibling view`;
}

/** Strongly connected parts with more than one member (Tarjan). */
function circles(nodes, edges) {
  let counter = 0;
  const index = new Map();
  const low = new Map();
  const stack = [];
  const onStack = new Set();
  const found = [];
  function visit(v) {
    index.set(v, counter);
    low.set(v, counter);
    counter++;
    stack.push(v);
    onStack.add(v);
    for (const w of edges.get(v) ?? []) {
      if (!index.has(w)) {
        visit(w);
        low.set(v, Math.min(low.get(v), low.get(w)));
      } else if (onStack.has(w)) low.set(v, Math.min(low.get(v), index.get(w)));
    }
    if (low.get(v) === index.get(v)) {
      const part = [];
      let w;
      do {
        w = stack.pop();
        onStack.delete(w);
        part.push(w);
      } while (w !== v);
      if (part.length > 1) found.push(part.sort());
    }
  }
  for (const v of nodes) if (!index.has(v)) visit(v);
  return found;
}

/** One shortest path from a back to a, through the given members, to name a circle plainly. */
function loopThrough(part, edges) {
  const members = new Set(part);
  const start = part[0];
  const previous = new Map([[start, null]]);
  const queue = [start];
  while (queue.length) {
    const v = queue.shift();
    for (const w of edges.get(v) ?? []) {
      if (!members.has(w)) continue;
      if (w === start) {
        const path = [v];
        let p = previous.get(v);
        while (p) {
          path.unshift(p);
          p = previous.get(p);
        }
        return [...path, start];
      }
      if (!previous.has(w)) {
        previous.set(w, v);
        queue.push(w);
      }
    }
  }
  return part;
}

/** The offences among the given files of the tree at `tree` (the repository by default). */
export function check(files, tree = root) {
  const problems = [];
  const fileEdges = new Map();
  const folderEdges = new Map();
  const rel = (f) => relative(tree, f).split(sep).join("/");
  for (const file of files) {
    const from = rel(file);
    const fromLayer = layerOf(from);
    if (fromLayer === null) problems.push(`${from}: lies in no folder of the layer table (tools/check-imports.mjs)`);
    const text = readFileSync(file, "utf8");
    for (const { specifier, line } of importsOf(text)) {
      const target = resolveImport(file, specifier, tree);
      if (!target) continue;
      const to = rel(target);
      const toLayer = layerOf(to);
      if (fromLayer !== null && toLayer !== null && toLayer > fromLayer) {
        problems.push(
          `${from}:${line}: the ${LAYERS[fromLayer].name} may not import "${specifier}" (${LAYERS[toLayer].name}, a higher layer)`,
        );
      }
      const viewReason = viewOffence(from, to);
      if (viewReason) {
        const place = viewPlace(from);
        problems.push(`${from}:${line}: the views in ${place.folder} may not import "${specifier}" (${viewReason})`);
      }
      if (!fileEdges.has(from)) fileEdges.set(from, new Set());
      fileEdges.get(from).add(to);
      const fromFolder = from.slice(0, from.lastIndexOf("/"));
      const toFolder = to.slice(0, to.lastIndexOf("/"));
      if (fromFolder !== toFolder) {
        if (!folderEdges.has(fromFolder)) folderEdges.set(fromFolder, new Set());
        folderEdges.get(fromFolder).add(toFolder);
      }
    }
  }
  for (const part of circles([...fileEdges.keys()], fileEdges)) {
    problems.push(`circle between files: ${loopThrough(part, fileEdges).join(" -> ")}`);
  }
  for (const part of circles([...folderEdges.keys()], folderEdges)) {
    problems.push(`circle between folders: ${loopThrough(part, folderEdges).join(" -> ")}`);
  }
  return problems;
}

/** The source files of web/ and app/ under `tree`, and their offences. */
export function checkTree(tree = root) {
  const files = [...listFiles(join(tree, "web")), ...listFiles(join(tree, "app"))];
  return { files, problems: check(files, tree) };
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const { files, problems } = checkTree();
  for (const p of problems) console.log(p);
  const report = process.argv[2];
  if (report)
    writeFileSync(report, JSON.stringify({ passed: problems.length ? 0 : 1, failed: problems.length ? 1 : 0 }));
  if (problems.length) {
    console.log(`Import check: ${problems.length} offence(s) in ${files.length} files.`);
    process.exit(1);
  }
  console.log(`Import check: ${files.length} files keep the layers, no circles.`);
}
