#!/usr/bin/env bash
# Whole recall cycles of SvcWSTavro.exe /CONSOLE under Wine: requests in an SQLite database
# reached through ODBC (Debian's SQLite ODBC driver behind Wine's odbc32, chosen in a
# drivers.conf beside the exe), the local recall peer (tests/peer) over HTTPS trusted through
# CAFile (the fixtures are cycle_fixtures.sh). In one run of the exe:
#   1. the CA file does not exist yet: the call fails (CAFile unusable) and the request stays
#      pending, waiting for its retry;
#   2. the CA file is there: a request whose call the peer answers with a fault comes first,
#      three good ones behind it; the failed one keeps its campaigns and stays pending, the next
#      cycle passes over both failed requests and serves the three over one kept-alive
#      connection, and the failed ones get their campaigns once their retry is due (30 s);
#   3. the peer comes back with a certificate of a CA nobody trusts: the call fails in the TLS
#      handshake, and the chassis keeps its campaigns and its request stays pending;
# then Ctrl-C stops it with its stop records. Schannel under Wine matches host names only against
# DNS names, so the endpoint is https://localhost.
#   full_cycle.sh EXE WINE-RUN PREFIX       (prints "N passed, N failed" last)
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
exe="$(realpath "$1")"
. "$root/tests/windows/wine_checks.sh"
use_build_wine_prefix "$2" "$(realpath -m "$3")"
. "$root/tests/windows/cycle_fixtures.sh" svcw-full-cycle

logged_utf8_like() { grep -aqE -- "$1" <<<"$(log_utf8)"; } # the log is in the ANSI code page
show_failure() {
  echo "--- standard error of the exe"
  cat "$work/err" 2>/dev/null
  echo "--- activity log"
  log_text | tail -n 40
}

cycle_setup "$exe" || exit 1
start_peer good
# The CA file is not there yet.
cycle_settings

# (not holding the peer's commands open)
"$wine" "$work/SvcWSTavro.exe" /CONSOLE >"$work/out" 2>"$work/err" 7>&- &
exe_pid=$!
started() { logged "Nenhuma Consulta pendente encontrada" || ! kill -0 "$exe_pid" 2>/dev/null; }
eventually 120 started && logged "Nenhuma Consulta pendente encontrada" || {
  check "the service runs its first cycle" false
  exit 1
}

# ---- 1. CAFile missing
request 1:9BWZZZ377VT004250
check "the failure is logged with the CA file, the endpoint and the operation" \
  eventually 30 logged "reading the CA file: C:\\svcw-full-cycle\\ca.pem: missing, unreadable or empty - URL:$endpoint - SOAPAction:obterRecalls"
check "a missing CA file fails the call: the request stays pending" pending 9BWZZZ377VT004250
check "nothing reached the peer" test "$(connections)" -eq 0

# ---- 2. the CA file in place: a fault first, three good requests behind it
cp "$work/certs/ca.pem" "$work/ca.pem"
push_fault "chassi rejeitado"
sql "insert into INT_RECALL_VEICULO (CHASSI, CAMPANHA) values ('9BWZZZ377VT004255', 'OLD')"
request 6:9BWZZZ377VT004255 2:9BWZZZ377VT004251 3:9BWZZZ377VT004252 4:9BWZZZ377VT004253
check "the three requests behind the fault are flagged S" \
  eventually 60 flagged S 9BWZZZ377VT004251 9BWZZZ377VT004252 9BWZZZ377VT004253
check "the fault is logged and changed nothing: pending, the earlier campaigns kept" eval \
  'logged "chassi rejeitado" && pending 9BWZZZ377VT004255 9BWZZZ377VT004250 &&
   [ "$(campaigns 9BWZZZ377VT004255)" = OLD ]'
check "each chassis has the peer's two campaigns" eval \
  '[ "$(campaigns 9BWZZZ377VT004251)|$(campaigns 9BWZZZ377VT004253)" = "C0000,C0001|C0000,C0001" ]'
# (the 6 s pause after the fault outlasts the idle time of its connection)
check "the three calls behind the fault went over one kept-alive connection" \
  eval '[ "$(received)" -eq 4 ] && [ "$(connections)" -eq 2 ]'
check "the log names the requests passed over and until when" \
  logged_utf8_like "Consultas adiadas após falha: 9BWZZZ377VT004250 \(até [^)]+\), 9BWZZZ377VT004255 \(até [^)]+\)\$"
check "once their retry is due the failed requests get their campaigns" \
  eventually 90 flagged S 9BWZZZ377VT004250 9BWZZZ377VT004255
check "the retry replaced the earlier campaigns" test "$(campaigns 9BWZZZ377VT004255)" = "C0000,C0001"
check "the log has the steps of each request" eval \
  'logged "Preparando Consulta para o chassi 9BWZZZ377VT004252" && logged "Consultou WebService" &&
   logged "Obteve Retorno" && logged "Campanha [C0001]. Frase [Campanha 1 do chassi 9BWZZZ377VT004252]"'

# ---- 3. a peer whose CA is not trusted
stop_peer
trusted_dir="$peer_dir"
start_peer untrusted "$port"
sql "insert into INT_RECALL_VEICULO (CHASSI, CAMPANHA) values ('9BWZZZ377VT004254', 'OLD')"
request 5:9BWZZZ377VT004254
check "the TLS failure is logged with the endpoint and the operation" \
  eventually 30 logged_like "^.*: schannel: CertGetCertificateChain trust error [A-Z_]+ - URL:$endpoint - SOAPAction:obterRecalls\$"
check "an untrusted peer fails the call: the request stays pending, its campaigns kept" eval \
  'pending 9BWZZZ377VT004254 && [ "$(campaigns 9BWZZZ377VT004254)" = OLD ]'
check "no request reached the untrusted peer" test "$(received)" -eq 0
check "nor the trusted one after it was gone" test "$(received "$trusted_dir")" -eq 6

# ---- the stop
kill -INT "$exe_pid"
rc=0
wait "$exe_pid" || rc=$?
exe_pid=""
check "Ctrl-C stops it with exit status 0" test "$rc" -eq 0
mapfile -t last < <(log_text | tail -n 2)
check "the stop records close the log" \
  eval '[[ "${last[0]}" == *"de Parada." && "${last[1]}" == *"Parado." ]]'

[ "$failed" -eq 0 ]
