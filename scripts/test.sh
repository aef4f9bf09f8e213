#!/usr/bin/env bash
# Sets up, builds and runs every test: a normal build and an ASan+UBSan build, each under ctest.
# Servers the tests need are started by scripts/services.d/*.sh and stopped again on exit.
# Each stage ends with its time, and the times are listed again at the end.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
. scripts/test-stages.sh

begin_stage "packages"
bash scripts/setup.sh

jobs="$(nproc)"
# What a stage needs the summary to show (a test that passed only when run again), printed last.
SVCW_TEST_NOTES="$(mktemp)"
export SVCW_TEST_NOTES
started=()
stop_services() {
  local rc=$? i
  end_stage "$rc"
  stop_background_check
  for ((i = ${#started[@]} - 1; i >= 0; i--)); do
    . "${started[$i]}" stop || true
  done
  if [ -s "$SVCW_TEST_NOTES" ]; then
    echo "== summary: tests that passed only when run again =="
    cat "$SVCW_TEST_NOTES"
  fi
  rm -f "$SVCW_TEST_NOTES"
  print_stage_times
}
trap stop_services EXIT
begin_stage "test servers"
for svc in scripts/services.d/*.sh; do
  [ -e "$svc" ] || continue
  . "$svc" start
  started+=("$svc")
done

export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
# GCC 12's sanitizer runtime, in its __tls_get_addr interceptor, takes a dynamic TLS block whose
# start lies 16 bytes past a page boundary for one with the header of a glibc older than 2.25,
# and reads the two words before it as the block's place and size. Since glibc 2.25 there is no
# such header, and a block lands there by chance (it depends on the environment's size, among
# other things). LeakSanitizer's tracer then crashes at the exit leak check, after the test has
# passed ("Tracer caught signal 11", seen in the data tests on Firebird embedded, whose engine is
# loaded with dlopen and has thread-local data). Without the interceptor, LeakSanitizer does not
# count those blocks as roots: it can report more, never less.
export ASAN_OPTIONS="intercept_tls_get_addr=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# The naming check (clang-tidy over every source) runs beside the tests instead of as one of
# them: see start_background_check.
run_suite() {
  local name="$1" dir="$2"; shift 2
  begin_stage "$name build"
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSVCWSTAVRO_BENCH=ON "$@"
  cmake --build "$dir" -j "$jobs"
  start_background_check "$dir"
  begin_stage "$name tests"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600 -E "$naming_test"
}

run_suite normal build
run_suite sanitizer build-asan -DSVCWSTAVRO_SANITIZE=ON -DSVCWSTAVRO_BENCH=OFF

# Further stages (other platforms, whole-system tests), in name order, with the test servers
# still running. Each exits non-zero when one of its tests fails.
for stage in scripts/test.d/*.sh; do
  [ -e "$stage" ] || continue
  begin_stage "$(basename "$stage" .sh)"
  bash "$stage"
done

begin_stage "naming check (the rest of it)"
wait_background_check
end_stage 0
