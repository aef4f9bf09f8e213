# Sourced by the Windows tests that run whole recall cycles of SvcWSTavro.exe under Wine: the
# database (SQLite through ODBC: Debian's SQLite ODBC driver behind Wine's odbc32, chosen in a
# drivers.conf beside the exe), the local recall peer (tests/peer) over HTTPS with the test
# certificates, the settings in the registry and the activity log. Schannel under Wine matches
# host names only against DNS names, so the endpoint is https://localhost.
# Set root (the repository), source wine_checks.sh and enter a Wine prefix (use_build_wine_prefix
# or start_own_wine_prefix) first; then
#   . cycle_fixtures.sh FOLDER
# gives the test its folder C:\FOLDER on the prefix's drive ($work; $work_win as Windows names
# it) and its end (the exit trap, at the bottom).

work="$WINEPREFIX/drive_c/$1"
work_win="C:\\$1"
key='HKLM\Software\WOW6432Node\ZRM\WSTavro'
db="$work/recall.db"
peer_pid=""

# cycle_setup EXE: the folder afresh with the database (the demo's tables, SQLite needs no
# commit, no request yet), drivers.conf, the test certificates and a copy of EXE.
cycle_setup() {
  rm -rf "$work"
  mkdir -p "$work/certs"
  python3 -c 'import sqlite3, sys
sqlite3.connect(sys.argv[1]).executescript(sys.stdin.read())' "$db" \
    < <(grep -vi '^commit;' "$root/scripts/demo/demo-tables.sql") || return 1
  sql "delete from INT_CHAMADA_RECALL" || return 1
  # The Firebird profile's entry points at the SQLite ODBC driver; the part of "Database" after
  # its first colon is the file, which the host's driver opens.
  printf '[DevartInterBase]\nbackend = odbc\nconnect = Driver=SQLite3;Database=${DataBase}\n' \
    >"$work/drivers.conf"
  cp "$1" "$work/SvcWSTavro.exe"
  # RSA keys: Wine's certificate chain check rejects an ECDSA signature whose r is shorter than
  # the curve (s is encoded alike; about one certificate in 128), which Windows accepts.
  bash "$root/tests/peer/make_certificates.sh" "$work/certs" rsa
}

# ready_cycle EXE: cycle_setup, the good peer with its CA file where CAFile points, the settings:
# what a cycle needs to answer requests. A test that cannot set up ends here.
ready_cycle() {
  cycle_setup "$1" || exit 1
  start_peer good
  cp "$work/certs/ca.pem" "$work/ca.pem"
  cycle_settings
}
# run_copy ARGUMENT...: the copy of the exe in the test's folder, run to its end, its output
# dropped (not holding the peer's commands open)
run_copy() { "$wine" "$work_win\\SvcWSTavro.exe" "$@" </dev/null >/dev/null 2>&1 7>&-; }

# ---- the database
sql() { # sql STATEMENT: runs it, prints the rows with | between values and NULL for null
  python3 -c 'import sqlite3, sys
c = sqlite3.connect(sys.argv[1], timeout=30, isolation_level=None)
for row in c.execute(sys.argv[2]):
    print("|".join("NULL" if v is None else str(v) for v in row))' "$db" "$1"
}
request() { # request ID:CHASSI...: new pending requests, in one statement
  local values=() pair
  for pair in "$@"; do values+=("(${pair%%:*}, '1234', 'CHAVE-TESTE', 7, '${pair#*:}', null)"); done
  sql "insert into INT_CHAMADA_RECALL values $(IFS=,; echo "${values[*]}")"
}
# The request's flag as an SQL literal ('S', '' for the empty text), NULL while it is pending.
status() { sql "select quote(STATUS_CONSISTENCIA) from INT_CHAMADA_RECALL where CHASSI = '$1'"; }
pending() { # pending CHASSI...: every request of these chassis is still pending
  local chassis
  for chassis in "$@"; do [ "$(status "$chassis")" = "NULL" ] || return 1; done
}
flagged() { # flagged FLAG CHASSI...: every request of these chassis has the flag
  local flag="$1" chassis
  shift
  for chassis in "$@"; do [ "$(status "$chassis")" = "'$flag'" ] || return 1; done
}
campaigns() { sql "select CAMPANHA from INT_RECALL_VEICULO where CHASSI = '$1' order by CAMPANHA" | paste -sd,; }

