#!/usr/bin/env bash
# Configures and builds into the folder given (default: build). Extra
# arguments go to cmake's configure step; NITROTH_TARGET builds one target
# instead of everything.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build}"
shift || true
cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
target=()
[ -n "${NITROTH_TARGET:-}" ] && target=(--target "$NITROTH_TARGET")
cmake --build "$dir" -j "$(nproc)" ${target[@]+"${target[@]}"}
