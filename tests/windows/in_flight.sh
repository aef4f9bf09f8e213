#!/usr/bin/env bash
# Several look-ups in flight under Wine: SvcWSTavro.exe /CONSOLE with MaxInFlight 4 against the
# HTTPS recall peer (which thinks half a second before each answer) and SQLite through ODBC
# (the fixtures are cycle_fixtures.sh). Twelve requests: each is flagged with the peer's two
# campaigns, the calls overlap on more than one connection and at most four, and each request's
# lines stand together in the activity log as one whole block.
#   in_flight.sh EXE WINE-RUN PREFIX       (prints "N passed, N failed" last)
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
exe="$(realpath "$1")"
. "$root/tests/windows/wine_checks.sh"
use_build_wine_prefix "$2" "$(realpath -m "$3")"
. "$root/tests/windows/cycle_fixtures.sh" svcw-in-flight

show_failure() {
  echo "--- standard error of the exe"
  cat "$work/err" 2>/dev/null
  echo "--- activity log"
  log_text | tail -n 60
}

peer_think=0.5
ready_cycle "$exe"
reg_add MaxInFlight 4
chassis=()
for i in $(seq 10 21); do chassis+=("9BWZZZ377VT0042$i"); done
pairs=()
for i in "${!chassis[@]}"; do pairs+=("$((i + 1)):${chassis[$i]}"); done
request "${pairs[@]}"

"$wine" "$work/SvcWSTavro.exe" /CONSOLE >"$work/out" 2>"$work/err" 7>&- &
exe_pid=$!
check "the twelve requests are flagged S" eventually 120 flagged S "${chassis[@]}"
check "each chassis has the peer's two campaigns" eval \
  '[ "$(for c in "${chassis[@]}"; do campaigns "$c"; done | sort -u)" = "C0000,C0001" ]'
check "each chassis was asked once" test "$(received)" -eq 12
check "the calls overlapped on more than one connection and at most four" \
  eval '[ "$(connections)" -ge 2 ] && [ "$(connections)" -le 4 ]'
check "each request's lines are one whole block" python3 - "$log" <<'PY'
import sys
lines = [l.split(": ", 1)[-1] for l in open(sys.argv[1], encoding="cp1252").read().splitlines()]
steps = ["xml de Retorno: ", "Consultou WebService", "preparabndo Atualização",
         "Limpou dados anteriores", "Obteve Retorno", "Preparando para atualizar. Campanha [C0000]",
         "Preparando para atualizar. Campanha [C0001]"]
blocks = 0
for i, line in enumerate(lines):
    if line.startswith("Preparando Consulta para o chassi "):
        chassis = line.rsplit(" ", 1)[1]
        for k, step in enumerate(steps, 1):
            if not lines[i + k].startswith(step) or (k == 1 and chassis not in lines[i + k]):
                sys.exit("block of %s broken at %r" % (chassis, lines[i + k][:80]))
        blocks += 1
sys.exit(0 if blocks == 12 else "%d blocks" % blocks)
PY

kill -INT "$exe_pid"
rc=0
wait "$exe_pid" || rc=$?
exe_pid=""
check "Ctrl-C stops it with exit status 0" test "$rc" -eq 0

[ "$failed" -eq 0 ]
