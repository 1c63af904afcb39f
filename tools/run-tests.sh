#!/usr/bin/env bash
# Runs every suite and ends with one line: "N passed, N failed". The suites run in two lanes side
# by side, so two cores stay busy; each suite's output tail is printed with its wall time once all
# have ended, the times listed again before the summary.
set -uo pipefail
cd "$(dirname "$0")/.."
reports=build/reports
mkdir -p "$reports"
# Keep the native build's verdict (written by make test), drop the rest of the last run.
find "$reports" -mindepth 1 ! -name build.count ! -name native-build.log -delete
export TZ=Europe/Berlin
export WEBKIT_DISABLE_DMABUF_RENDERER=1
export WEBKIT_DISABLE_COMPOSITING_MODE=1

declare -A titles=(
  [native]="native (ctest)"
  [unit]="front end logic (vitest)"
  [pages]="pages (vitest + chromium)"
  [checks]="import boundaries, typecheck, format, hooks rules (eslint)"
)
order=(native unit pages checks)

# suite ID: runs the function ID with its output in $reports/ID.out and its wall time in
# $reports/ID.time.
suite() {
  local id=$1 started=$SECONDS
  "$id" > "$reports/$id.out" 2>&1
  echo $((SECONDS - started)) > "$reports/$id.time"
}

native() {
  xvfb-run -a -s "-screen 0 1600x1000x24" \
    ctest --test-dir build/native --output-on-failure -j "$(nproc)" --timeout 300 > "$reports/ctest.log" 2>&1
  tail -n 40 "$reports/ctest.log"
}

unit() {
  npx vitest run --reporter=default --reporter=json --outputFile.json="$reports/unit.json"
}

pages() {
  compgen -G "tests/pages/*.test.ts" > /dev/null || return 0
  npx vitest run --config vitest.pages.config.ts --reporter=default --reporter=json \
    --outputFile.json="$reports/pages.json"
}

# verdict NAME COMMAND...: the command's pass or failure as the count file NAME.count, its log's
# tail on failure.
verdict() {
  local name=$1
  shift
  if "$@" > "$reports/$name.log" 2>&1; then
    echo '{"passed":1,"failed":0}' > "$reports/$name.count"
  else
    tail -n 40 "$reports/$name.log"
    echo '{"passed":0,"failed":1}' > "$reports/$name.count"
  fi
}

checks() {
  node tools/check-imports.mjs "$reports/imports.count" 2>&1 | tail -n 40
  verdict tsc npx tsc --noEmit -p tsconfig.json
  node tools/check-format.mjs "$reports/format.count" 2>&1 | tail -n 60
  verdict eslint npx eslint --max-warnings 0 web app
}

# Two lanes side by side: the native suite, then the unit suite; the page suite. The checks follow
# in whichever lane ends first.
(suite native; suite unit) &
native_lane=$!
suite pages &
pages_lane=$!
wait -n "$native_lane" "$pages_lane"
suite checks
wait "$native_lane" "$pages_lane"

for id in "${order[@]}"; do
  echo "== ${titles[$id]} ($(cat "$reports/$id.time") s)"
  tail -n 40 "$reports/$id.out"
done
echo "== wall time per suite"
for id in "${order[@]}"; do printf '%6s s  %s\n' "$(cat "$reports/$id.time")" "${titles[$id]}"; done
node tools/test-summary.mjs "$reports"
