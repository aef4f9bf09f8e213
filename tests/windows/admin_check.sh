#!/usr/bin/env bash
# SvcWSTavro.exe /CHECK and the captured SOAP texts under Wine, in a prefix of its own, on the
# fixtures of the full cycle (cycle_fixtures.sh: SQLite through ODBC, the recall peer over HTTPS
# at https://localhost trusted through CAFile, the settings in the registry's 32-bit view):
#   1. a good set-up: every check OK, exit status 0, nothing written (the database file, the
#      settings and the log folder unchanged, no request at the peer);
#   2. each broken set-up exits 1 naming what failed: a peer whose CA is not trusted, a
#      certificate for another host name, a dead port, a missing table, a log folder that is
#      not there, a password that does not open on this machine;
#   3. a cycle whose answer holds accented letters: the "xml de Retorno" line holds the
#      answer's UTF-8 bytes as they came, while the log's own lines are in the ANSI code page.
#   admin_check.sh EXE       (prints "N passed, N failed" last)
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
exe="$(realpath "$1")"
. "$root/tests/windows/wine_checks.sh"
start_own_wine_prefix
. "$root/tests/windows/cycle_fixtures.sh" svcw-admin

ready_cycle "$exe"
request 1:9BWZZZ377VT004251

# run_check: SvcWSTavro.exe /CHECK; its output (without CRs) in $work/check.out, the exit status
# in $status. line CHECK: the text after "CHECK: " on that check's line.
run_check() {
  "$wine" "$work/SvcWSTavro.exe" /CHECK </dev/null 2>"$work/check.err" 7>&- |
    tr -d '\r' >"$work/check.out"
  status="${PIPESTATUS[0]}"
}
line() {
  local l
  while IFS= read -r l; do
    [[ "$l" == "$1: "* ]] && { printf '%s\n' "${l#"$1: "}"; return; }
  done <"$work/check.out"
}
starts() { [[ "$(line "$1")" == "$2"* ]] || { echo "$1: $(line "$1")"; false; }; }
show() { echo "--- /CHECK printed (status $status):"; cat "$work/check.out" "$work/check.err"; } >&2
# shown COMMAND...: the command's status; what /CHECK printed, on standard error, when it failed.
shown() { "$@" || { show; false; }; }
settings_export() {  # reg export writes UTF-16LE
  "$wine" reg export "$key" 'C:\settings.reg' /y >/dev/null 2>&1 </dev/null
  iconv -f UTF-16LE -t UTF-8 "$WINEPREFIX/drive_c/settings.reg"
}

# ---- 1. a good set-up
before_db="$(sha256sum <"$db")"
before_settings="$(settings_export)"
run_check
check "a good set-up passes with exit status 0" shown test "$status" -eq 0
check "settings, database, tables and the pending request" shown eval \
  '[ "$(line settings)" = OK ] && [ "$(line "database connection")" = "OK - DevartInterBase" ] &&
   [ "$(line "table INT_CHAMADA_RECALL")" = "OK - columns NUMERO_DN, CHAVE_ACESSO, NUM_OPCAO, CHASSI, STATUS_CONSISTENCIA" ] &&
   [ "$(line "table INT_RECALL_VEICULO")" = "OK - columns CHASSI, CAMPANHA, DESCR_CAMPANHA, STATUS" ] &&
   [ "$(line "pending requests")" = "OK - 1" ]'
check "the endpoint: name, connection, handshake and certificate" shown eval \
  'starts "resolve localhost" "OK - " && [ "$(line "connect localhost:$port")" = "OK - 127.0.0.1:$port" ] &&
   [ "$(line "TLS handshake")" = OK ] && starts certificate "OK - subject " &&
   [[ "$(line certificate)" == *" (in 824 days)" ]]'
check "the settings are shown from the 32-bit view, the password never" shown eval \
  'grep -qxF "settings from HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\ZRM\\WSTavro:" "$work/check.out" &&
   grep -qxF "  DirLog           = $work_win\\" "$work/check.out"'
check "nothing is written: database, settings, log folder; no request at the peer" eval \
  '[ "$(sha256sum <"$db")" = "$before_db" ] && [ "$(settings_export)" = "$before_settings" ] &&
   [ ! -e "$log" ] && [ "$(received)" -eq 0 ]'

