import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { checkTree } from "./check-imports.mjs";

// Each case is a small tree of web/ files with the offences the check must name, in its order:
// layer and view offences file by file, then circles between files, then between folders.

const trees = [];

function tree(files) {
  const base = mkdtempSync(join(tmpdir(), "check-imports-"));
  trees.push(base);
  for (const [path, text] of Object.entries(files)) {
    mkdirSync(dirname(join(base, path)), { recursive: true });
    writeFileSync(join(base, path), text);
  }
  return base;
}

afterAll(() => {
  for (const base of trees) rmSync(base, { recursive: true, force: true });
});

const cases = [
  {
    name: "an upward import",
    files: {
      "web/accounting/money.ts": 'import { Field } from "../ui/field";\nexport const cents = 100;\n',
      "web/ui/field.tsx": "export const Field = 1;\n",
    },
    offences: ['web/accounting/money.ts:1: the accounting core may not import "../ui/field" (UI kit, a higher layer)'],
  },
  {
    name: "a type import and a re-export upward, imports of the own layer and below",
    files: {
      "web/store/a.ts": [
        'import { cents } from "../accounting/money";',
        'import type { Doc } from "../documents/pdf";',
        'export { render } from "../documents/pdf";',
        'import { b } from "./b";',
        "",
      ].join("\n"),
      "web/store/b.ts": "export const b = 1;\n",
      "web/accounting/money.ts": "export const cents = 100;\n",
      "web/documents/pdf.ts": "export type Doc = 1;\nexport const render = 1;\n",
    },
    offences: [
      'web/store/a.ts:2: the store may not import "../documents/pdf" (documents, a higher layer)',
      'web/store/a.ts:3: the store may not import "../documents/pdf" (documents, a higher layer)',
    ],
  },
  {
    name: "a circle between files",
    files: {
      "web/store/a.ts": 'import { b } from "./b";\nexport const a = 1;\n',
      "web/store/b.ts": 'import { a } from "./a";\nexport const b = 2;\n',
    },
    offences: ["circle between files: web/store/a.ts -> web/store/b.ts -> web/store/a.ts"],
  },
  {
    name: "a circle between folders with no circle between files",
    files: {
      "web/store/one/a.ts": 'import { b } from "../two/b";\nexport const a = 1;\n',
      "web/store/one/d.ts": "export const d = 1;\n",
      "web/store/two/b.ts": "export const b = 1;\n",
      "web/store/two/c.ts": 'import { d } from "../one/d";\nexport const c = 1;\n',
    },
    offences: ["circle between folders: web/store/one -> web/store/two -> web/store/one"],
  },
  {
    name: "a vi.mock and a vi.importActual of an upward module",
    files: {
      "web/files/store.test.ts": [
        'import { vi } from "vitest";',
        "",
        'vi.mock("../extraction/job", () => ({ run: vi.fn() }));',
        'const real = await vi.importActual("../extraction/job");',
        "",
      ].join("\n"),
      "web/extraction/job.ts": "export const run = 1;\n",
    },
    offences: [
      'web/files/store.test.ts:3: the files may not import "../extraction/job" (extraction, a higher layer)',
      'web/files/store.test.ts:4: the files may not import "../extraction/job" (extraction, a higher layer)',
    ],
  },
  {
    name: "an @web/ alias",
    files: {
      "web/extraction/reader.ts": 'import { render } from "@web/documents/pdf";\n',
      "web/documents/pdf.ts": "export const render = 1;\n",
    },
    offences: [
      'web/extraction/reader.ts:1: the extraction may not import "@web/documents/pdf" (documents, a higher layer)',
    ],
  },
  {
    name: "a dynamic import()",
    files: {
      "web/store/load.ts": 'export async function load() {\n  return import("../ui/field");\n}\n',
      "web/ui/field.tsx": "export const Field = 1;\n",
    },
    offences: ['web/store/load.ts:2: the store may not import "../ui/field" (UI kit, a higher layer)'],
  },
  {
    name: "imports inside comments and strings",
    files: {
      "web/store/a.ts": [
        '// import { Field } from "../ui/field";',
        '/* import "../ui/field";',
        '   export * from "../ui/field"; */',
        'export const hint = `import("../ui/field")`;',
        'export const b = 1; // vi.mock("../ui/field")',
        "",
      ].join("\n"),
      "web/ui/field.tsx": "export const Field = 1;\n",
    },
    offences: [],
  },
  {
    name: "a file in no folder of the layer table",
    files: { "web/elsewhere/a.ts": "export const a = 1;\n" },
    offences: ["web/elsewhere/a.ts: lies in no folder of the layer table (tools/check-imports.mjs)"],
  },
];

