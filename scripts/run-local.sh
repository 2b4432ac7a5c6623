#!/usr/bin/env bash
# Builds the game alone (no tests, so no GoogleTest needed) and runs it in
# local mode in a data folder of its own (default: ./local-data). Arguments
# go to nitroth.
set -euo pipefail
cd "$(dirname "$0")/.."
top="$PWD"
bash scripts/setup.sh play
# Quiet when all goes well; the compiler's messages when it does not.
log="$(mktemp)"
if ! NITROTH_TARGET=nitroth bash scripts/build.sh build-local -DBUILD_TESTING=OFF >"$log" 2>&1; then
  cat "$log" >&2
  rm -f "$log"
  echo "The game did not build (messages above)." >&2
  exit 1
fi
rm -f "$log"
data="${NITROTH_DATA:-$PWD/local-data}"
mkdir -p "$data"
cd "$data"
exec "$top/build-local/game/nitroth" "$@"
