#!/usr/bin/env bash
# Runs every suite and ends with one line: "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/.."
reports=build/reports
mkdir -p "$reports"
# Keep the native build's verdict (written by make test), drop the rest of the last run.
find "$reports" -mindepth 1 ! -name build.count ! -name native-build.log -delete
export TZ=Europe/Berlin
export WEBKIT_DISABLE_DMABUF_RENDERER=1
export WEBKIT_DISABLE_COMPOSITING_MODE=1

echo "== native (ctest)"
xvfb-run -a -s "-screen 0 1600x1000x24" \
  ctest --test-dir build/native --output-on-failure -j "$(nproc)" --timeout 300 2>&1 | tee "$reports/ctest.log" | tail -n 40

echo "== front end logic (vitest)"
npx vitest run --reporter=default --reporter=json --outputFile.json="$reports/unit.json" 2>&1 | tail -n 40

echo "== pages (vitest + chromium)"
if compgen -G "tests/pages/*.test.ts" > /dev/null; then
  npx vitest run --config vitest.pages.config.ts --reporter=default --reporter=json \
    --outputFile.json="$reports/pages.json" 2>&1 | tail -n 40
fi

echo "== import boundaries"
node tools/check-imports.mjs "$reports/imports.count" 2>&1 | tail -n 40

echo "== typecheck"
if npx tsc --noEmit -p tsconfig.json > "$reports/tsc.log" 2>&1; then
  echo '{"passed":1,"failed":0}' > "$reports/tsc.count"
else
  tail -n 40 "$reports/tsc.log"
  echo '{"passed":0,"failed":1}' > "$reports/tsc.count"
fi

echo "== format"
node tools/check-format.mjs "$reports/format.count" 2>&1 | tail -n 60

echo "== hooks rules (eslint)"
if npx eslint --max-warnings 0 web app > "$reports/eslint.log" 2>&1; then
  echo '{"passed":1,"failed":0}' > "$reports/eslint.count"
else
  tail -n 40 "$reports/eslint.log"
  echo '{"passed":0,"failed":1}' > "$reports/eslint.count"
fi

node tools/test-summary.mjs "$reports"
