#!/usr/bin/env bash
# Sets everything up and runs every test: the normal build with warnings as
# errors, then the same tests under AddressSanitizer and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs="$(nproc)"
bash scripts/build.sh build -DNITROTH_WERROR=ON
(cd build && ctest --output-on-failure -j "$jobs")
if [ "${NITROTH_SKIP_SANITIZE:-0}" != "1" ]; then
  bash scripts/build.sh build-sanitize -DNITROTH_WERROR=ON -DNITROTH_SANITIZE=ON
  (cd build-sanitize && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
     ctest --output-on-failure -j "$jobs")
fi
