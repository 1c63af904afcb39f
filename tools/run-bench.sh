#!/usr/bin/env bash
# Benchmarks: figures are printed, not asserted.
set -uo pipefail
cd "$(dirname "$0")/.."
export TZ=Europe/Berlin
for b in build/native/bench_*; do
  [[ -x "$b" ]] && { echo "== $b"; "$b"; }
done
echo "== front end (vitest bench)"
npx vitest bench --run 2>&1 | tail -n 120
for b in tools/bench/*.mjs; do
  [[ -f "$b" ]] && { echo "== $b"; node "$b"; }
done
exit 0
