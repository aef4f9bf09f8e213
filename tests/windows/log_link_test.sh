#!/usr/bin/env bash
# SvcWSTavro.exe /CONSOLE under Wine with a hard link planted under the activity log's name, as
# a user who may write the log folder would plant one to a file of the system's: nothing is
# written through it, the refusal reaches the event log (standard error in the foreground) once
# with its reason, and the cycles go on answering requests. Removing the link lets the log
# start a file of its own. (A host hard link in a Wine drive reports its link count.)
#   log_link_test.sh EXE WINE-RUN PREFIX       (prints "N passed, N failed" last)
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
exe="$(realpath "$1")"
. "$root/tests/windows/wine_checks.sh"
use_build_wine_prefix "$2" "$(realpath -m "$3")"
. "$root/tests/windows/cycle_fixtures.sh" svcw-log-link

show_failure() {
  echo "--- standard error of the exe"
  cat "$work/err" 2>/dev/null
}

ready_cycle "$exe"
printf 'system data\n' >"$work/victim.dat"
ln "$work/victim.dat" "$log"

request 1:9BWZZZ377VT004271
"$wine" "$work/SvcWSTavro.exe" /CONSOLE >"$work/out" 2>"$work/err" 7>&- &
exe_pid=$!
check "the cycles go on: the request is answered" eventually 120 flagged S 9BWZZZ377VT004271
request 2:9BWZZZ377VT004272
check "and the next one" eventually 30 flagged S 9BWZZZ377VT004272
check "nothing written through the link" test "$(cat "$work/victim.dat")" = "system data"
refusals="$(grep -c 'Log file refused: .*LogSrvWSTavro.txt: it has 2 hard links' "$work/err")"
check "the refusal reported once, with its reason" test "$refusals" -eq 1

rm "$log"
request 3:9BWZZZ377VT004273
check "the link gone, the log starts a file of its own" eventually 30 \
  logged "Preparando Consulta para o chassi 9BWZZZ377VT004273"
check "the victim still untouched" test "$(cat "$work/victim.dat")" = "system data"

kill -INT "$exe_pid"
wait "$exe_pid" 2>/dev/null
exe_pid=""
[ "$failed" -eq 0 ]
