#!/usr/bin/env bash
# Installs what the build needs from Debian's packages; harmless to repeat.
set -euo pipefail
need=()
for pkg in cmake g++ ninja-build libgtest-dev libgmock-dev googletest; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}"
fi
