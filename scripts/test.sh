#!/usr/bin/env bash
# Sets up, builds and runs every test: a normal build and an ASan+UBSan build, each under ctest.
# Servers the tests need are started by scripts/services.d/*.sh and stopped again on exit.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/setup.sh

jobs="$(nproc)"
# What a stage needs the summary to show (a test that passed only when run again), printed last.
SVCW_TEST_NOTES="$(mktemp)"
export SVCW_TEST_NOTES
started=()
stop_services() {
  local i
  for ((i = ${#started[@]} - 1; i >= 0; i--)); do
    . "${started[$i]}" stop || true
  done
  if [ -s "$SVCW_TEST_NOTES" ]; then
    echo "== summary: tests that passed only when run again =="
    cat "$SVCW_TEST_NOTES"
  fi
  rm -f "$SVCW_TEST_NOTES"
}
trap stop_services EXIT
for svc in scripts/services.d/*.sh; do
  [ -e "$svc" ] || continue
  . "$svc" start
  started+=("$svc")
done

export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

run_suite() {
  local dir="$1"; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSVCWSTAVRO_BENCH=ON "$@"
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600
}

echo "== normal build =="
run_suite build
echo "== sanitizer build (ASan + UBSan) =="
run_suite build-asan -DSVCWSTAVRO_SANITIZE=ON -DSVCWSTAVRO_BENCH=OFF

# Further stages (other platforms, whole-system tests), in name order, with the test servers
# still running. Each exits non-zero when one of its tests fails.
for stage in scripts/test.d/*.sh; do
  [ -e "$stage" ] || continue
  echo "== $(basename "$stage" .sh) =="
  bash "$stage"
done
