#!/usr/bin/env bash
# The watchdog of SvcWSTavro.exe under Wine's service control manager. First a cycle that keeps
# moving: six requests whose answers take a second each, twice the watchdog's bound of 3 s in
# all, then idle time longer than the bound: the service stays running, every request is
# answered, and a stop ends it with exit code 0. Then a request whose web
# service holds the connection without answering, with the transport's time-outs above the
# watchdog's bound (WatchdogSec=3 in the service's key), ends the process; the service manager
# sees the service stopped with the exit code of a failure of its own (1066, service-specific
# 3), and the request in hand is still pending. Started again, the service takes that request
# again; a stop that waits for it stuck again ends, through the watchdog, as a stop (exit code 0). Wine's service
# manager restarts nothing, so the restart itself is real-Windows-only.
#   scm_watchdog_test.sh EXE      (prints "N passed, N failed" last)
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
exe="$(realpath "$1")"
. "$root/tests/windows/wine_checks.sh"
start_own_wine_prefix
. "$root/tests/windows/cycle_fixtures.sh" svcw-scm-watchdog

show_failure() {
  echo "--- activity log"
  log_text | tail -n 20
  echo "--- sc query"
  "$wine" sc query SrvTavro 2>/dev/null | tr -d '\r'
}

# Every answer of the auto mode comes after a second.
peer_think=1
ready_cycle "$exe"
# The exchange may take far longer than the watchdog's bound.
reg_add StallTimeoutMs 120000
reg_add TotalTimeoutMs 180000

check "installed" run_copy /INSTALL /SILENT
"$wine" reg add 'HKLM\System\CurrentControlSet\Services\SrvTavro' /v WatchdogSec /t REG_DWORD \
  /d 3 /f >/dev/null 2>&1
check "the watchdog's bound set in the service's key" contains "$(reg_key)" '"WatchdogSec"=dword:00000003'

# A cycle of slow answers longer than the bound, then idle time: the watchdog is fed throughout.
moving=(9BWZZZ377VT004271 9BWZZZ377VT004272 9BWZZZ377VT004273 9BWZZZ377VT004274
        9BWZZZ377VT004275 9BWZZZ377VT004276)
request 11:${moving[0]} 12:${moving[1]} 13:${moving[2]} 14:${moving[3]} 15:${moving[4]} \
  16:${moving[5]}
"$wine" sc start SrvTavro >/dev/null 2>&1 7>&-
check "running after sc start" wait_state 4
check "every request of the long cycle answered" eventually 90 flagged S "${moving[@]}"
sleep 8  # idle, more than twice the bound
check "still running after the long cycle and the idle time" test "$(state)" = 4
check "each request asked once" test "$(received)" -eq 6
"$wine" sc stop SrvTavro >/dev/null 2>&1 7>&-
check "stopped" wait_state 1
query="$("$wine" sc query SrvTavro 2>/dev/null | tr -d '\r')"
check "with exit code 0, not a failure's" eval 'grep -Eq "WIN32_EXIT_CODE +: 0" <<<"$query"'
check "the stop records in the log" logged "Parado."

# The peer holds the first request's connection for a minute without a byte.
echo '{"cmd": "push", "status": 200, "stall": 60, "body_hex": ""}' >&7
request 1:9BWZZZ377VT004261
"$wine" sc start SrvTavro >/dev/null 2>&1 7>&-
check "running after sc start, stuck" wait_state 4
check "the request reached the peer" eventually 30 eval '[ "$(received)" -ge 7 ]'
check "the watchdog ended the stuck service" wait_state 1
query="$("$wine" sc query SrvTavro 2>/dev/null | tr -d '\r')"
check "stopped with the exit code of a failure of its own" eval \
  'grep -Eq "WIN32_EXIT_CODE +: 1066" <<<"$query" && grep -Eq "SERVICE_EXIT_CODE +: 3" <<<"$query"'
check "the request in hand is still pending" test "$(status 9BWZZZ377VT004261)" = NULL
check "the log has the request prepared and no stop records after it" eval \
  'logged "Preparando Consulta para o chassi 9BWZZZ377VT004261" &&
   [ "$(log_text | sed -n "/9BWZZZ377VT004261/,\$p" | grep -c "Parado.")" -eq 0 ]'

# Started again (as the recovery actions would): the pending request is taken again, and
# stuck again; a stop asked for meanwhile waits for it, and the watchdog ends that as a stop.
echo '{"cmd": "push", "status": 200, "stall": 60, "body_hex": ""}' >&7
"$wine" sc start SrvTavro >/dev/null 2>&1 7>&-
check "running again" wait_state 4
check "the pending request is taken again" eventually 30 eval '[ "$(received)" -ge 8 ]'
"$wine" sc stop SrvTavro >/dev/null 2>&1 7>&-
check "the watchdog ends the stop that waits for the stuck cycle" wait_state 1
query="$("$wine" sc query SrvTavro 2>/dev/null | tr -d '\r')"
check "as a stop: exit code 0" eval 'grep -Eq "WIN32_EXIT_CODE +: 0" <<<"$query"'
check "the request still pending" test "$(status 9BWZZZ377VT004261)" = NULL

check "uninstalled" run_copy /UNINSTALL /SILENT
check "registration gone" wait_key_gone

[ "$failed" -eq 0 ]
