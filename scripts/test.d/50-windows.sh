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
# A Wine test that fails is run once more before the stage fails: under load, Wine's own
# service manager and window manager have been seen to miss a deadline of the test (a service
# still held just after its removal, a dialog not yet mapped). A fault of the program fails
# both runs; ctest's output keeps the first failure.
ctest --test-dir build-windows --output-on-failure -j "$jobs" --timeout 600 --repeat until-pass:2
