#!/usr/bin/env bash
# Measures what a race costs beyond its pacing, on the real clock at the
# default race step of 100 ms: wall time over the sum of the race's sleeps
# and the race's CPU seconds, for each of a few races (default 3; the first
# argument changes it). Fails when a race is above the bar: wall time more
# than 2 % above the sleeps, or 0.05 CPU s or more.
set -euo pipefail
cd "$(dirname "$0")/.."
races="${1:-3}"
bash scripts/setup.sh
cmake -S . -B build-bench -G Ninja >/dev/null
cmake --build build-bench --target race_bench >/dev/null
build-bench/tests/race_bench "$races"
