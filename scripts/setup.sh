#!/usr/bin/env bash
# Installs what the build needs from Debian's packages; harmless to repeat.
set -euo pipefail
need=()
pkgs=(cmake g++ ninja-build libgtest-dev libgmock-dev googletest)
# On amd64 the tests also compile the program for 32 bits, as it runs on
# 32-bit ARM boards.
[ "$(dpkg --print-architecture)" = amd64 ] && pkgs+=(g++-multilib)
for pkg in "${pkgs[@]}"; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}"
fi