const viewFiles = {
  "web/workspace/router.tsx": 'import { Bank } from "./bank/bank-view";\nimport { Sales } from "./sales/sales-view";\n',
  "web/workspace/shared/labels.ts": "export const label = 1;\n",
  "web/workspace/bank/bank-view.tsx": 'import { label } from "../shared/labels";\nimport { row } from "./rows";\n',
  "web/workspace/bank/rows.ts": 'import { label } from "@web/workspace/shared/labels";\nexport const row = 1;\n',
  "web/workspace/sales/sales-view.tsx": "export const Sales = 1;\n",
  "web/office/invoices.tsx": 'import { pdf } from "../documents/pdf";\n',
  "web/documents/pdf.ts": "export const pdf = 1;\n",
  "app/bank/page.tsx":
    'import { Bank } from "@web/workspace/router";\nimport { Invoices } from "@web/office/invoices";\n',
};

const viewCases = [
  { name: "a view, the router, the shared folder, the office and the routes as allowed", files: {}, offences: [] },
  {
    name: "a sibling view, also through the alias and a mock",
    files: {
      "web/workspace/sales/sales-model.ts": [
        'import { row } from "../bank/rows";',
        'import { Bank } from "@web/workspace/bank/bank-view";',
        'vi.mock("../bank/rows");',
        "",
      ].join("\n"),
    },
    offences: [
      'web/workspace/sales/sales-model.ts:1: the views in web/workspace/sales may not import "../bank/rows" (web/workspace/bank, a sibling view)',
      'web/workspace/sales/sales-model.ts:2: the views in web/workspace/sales may not import "@web/workspace/bank/bank-view" (web/workspace/bank, a sibling view)',
      'web/workspace/sales/sales-model.ts:3: the views in web/workspace/sales may not import "../bank/rows" (web/workspace/bank, a sibling view)',
    ],
  },
  {
    name: "the shared folder importing a view",
    files: { "web/workspace/shared/pieces.tsx": 'import { row } from "../bank/rows";\n' },
    offences: [
      'web/workspace/shared/pieces.tsx:1: the views in web/workspace/shared may not import "../bank/rows" (web/workspace/bank, a view above the shared folder)',
      "circle between folders: web/workspace/bank -> web/workspace/shared -> web/workspace/bank",
    ],
  },
  {
    name: "a view importing the area's root",
    files: { "web/workspace/sales/sales-nav.tsx": 'const router = () => import("../router");\n' },
    offences: [
      'web/workspace/sales/sales-nav.tsx:1: the views in web/workspace/sales may not import "../router" (web/workspace, the root above its views)',
      "circle between folders: web/workspace -> web/workspace/sales -> web/workspace",
    ],
  },
  {
    name: "the office and the workspace importing each other",
    files: {
      "web/office/customers.tsx": 'import { label } from "../workspace/shared/labels";\n',
      "web/workspace/bank/invoice-links.ts": 'import { Invoices } from "../../office/invoices";\n',
    },
    offences: [
      'web/office/customers.tsx:1: the views in web/office may not import "../workspace/shared/labels" (web/workspace, other views)',
      'web/workspace/bank/invoice-links.ts:1: the views in web/workspace/bank may not import "../../office/invoices" (web/office, other views)',
    ],
  },
];

describe("import check", () => {
  it.each(cases)("$name", ({ files, offences }) => {
    expect(checkTree(tree(files)).problems).toEqual(offences);
  });

  it.each(viewCases)("views: $name", ({ files, offences }) => {
    expect(checkTree(tree({ ...viewFiles, ...files })).problems).toEqual(offences);
  });
});
