#!/usr/bin/env bash
# Measures key to answer over TCP: the game on a loopback socket handed over
# as a BBS does (TCP_NODELAY off), a caller typing N at the main menu as each
# prompt appears (default 30 keys; the first argument changes it). Prints
# the median; fails when it is above 20 ms.
set -euo pipefail
cd "$(dirname "$0")/.."
keys="${1:-30}"
bash scripts/setup.sh
cmake -S . -B build-bench -G Ninja >/dev/null
cmake --build build-bench --target key_bench nitroth >/dev/null
build-bench/tests/key_bench build-bench/game/nitroth "$keys"
