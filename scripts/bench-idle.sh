#!/usr/bin/env bash
# Measures what a door costs while it waits for a key in socket mode: CPU
# time and wake-ups over an idle wait (default 10 s; the first argument
# changes it). Fails when above the bar: 0.01 CPU s per 10 s, 5 wake-ups/s.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-10}"
bash scripts/setup.sh
cmake -S . -B build-bench -G Ninja >/dev/null
cmake --build build-bench --target idle_bench_door >/dev/null
out="$(build-bench/tests/idle_bench_door --measure "$seconds")"
echo "$out"
echo "$out" | awk '/^waiting/ {
  for (i = 1; i <= NF; i++) {
    if ($i == "CPU") cpu = $(i + 1)
    if ($i == "for") elapsed = $(i + 1)
    if ($i ~ /^wake-ups/) wake = $(i - 1)
  }
  per10 = cpu * 10 / elapsed
  ok = per10 <= 0.01 && wake <= 5
  printf "CPU per 10 s idle: %.4f s (bar 0.01), wake-ups/s: %.2f (bar 5): %s\n", per10, wake, ok ? "ok" : "ABOVE THE BAR"
  exit ok ? 0 : 1
}'
