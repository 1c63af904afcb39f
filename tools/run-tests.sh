#!/usr/bin/env bash
# Builds the front end and the native part, runs every suite and ends with one line: "N passed,
# N failed". Everything runs in lanes side by side, so both cores of a two-core machine stay busy:
# the checks need no build and start at once, beside the front-end build and the native objects
# that do not embed it; then the native suite followed by the unit suite beside the page suite.
# A failed build counts as a failure in the summary. Each suite's output tail is printed with its
# wall time once all have ended, the times listed again before the summary.
set -uo pipefail
cd "$(dirname "$0")/.."
reports=build/reports
native_build=build/native
rm -rf "$reports"
mkdir -p "$reports"
export TZ=Europe/Berlin
export WEBKIT_DISABLE_DMABUF_RENDERER=1
export WEBKIT_DISABLE_COMPOSITING_MODE=1
jobs=$(nproc)

declare -A titles=(
  [build]="front-end and native build"
  [native]="native (ctest)"
  [unit]="front end logic (vitest)"
  [pages]="pages (vitest + chromium)"
  [checks]="import boundaries, typecheck, format, hooks rules (eslint)"
)
order=(build native unit pages checks)

# suite ID: runs the function ID with its output in $reports/ID.out and its wall time in
# $reports/ID.time.
suite() {
  local id=$1 started=$SECONDS
  "$id" > "$reports/$id.out" 2>&1
  echo $((SECONDS - started)) > "$reports/$id.time"
}

# A hung test ends after 900 s; the first damage case of a size makes the fixture every case of
# that size shares (several window runs), the case beside it waits: 160 s each on two loaded cores.
native() {
  xvfb-run -a -s "-screen 0 1600x1000x24" \
    ctest --test-dir build/native --output-on-failure -j "$jobs" --timeout 900 > "$reports/ctest.log" 2>&1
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

# The front end, and beside it the native targets that do not embed it; then the rest of the
# native build. Every target that builds is built (-k); each failure is counted.
build() {
  local log=$reports/native-build.log independent=""
  if cmake -S native -B "$native_build" -DZANTOR_WEB_DIR="$PWD/build/web" > "$log" 2>&1; then
    cmake --build "$native_build" -j "$jobs" --target zantor_before_web -- -k >> "$log" 2>&1 &
    independent=$!
  fi
  verdict web npx vite build --logLevel warn
  [[ -n "$independent" ]] && wait "$independent"
  if [[ -n "$independent" ]] && grep -q '"failed":0' "$reports/web.count" &&
    cmake --build "$native_build" -j "$jobs" -- -k >> "$log" 2>&1; then
    echo '{"passed":1,"failed":0}' > "$reports/build.count"
  else
    grep -E "error|Error" "$log" | head -n 30
    echo '{"passed":0,"failed":1}' > "$reports/build.count"
  fi
}

suite checks &
checks_lane=$!
suite build
(suite native; suite unit) &
native_lane=$!
suite pages &
pages_lane=$!
wait "$checks_lane" "$native_lane" "$pages_lane"

for id in "${order[@]}"; do
  echo "== ${titles[$id]} ($(cat "$reports/$id.time") s)"
  tail -n 40 "$reports/$id.out"
done
echo "== wall time per suite"
for id in "${order[@]}"; do printf '%6s s  %s\n' "$(cat "$reports/$id.time")" "${titles[$id]}"; done
node tools/test-summary.mjs "$reports"
