#!/usr/bin/env bash
# Builds the game alone (no tests, so no GoogleTest needed) and runs it in
# local mode in a data folder of its own (default: ./local-data). Arguments
# go to nitroth.
set -euo pipefail
cd "$(dirname "$0")/.."
top="$PWD"
bash scripts/setup.sh play
NITROTH_TARGET=nitroth bash scripts/build.sh build-local -DBUILD_TESTING=OFF >/dev/null
data="${NITROTH_DATA:-$PWD/local-data}"
mkdir -p "$data"
cd "$data"
exec "$top/build-local/game/nitroth" "$@"
