#!/usr/bin/env bash
# The Windows build: libxml2 and libcurl for Windows from Debian's own source packages (kept
# between runs), SvcWSTavro.exe and the Windows tests, run under Wine by ctest.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
jobs="$(nproc)"
bash scripts/windows/build-deps.sh build-windows-deps
cmake --preset windows
cmake --build build-windows -j "$jobs"

# The only tests run a second time when they fail, each for a named cause in Wine, not in the
# program: under load, Wine's service manager has been seen to still hold a service just after
# its removal (windows_scm_service, windows_scm_cycle), and Wine's window manager on Xvfb to map
# the dialog after the test's deadline (windows_config_dialog). Any other failure, or a second
# failure of these, fails the stage; a retry that was needed is announced in the summary.
wine_timing=(windows_scm_service windows_scm_cycle windows_config_dialog)

rc=0
ctest --test-dir build-windows --output-on-failure -j "$jobs" --timeout 600 || rc=$?
[ "$rc" -eq 0 ] && exit 0
failed_log=build-windows/Testing/Temporary/LastTestsFailed.log
[ -f "$failed_log" ] || exit "$rc"
mapfile -t failed < <(cut -d: -f2- "$failed_log")
retry=()
for name in "${failed[@]}"; do
  case " ${wine_timing[*]} " in
    *" $name "*) retry+=("$name") ;;
    *) echo "windows stage: $name failed (no retry: it has no Wine timing cause)"; exit 1 ;;
  esac
done
banner="!!!!!!!! WINDOWS STAGE: RETRIED AFTER A FAILURE (Wine timing): ${retry[*]}"
echo "$banner"
pattern="^($(IFS='|'; echo "${retry[*]}"))\$"
rc=0
ctest --test-dir build-windows --output-on-failure --timeout 600 -R "$pattern" || rc=$?
if [ "$rc" -ne 0 ]; then
  echo "$banner: FAILED AGAIN"
  exit 1
fi
echo "$banner: passed the second time; the first run's output is above"
