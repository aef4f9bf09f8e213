#!/usr/bin/env bash
# The service's health under Wine's service control manager, in a Wine prefix of its own, on the
# fixtures of full_cycle.sh (cycle_fixtures.sh): installed, started with a peer that answers
# every call with a fault for longer than AlertAfterSec (30 s), then answering again. The events
# are read from Wine's trace of ReportEventW (Wine keeps no event log): the Warning (id 100) once
# for the whole failing spell, the Information (id 101) once for its end, each with its text;
# the metrics file written in MetricsDir after each cycle.
#   scm_health_test.sh EXE      (prints "N passed, N failed" last)
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
exe="$(realpath "$1")"
. "$root/tests/windows/wine_checks.sh"
start_own_wine_prefix
. "$root/tests/windows/cycle_fixtures.sh" svcw-scm-health

# The services Wine starts inherit the trace settings and the standard error of the process that
# starts its service manager: the first one after the server is made persistent. So the server
# is started again, and its first process writes to the trace.
trace="${WINEPREFIX%/prefix}/trace"  # beside the prefix: the test's folder is made afresh below
"$server" -k >/dev/null 2>&1
"$server" -w
"$server" -p </dev/null >/dev/null 2>&1
WINEDEBUG=-all,fixme+advapi,warn+eventlog,trace+eventlog \
  "$wine" reg query 'HKLM\Software' </dev/null >/dev/null 2>"$trace"

show_failure() {
  echo "--- activity log"
  log_utf8 | tail -n 30
  echo "--- event trace"
  grep -a 'ReportEventW\|eventlog' "$trace" | tr -d '\r' | tail -n 20
}

ready_cycle "$exe"
reg_add AlertAfterSec 30
reg_add MetricsDir "$work_win\\metrics"
mkdir -p "$work/metrics"
check "installed" run_copy /INSTALL /SILENT

# ReportEventW's trace: "fixme:advapi:ReportEventW (handle,TYPE,category,ID,...)" then the text
# on a line of the level the type gives (warn: for a Warning, trace: for an Information).
events() { # events TYPE ID: how many events of that type and id were reported
  grep -ac "ReportEventW ([^,]*,$1,0x[0-9a-f]*,$2," "$trace"
}
event_text() { # event_text LEVEL: the texts reported at that trace level
  sed -n "s/.*$1:eventlog:ReportEventW L\"\\(.*\\)\"\$/\\1/p" "$trace" | tr -d '\r'
}
metric() { # metric SERIES: its value in the metrics file
  awk -v s="$1" '$1 == s { print $2 }' "$work/metrics/svcwstavro.prom" 2>/dev/null | tr -d '\r'
}

# The peer answers nothing from its script: every call gets a 503.
echo '{"cmd": "auto", "campaigns": -1}' >&7
request 1:9BWZZZ377VT004251 2:9BWZZZ377VT004252
"$wine" sc start SrvTavro >/dev/null 2>&1 7>&-
check "running after sc start" wait_state 4
check "the metrics file is written after the cycles" \
  eventually 30 eval '[ "$(metric svcwstavro_requests_pending)" = 2 ]'
check "a Warning event with id 100 once the calls have failed for 30 s" \
  eventually 90 eval '[ "$(events 0x0002 0x00000064)" = 1 ]'
check "the metrics say failing" eventually 15 eval '[ "$(metric svcwstavro_failing)" = 1 ]'
# Failing cycles go on: still one Warning.
sleep 20
check "still one Warning after many failing cycles" test "$(events 0x0002 0x00000064)" = 1
check "its text names the failure, the requests waiting and since when" eval \
  '[[ "$(event_text warn)" == "Every recall look-up has failed since "*"2 requests wait; last error: "* ]]'

echo '{"cmd": "auto", "campaigns": 2}' >&7
check "the requests are answered once their retries are due" \
  eventually 150 flagged S 9BWZZZ377VT004251 9BWZZZ377VT004252
check "an Information event with id 101 once" \
  eventually 20 eval '[ "$(events 0x0004 0x00000065)" = 1 ]'
check "its text says how long it lasted" eval \
  '[[ "$(event_text trace)" == "Recall look-ups healthy again after "*" of failing (since "*")" ]]'
check "no other event" eval \
  '[ "$(grep -ac "ReportEventW (" "$trace")" = 2 ]'
check "the metrics follow: healthy, nothing pending" \
  eventually 15 eval '[ "$(metric svcwstavro_failing)" = 0 ] && [ "$(metric svcwstavro_requests_pending)" = 0 ]'
check "no temporary file is left in the metrics folder" \
  test "$(ls -A "$work/metrics")" = svcwstavro.prom

grep -a 'ReportEventW' "$trace" | tr -d '\r' | sed 's/^[0-9a-f]*:/seen: /'
sed 's/^/seen: metrics file: /' "$work/metrics/svcwstavro.prom" | tr -d '\r'

"$wine" sc stop SrvTavro >/dev/null 2>&1 7>&-
check "stopped after sc stop" wait_state 1

# A metrics folder that is not there: one Warning with id 102 for the start, however many
# cycles follow, and the cycles go on.
reg_add MetricsDir "$work_win\\no-such-folder"
cycles_before="$(grep -ac "Iniciando Consulta" "$log")"
"$wine" sc start SrvTavro >/dev/null 2>&1 7>&-
check "running again" wait_state 4
check "cycles go on without the metrics folder" \
  eventually 40 eval '[ "$(grep -ac "Iniciando Consulta" "$log")" -ge "$((cycles_before + 4))" ]'
check "one Warning with id 102 for the start" test "$(events 0x0002 0x00000066)" = 1
check "its text names the folder and the system's reason" eval \
  '[[ "$(event_text warn | tail -n 1)" == "Metrics file not written (told once until the next start): CreateFileW: "*"no-such-folder"* ]]'
"$wine" sc stop SrvTavro >/dev/null 2>&1 7>&-
check "stopped again" wait_state 1
check "uninstalled" run_copy /UNINSTALL /SILENT

[ "$failed" -eq 0 ]
