#!/usr/bin/env bash
# Benchmarks: figures are printed, not asserted.
set -uo pipefail
cd "$(dirname "$0")/.."
export TZ=Europe/Berlin
export WEBKIT_DISABLE_DMABUF_RENDERER=1
# Window benchmarks need a display; without one they run under Xvfb.
display() { if [[ -n "${DISPLAY:-}" ]]; then "$@"; else xvfb-run -a -s "-screen 0 1600x1000x24" "$@"; fi; }
for b in build/native/bench_*; do
  [[ -x "$b" ]] && { echo "== $b"; display "$b"; }
done
echo "== front end (vitest bench)"
npx vitest bench --run 2>&1 | tail -n 120
for b in tools/bench/*.mjs; do
  [[ -f "$b" ]] && { echo "== $b"; display node "$b"; }
done
exit 0
