#!/usr/bin/env bash
# Sets everything up and runs every test: the normal build with warnings as
# errors, then the same tests under AddressSanitizer and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs="$(nproc)"
bash scripts/build.sh build -DNITROTH_WERROR=ON
(cd build && ctest --output-on-failure -j "$jobs")
# A 32-bit compile (no tests run: this machine need not execute 32-bit code)
# keeps 64-bit-only assumptions out.
if echo 'int main(){}' | g++ -m32 -x c++ - -o /dev/null 2>/dev/null; then
  bash scripts/build.sh build-32 -DNITROTH_WERROR=ON -DBUILD_TESTING=OFF \
    "-DCMAKE_CXX_FLAGS=-m32 -D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64" -DCMAKE_EXE_LINKER_FLAGS=-m32
fi
if [ "${NITROTH_SKIP_SANITIZE:-0}" != "1" ]; then
  bash scripts/build.sh build-sanitize -DNITROTH_WERROR=ON -DNITROTH_SANITIZE=ON
  (cd build-sanitize && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
     ctest --output-on-failure -j "$jobs")
fi