# ---- the peer: two campaigns and the flag S for every chassis (after peer_think seconds, when
# the test sets it)
# Each peer records into a folder of its own ($peer_dir, $work/peer-IDENTITY), numbering from 1:
# a request that reached a second peer must not hide in the first one's count.
start_peer() { # start_peer IDENTITY [PORT]: sets port, endpoint and peer_dir
  peer_dir="$work/peer-$1"
  mkdir -p "$peer_dir"
  rm -f "$work/peer.in" "$work/peer.out"
  mkfifo "$work/peer.in"
  python3 "$root/tests/peer/recall_peer.py" --port "${2:-0}" --cert "$work/certs/$1.pem" \
    --key "$work/certs/$1.key" --auto 2 --flag S --record-dir "$peer_dir" \
    ${peer_think:+--think "$peer_think"} \
    <"$work/peer.in" >"$work/peer.out" 2>>"$work/peer.err" &
  peer_pid=$!
  exec 7>"$work/peer.in" # the peer ends when this closes
  eventually 10 grep -q '^PORT ' "$work/peer.out" || { cat "$work/peer.err"; exit 1; }
  port="$(sed -n 's/^PORT //p' "$work/peer.out" | head -n 1)"
  endpoint="https://localhost:$port/services/RecallISSService_SearchWarrantyRecallV2Proxy"
}
push_fault() { # push_fault TEXT: the peer's next answer is a SOAP fault (status 500) with TEXT
  local body acks
  body="$(python3 -c 'import sys
print(("<?xml version=\"1.0\" encoding=\"utf-8\"?><soapenv:Envelope xmlns:soapenv="
       "\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body><soapenv:Fault>"
       "<faultcode>soapenv:Server</faultcode><faultstring>" + sys.argv[1] +
       "</faultstring></soapenv:Fault></soapenv:Body></soapenv:Envelope>").encode().hex())' "$1")"
  acks="$(grep -c '^OK' "$work/peer.out")"
  echo "{\"cmd\": \"push\", \"status\": 500, \"reason\": \"Internal Server Error\", \"body_hex\": \"$body\"}" >&7
  eventually 10 eval '[ "$(grep -c "^OK" "$work/peer.out")" -gt "$acks" ]'
}
stop_peer() {
  echo '{"cmd": "quit"}' >&7
  exec 7>&-
  wait "$peer_pid" 2>/dev/null
  peer_pid=""
}
received() { find "${1:-$peer_dir}" -name '*.req' | wc -l; }       # [FOLDER]: the peer's
connections() { find "${1:-$peer_dir}" -name '*.conn' | wc -l; }  # by default

# ---- the settings in the registry (32-bit view): the database, the log in the test's folder,
# the peer's endpoint and the CA file $work_win\ca.pem (which the test puts there)
reg_add() { "$wine" reg add "$key" /v "$1" /d "$2" /f >/dev/null 2>&1; }
cycle_settings() {
  reg_add Banco FIREBIRD
  reg_add Database ":$db"
  reg_add DirLog "$work_win"
  reg_add LogAtivo TRUE
  reg_add EndWeb "$endpoint"
  reg_add CAFile "$work_win\\ca.pem"
}

# ---- the activity log
log="$work/LogSrvWSTavro.txt"
log_text() { tr -d '\r' 2>/dev/null <"$log"; }
log_utf8() { iconv -f CP1252 -t UTF-8 <"$log" 2>/dev/null | tr -d '\r'; } # the ANSI code page
# (grep -q at the end of a pipe would end the pipe's writer early, which pipefail takes for a
# failure: matches are looked for in whole texts)
logged() {
  local text
  text="$(log_text)"
  grep -aqF -- "$1" <<<"$text"
}
logged_like() { # logged_like EXTENDED-REGEX
  local text
  text="$(log_text)"
  grep -aqE -- "$1" <<<"$text"
}

# ---- the test's end, on exit (INT, TERM and HUP leave through exit): the exe ($exe_pid) and
# the peer still running are ended; when a check failed or the test ended before its checks,
# the test's show_failure (if it has one) prints what explains it; then the prefix is left (the
# settings key removed from the shared one, a prefix of the test's own removed) and the closing
# line printed.
exe_pid=""
end_cycle_test() {
  local rc=$?
  [ "$rc" -ne 0 ] && [ "$failed" -eq 0 ] && failed=1 # ended before its checks
  [ -n "$exe_pid" ] && kill "$exe_pid" 2>/dev/null
  [ -n "$peer_pid" ] && kill "$peer_pid" 2>/dev/null
  wait 2>/dev/null
  [ "$failed" -ne 0 ] && declare -F show_failure >/dev/null && show_failure
  if [ -n "$own_prefix" ]; then
    stop_own_wine_prefix
  else
    "$wine" reg delete "$key" /f >/dev/null 2>&1
  fi
  echo "$passed passed, $failed failed"
}
trap end_cycle_test EXIT
trap 'exit 1' INT TERM HUP
