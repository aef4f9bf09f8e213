#!/usr/bin/env bash
# The watchdog of SvcWSTavro.exe under Wine's service control manager: a request whose web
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

ready_cycle "$exe"
# The exchange may take far longer than the watchdog's bound.
reg_add StallTimeoutMs 120000
reg_add TotalTimeoutMs 180000

check "installed" run_copy /INSTALL /SILENT
"$wine" reg add 'HKLM\System\CurrentControlSet\Services\SrvTavro' /v WatchdogSec /t REG_DWORD \
  /d 3 /f >/dev/null 2>&1
check "the watchdog's bound set in the service's key" contains "$(reg_key)" '"WatchdogSec"=dword:00000003'

# The peer holds the first request's connection for a minute without a byte.
echo '{"cmd": "push", "status": 200, "stall": 60, "body_hex": ""}' >&7
request 1:9BWZZZ377VT004261
"$wine" sc start SrvTavro >/dev/null 2>&1 7>&-
check "running after sc start" wait_state 4
check "the request reached the peer" eventually 30 eval '[ "$(received)" -ge 1 ]'
check "the watchdog ended the stuck service" wait_state 1
query="$("$wine" sc query SrvTavro 2>/dev/null | tr -d '\r')"
check "stopped with the exit code of a failure of its own" eval \
  'grep -Eq "WIN32_EXIT_CODE +: 1066" <<<"$query" && grep -Eq "SERVICE_EXIT_CODE +: 3" <<<"$query"'
check "the request in hand is still pending" test "$(status 9BWZZZ377VT004261)" = NULL
check "the log has the request prepared and no stop records" eval \
  'logged "Preparando Consulta para o chassi 9BWZZZ377VT004261" && ! logged "Parado."'

# Started again (as the recovery actions would): the pending request is taken again, and
# stuck again; a stop asked for meanwhile waits for it, and the watchdog ends that as a stop.
echo '{"cmd": "push", "status": 200, "stall": 60, "body_hex": ""}' >&7
"$wine" sc start SrvTavro >/dev/null 2>&1 7>&-
check "running again" wait_state 4
check "the pending request is taken again" eventually 30 eval '[ "$(received)" -ge 2 ]'
"$wine" sc stop SrvTavro >/dev/null 2>&1 7>&-
check "the watchdog ends the stop that waits for the stuck cycle" wait_state 1
query="$("$wine" sc query SrvTavro 2>/dev/null | tr -d '\r')"
check "as a stop: exit code 0" eval 'grep -Eq "WIN32_EXIT_CODE +: 0" <<<"$query"'
check "the request still pending" test "$(status 9BWZZZ377VT004261)" = NULL

check "uninstalled" run_copy /UNINSTALL /SILENT
check "registration gone" wait_key_gone

[ "$failed" -eq 0 ]
