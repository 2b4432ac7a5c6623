#!/usr/bin/env bash
# Builds every fuzz/*_fuzzer.cpp target with clang (libFuzzer, ASan, UBSan)
# in build-fuzz and runs each for the seconds given (default 60), on a fresh
# copy of its seeds from fuzz/seeds/<name without _fuzzer>/. Further
# arguments go to every fuzzer. Crash inputs land in fuzz-corpus/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true

targets=()
for src in fuzz/*_fuzzer.cpp; do
  [ -e "$src" ] || continue
  targets+=("$(basename "$src" .cpp)")
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz targets in fuzz/"
  exit 1
fi

CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DNITROTH_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
# Keep going past a target that does not build, so the others still run.
cmake --build build-fuzz -j "$(nproc)" --target "${targets[@]}" -- -k 0 || true

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
failed=()
for name in "${targets[@]}"; do
  if [ ! -x "build-fuzz/fuzz/$name" ]; then
    echo "== $name: did not build"
    failed+=("$name")
    continue
  fi
  corpus="fuzz-corpus/$name"
  rm -rf "$corpus"
  mkdir -p "$corpus"
  seeds="fuzz/seeds/${name%_fuzzer}"
  if [ -d "$seeds" ]; then cp -R "$seeds/." "$corpus/"; fi
  echo "== $name: ${seconds}s"
  if ! "build-fuzz/fuzz/$name" -max_total_time="$seconds" -max_len=8192 \
       -print_final_stats=1 -artifact_prefix="fuzz-corpus/$name-" "$@" "$corpus"; then
    failed+=("$name")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzers that failed: ${failed[*]}"
  exit 1
fi
echo "all fuzzers ran clean: ${targets[*]}"
