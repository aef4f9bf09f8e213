#!/usr/bin/env bash
# Whole recall cycles of SvcWSTavro.exe as a service under Wine's service control manager, in a
# Wine prefix of its own, on the fixtures of full_cycle.sh (cycle_fixtures.sh: SQLite through
# ODBC, the local recall peer over HTTPS trusted through CAFile): installed with /INSTALL
# /SILENT (no display, so the settings read are saved unchanged), started with `sc start`,
# answering requests written before and while it runs, stopped with `sc stop` after the cycle
# in hand (the stop records last in its log), uninstalled.
#   scm_cycle.sh EXE      (prints "N passed, N failed" last)
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
exe="$(realpath "$1")"
. "$root/tests/windows/wine_checks.sh"
start_own_wine_prefix
. "$root/tests/windows/cycle_fixtures.sh" svcw-scm-cycle

show_failure() {
  echo "--- activity log"
  log_utf8 | tail -n 40
}

ready_cycle "$exe"

# Install: registered with the image path of the copy, the settings kept.
check "installed" run_copy /INSTALL /SILENT
check "registered with the copy's path" contains "$(reg_key)" \
  "\"ImagePath\"=\"\\\"C:\\\\svcw-scm-cycle\\\\SvcWSTavro.exe\\\"\""
settings="$("$wine" reg query "$key" 2>/dev/null | tr -d '\r')"
check "the install kept the database setting" contains "$settings" "Database    REG_SZ    :$db"

# Requests written before the start, then the start: both answered over one connection.
request 1:9BWZZZ377VT004251 2:9BWZZZ377VT004252
"$wine" sc start SrvTavro >/dev/null 2>&1 7>&-
check "running after sc start" wait_state 4
check "the requests written before the start are flagged S" \
  eventually 60 flagged S 9BWZZZ377VT004251 9BWZZZ377VT004252
check "each chassis has the peer's two campaigns" eval \
  '[ "$(campaigns 9BWZZZ377VT004251)|$(campaigns 9BWZZZ377VT004252)" = "C0000,C0001|C0000,C0001" ]'
check "both calls over one kept-alive connection" \
  eval '[ "$(received)" -eq 2 ] && [ "$(connections)" -eq 1 ]'

# A request written while it runs: answered by a later cycle.
request 3:9BWZZZ377VT004253
check "a request written while it runs is flagged S" eventually 30 flagged S 9BWZZZ377VT004253
check "its campaigns written" test "$(campaigns 9BWZZZ377VT004253)" = "C0000,C0001"
check "the log has the start and the steps of the requests" eval \
  'contains "$(log_utf8)" "Serviço iniciado." &&
   logged "Preparando Consulta para o chassi 9BWZZZ377VT004253" &&
   logged "Campanha [C0001]. Frase [Campanha 1 do chassi 9BWZZZ377VT004252]"'

# The stop: after the cycle in hand, the two stop records last; nothing pending is touched
# afterwards.
"$wine" sc stop SrvTavro >/dev/null 2>&1 7>&-
check "stopped after sc stop" wait_state 1
mapfile -t last < <(log_utf8 | tail -n 2)
check "the stop records close the log" \
  eval '[[ "${last[0]}" == *": Requisição de Parada." && "${last[1]}" == *": Serviço Parado." ]]'
request 4:9BWZZZ377VT004254
sleep 4
check "no cycle after the stop" test "$(status 9BWZZZ377VT004254)" = NULL

# Uninstall.
check "uninstalled" run_copy /UNINSTALL /SILENT
check "registration gone" wait_key_gone

[ "$failed" -eq 0 ]
