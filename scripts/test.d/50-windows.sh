#!/usr/bin/env bash
# The Windows build: libxml2 and libcurl for Windows from Debian's source packages (kept
# between runs), SvcWSTavro.exe and the Windows tests, run under Wine by ctest.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
jobs="$(nproc)"
bash scripts/windows/build-deps.sh build-windows-deps
cmake --preset windows
cmake --build build-windows -j "$jobs"
ctest --test-dir build-windows --output-on-failure -j "$jobs" --timeout 600