# ---- 2. broken set-ups, one at a time
stop_peer
start_peer untrusted "$port"
run_check
check "a peer whose CA is not trusted: the certificate is named" shown eval \
  '[ "$status" -eq 1 ] && [ "$(line "TLS handshake")" = OK ] &&
   starts certificate "FAILED - schannel: CertGetCertificateChain trust error CERT_TRUST_" &&
   [[ "$(line certificate)" == *"(subject \"CN=untrusted\", issuer \"CN=Untrusted Test CA\", expires "* ]]'
stop_peer
start_peer wronghost "$port"
run_check
check "a certificate for another host name: the certificate is named" shown eval \
  '[ "$status" -eq 1 ] && [ "$(line "TLS handshake")" = OK ] && starts certificate "FAILED - " &&
   [[ "$(line certificate)" == *localhost* ]]'
stop_peer
run_check
check "a dead port: the connection is named" shown eval \
  '[ "$status" -eq 1 ] && starts "connect localhost:$port" "FAILED - Failed to connect to localhost port $port" &&
   [ "$(line "TLS handshake")" = "SKIPPED - not connected" ]'
start_peer good "$port"

cp "$db" "$work/broken.db"
python3 -c 'import sqlite3, sys; sqlite3.connect(sys.argv[1]).execute("drop table INT_RECALL_VEICULO")' \
  "$work/broken.db"
reg_add Database ":$work/broken.db"
run_check
check "a missing table is named, the other table still checked" shown eval \
  '[ "$status" -eq 1 ] && starts "table INT_RECALL_VEICULO" "FAILED - " &&
   [[ "$(line "table INT_RECALL_VEICULO")" == *"no such table"* ]] &&
   starts "table INT_CHAMADA_RECALL" "OK"'
reg_add Database ":$db"

reg_add DirLog 'C:\no-such-folder\'
run_check
check "a log folder that is not there fails the settings check" shown eval \
  '[ "$status" -eq 1 ] &&
   [ "$(line settings)" = "FAILED - DirLog C:\\no-such-folder\\: no such folder (the service does not create it)" ] &&
   [ "$(line "database connection")" = "OK - DevartInterBase" ]'
reg_add DirLog "$work_win"

"$wine" reg add "$key" /v Senha /t REG_BINARY /d 01000000d08c9ddf0115d1118c7a00c0 /f >/dev/null 2>&1
run_check
check "a password that does not open on this machine fails the settings check" shown eval \
  '[ "$status" -eq 1 ] && starts settings "FAILED - Senha does not open on this machine"'
"$wine" reg delete "$key" /v Senha /f >/dev/null 2>&1
run_check
check "the set-up repaired passes again" shown test "$status" -eq 0

# ---- 3. the captured answer in the log: the wire's UTF-8 bytes
chassis='9BWZZZ377VTÇÃO01'
request 2:"$chassis"
"$wine" "$work/SvcWSTavro.exe" /CONSOLE >"$work/out" 2>"$work/err" 7>&- </dev/null &
exe_pid=$!
check "the request with accented letters gets its campaigns" eventually 60 flagged S "$chassis"
kill -INT "$exe_pid"
wait "$exe_pid"
exe_pid=""
utf8_chassis="$chassis"
ansi_chassis="$(iconv -f UTF-8 -t CP1252 <<<"$chassis")"
check "the answer's line holds the UTF-8 bytes of the wire" \
  grep -aqF "xml de Retorno: <?xml version=\"1.0\" encoding=\"utf-8\"?>" "$log"
check "... its chassis as UTF-8, not as the ANSI code page" eval \
  'LC_ALL=C grep -a "xml de Retorno: " "$log" | LC_ALL=C grep -aqF "<frase>Campanha 0 do chassi $utf8_chassis</frase>" &&
   ! LC_ALL=C grep -a "xml de Retorno: " "$log" | LC_ALL=C grep -aqF "$ansi_chassis"'
check "the log's own lines are in the ANSI code page (1252)" eval \
  'LC_ALL=C grep -aqF "Frase [Campanha 0 do chassi $ansi_chassis]" "$log" &&
   ! LC_ALL=C grep -a -v "xml de Retorno: " "$log" | LC_ALL=C grep -aqF "$utf8_chassis"'

[ "$failed" -eq 0 ]
