#!/usr/bin/env bash
# The Windows build: libxml2 and libcurl for Windows from Debian's own source packages (kept
# between runs), SvcWSTavro.exe and the Windows tests, run under Wine by ctest.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
. scripts/test-stages.sh
jobs="$(nproc)"
# Wine gives a Windows file name to Linux in the locale's character set. The tests write files
# whose names hold "ç" and "✓", which the C locale of an empty environment cannot carry, so the
# stage runs in UTF-8 whatever the caller's locale.
export LC_ALL=C.UTF-8
bash scripts/windows/build-deps.sh build-windows-deps
cmake --preset windows
cmake --build build-windows -j "$jobs"
# The Windows naming check beside the Wine tests, when they leave the processors idle
# (scripts/test-stages.sh); the stage fails when it does, whatever the tests did.
start_background_check build-windows
finish_check() {
  local rc=$?
  trap - EXIT
  wait_background_check || rc=1
  exit "$rc"
}
trap finish_check EXIT

# A failure is run again only when it shows a Wine timing cause, not one of the program's: under
# load, Wine's service manager has been seen to keep a removed service's registration for a
# while (windows_scm_service, windows_scm_cycle: the first failed check is the wait for the
# registration to go), and Wine's window manager on Xvfb to map the dialog after the test's
# deadline (windows_config_dialog: the first failed check is the dialog being shown). The whole
# stage then runs again, so the retried test meets the load it failed under, and every test has
# to pass in that run. Any other failure, or a second one, fails the stage. A retry that was
# needed is the stage's last line and goes into the summary of scripts/test.sh.
declare -A wine_symptom=(
  [windows_scm_service]='^FAIL (registration gone|failed hook left no registration)$'
  [windows_scm_cycle]='^FAIL registration gone$'
  [windows_config_dialog]='^FAIL the dialog is shown$'
)

# The output of a test in the last run, from ctest's log.
test_output() {
  awk -v name="$1" '
    $0 ~ "^[0-9]+/[0-9]+ Test: " && $3 == name { inside = 1; next }
    inside && $0 == "<end of output>" { exit }
    inside { print }' build-windows/Testing/Temporary/LastTest.log
}

ctest_all() {
  ctest --test-dir build-windows --output-on-failure -j "$jobs" --timeout 600 -E "$naming_test"
}

rc=0
ctest_all || rc=$?
[ "$rc" -eq 0 ] && exit 0
failed_log=build-windows/Testing/Temporary/LastTestsFailed.log
[ -f "$failed_log" ] || exit "$rc"
mapfile -t failed < <(cut -d: -f2- "$failed_log")
retry=()
for name in "${failed[@]}"; do
  first_failure="$(test_output "$name" | tr -d '\r' | grep -m 1 '^FAIL ' || true)"
  if [ -n "${wine_symptom[$name]:-}" ] && [[ "$first_failure" =~ ${wine_symptom[$name]} ]]; then
    retry+=("$name")
  else
    echo "windows stage: $name failed (no retry: ${first_failure:-its failure} is not its Wine timing cause)"
    exit 1
  fi
done
banner="!!!!!!!! WINDOWS STAGE: RETRIED AFTER A FAILURE (Wine timing): ${retry[*]}"
echo "$banner"
rc=0
ctest_all || rc=$?
if [ "$rc" -ne 0 ]; then
  echo "$banner: FAILED AGAIN"
  exit 1
fi
[ -n "${SVCW_TEST_NOTES:-}" ] && echo "$banner: passed the second time" >>"$SVCW_TEST_NOTES"
echo "$banner: passed the second time, with the whole stage; the first run's output is above"
