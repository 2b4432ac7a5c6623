#!/usr/bin/env bash
# Installs what the build needs from Debian's packages; harmless to repeat.
#   setup.sh          the tools and GoogleTest (for scripts/test.sh)
#   setup.sh play     the tools alone (for scripts/run-local.sh)
#   setup.sh 32bit    g++-multilib for the 32-bit compile guard; fails, and
#                     takes nothing away, where it cannot be installed (it
#                     conflicts with the ARM cross compilers)
# As root it runs apt-get itself, otherwise through sudo; without sudo it
# says what to run as root.
set -euo pipefail
mode="${1:-test}"
case "$mode" in
  play) pkgs=(cmake g++ ninja-build) ;;
  test) pkgs=(cmake g++ ninja-build libgtest-dev libgmock-dev googletest) ;;
  32bit) pkgs=(g++-multilib) ;;
  *)
    echo "usage: $0 [play|test|32bit]" >&2
    exit 2
    ;;
esac

# Only "install ok installed" counts: a removed package keeps its status
# entry ("deinstall ok config-files").
installed() {
  [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = "install ok installed" ]
}

need=()
for pkg in "${pkgs[@]}"; do
  installed "$pkg" || need+=("$pkg")
done
[ ${#need[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  run=()
elif command -v sudo >/dev/null 2>&1; then
  run=(sudo)
else
  echo "Missing packages: ${need[*]}" >&2
  echo "Install them as root:  apt-get update && apt-get install -y ${need[*]}" >&2
  exit 1
fi
${run[@]+"${run[@]}"} apt-get update -qq
# --no-remove: fail rather than take another package away.
${run[@]+"${run[@]}"} env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -qq --no-remove "${need[@]}"
