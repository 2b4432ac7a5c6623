#!/usr/bin/env bash
# Builds every fuzz/*_fuzzer.cpp target with clang (libFuzzer, ASan, UBSan)
# in build-fuzz and runs each for the seconds given (default 60), on a fresh
# copy of its seeds from fuzz/seeds/<name without _fuzzer>/. Further
# arguments go to every fuzzer. Crash inputs and each fuzzer's log land in
# fuzz-corpus/. FUZZ_JOBS=N runs N fuzzers at once; FUZZ_TARGETS="a_fuzzer
# b_fuzzer" runs only those.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true

# clang with its libFuzzer runtime (only a recommendation of clang's, so
# named here), and the build tools. A package counts only when dpkg says
# "install ok installed": one that was removed keeps its config files and an
# entry, which plain `dpkg -s` still reports.
installed() {
  [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = "install ok installed" ]
}
need=()
for pkg in clang libclang-rt-dev cmake ninja-build; do
  installed "$pkg" || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
  else
    echo "the fuzzers need: ${need[*]}; install them as root with:"
    echo "  apt-get update && apt-get install -y ${need[*]}"
    exit 1
  fi
fi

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

# One fuzzer on a fresh copy of its seeds, its output in fuzz-corpus/<name>.log.
run_one() {
  local name="$1"
  shift
  local corpus="fuzz-corpus/$name"
  rm -rf "$corpus"
  mkdir -p "$corpus"
  local seeds="fuzz/seeds/${name%_fuzzer}"
  if [ -d "$seeds" ]; then cp -R "$seeds/." "$corpus/"; fi
  "build-fuzz/fuzz/$name" -max_total_time="$seconds" -max_len=8192 \
    -print_final_stats=1 -artifact_prefix="fuzz-corpus/$name-" "$@" "$corpus" \
    >"fuzz-corpus/$name.log" 2>&1
}

# FUZZ_JOBS fuzzers run at once (default 1); FUZZ_TARGETS picks some by name.
jobs="${FUZZ_JOBS:-1}"
if [ -n "${FUZZ_TARGETS:-}" ]; then read -r -a targets <<<"$FUZZ_TARGETS"; fi
mkdir -p fuzz-corpus
failed=()
declare -A pids=()
for name in "${targets[@]}"; do
  if [ ! -x "build-fuzz/fuzz/$name" ]; then
    echo "== $name: did not build"
    failed+=("$name")
    continue
  fi
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  echo "== $name: ${seconds}s"
  run_one "$name" "$@" &
  pids[$name]=$!
done
for name in "${!pids[@]}"; do
  if wait "${pids[$name]}"; then status=clean; else status=FAILED; failed+=("$name"); fi
  # The figures: runs, time, coverage and corpus at the end.
  stats="$(grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "fuzz-corpus/$name.log" |
           sed 's/^stat:://' | tr '\n' ' ')"
  last="$(grep -E '^#[0-9]+' "fuzz-corpus/$name.log" | tail -n 1)"
  echo "== $name: $status; $stats; $last"
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzers that failed (see fuzz-corpus/<name>.log): ${failed[*]}"
  exit 1
fi
echo "all fuzzers ran clean: ${targets[*]}"
