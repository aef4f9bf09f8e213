#!/usr/bin/env bash
# Makes the Debian packages of a built tree with CPack into a folder of their own.
# Usage: build_package.sh BUILD_DIR OUT_DIR
set -euo pipefail
build="$1"
out="$2"
rm -rf "$out"
mkdir -p "$out"
if ! (cd "$build" && cpack -B "$out") >"$out/cpack.log" 2>&1; then
  cat "$out/cpack.log"
  exit 1
fi
ls "$out"/*.deb
