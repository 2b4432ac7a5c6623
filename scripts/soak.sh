#!/usr/bin/env bash
# The multi-node soak: NODES callers at a time play the game in one folder for
# MINUTES minutes (a decimal is fine), quitting, hanging up or being killed at
# random, then every file is checked. Exits non-zero on any loss.
#   scripts/soak.sh NODES MINUTES [SEED]
# The build goes to build-soak (BUILD_DIR overrides it); the game's folder is
# a fresh one under /tmp, kept when something was lost.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 2 ]; then
  echo "usage: scripts/soak.sh NODES MINUTES [SEED]" >&2
  exit 2
fi
nodes="$1"
minutes="$2"
seed="${3:-$(date +%s)}"
build="$(realpath -m "${BUILD_DIR:-build-soak}")"
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j "${SOAK_JOBS:-3}" --target nitroth soak_driver
dir="$(mktemp -d /tmp/nitroth-soak.XXXXXX)"
if "$build/tests/soak/soak_driver" "$nodes" "$minutes" "$build/game/nitroth" "$dir" "$seed"; then
  rm -rf "$dir"
else
  echo "soak: the game's folder is kept in $dir"
  exit 1
fi
