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
# keeps 64-bit-only assumptions out; -funsigned-char gives it ARM's char.
# It adds no definitions of its own, so the project's CMake must ask for the
# 64-bit file and time interfaces: the platform layer fails to compile when
# off_t, ino_t or time_t is narrower than 64 bits.
# g++-multilib is installed for it only here, and the guard is skipped where
# it cannot be.
guard_flags="-m32 -funsigned-char"
if [ "$(dpkg --print-architecture 2>/dev/null)" != amd64 ]; then
  echo "Skipping the 32-bit compile guard: it needs an amd64 machine." >&2
elif ! bash scripts/setup.sh 32bit; then
  echo "Skipping the 32-bit compile guard: g++-multilib could not be installed" \
    "(no root or sudo here, or it conflicts with an installed cross compiler)." >&2
elif ! echo 'int main(){}' | g++ -m32 -x c++ - -o /dev/null 2>/dev/null; then
  echo "Skipping the 32-bit compile guard: g++ -m32 does not work here." >&2
else
  bash scripts/build.sh build-32 -DNITROTH_WERROR=ON -DBUILD_TESTING=OFF \
    "-DCMAKE_CXX_FLAGS=$guard_flags" -DCMAKE_EXE_LINKER_FLAGS=-m32
fi
if [ "${NITROTH_SKIP_SANITIZE:-0}" != "1" ]; then
  bash scripts/build.sh build-sanitize -DNITROTH_WERROR=ON -DNITROTH_SANITIZE=ON
  (cd build-sanitize && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
     ctest --output-on-failure -j "$jobs")
fi

# A short multi-node soak: four callers at a time for a minute, with kills.
BUILD_DIR=build bash scripts/soak.sh 4 1
