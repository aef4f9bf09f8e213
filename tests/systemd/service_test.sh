#!/usr/bin/env bash
# The service as an administrator runs it, under a real systemd (tests/systemd/lib.sh): installed
# with `cmake --install`, registered with /INSTALL /SILENT, started against the Firebird server
# and the HTTPS test peer, paused and continued with signals, the database server stopped and
# started under it, its health turning failing while the web service fails every call and healthy
# again (the status line, the journal's priorities, the metrics file scraped by Debian's
# node_exporter), stopped, killed by its watchdog while a request hangs, restarted, removed with
# /UNINSTALL and taken down by a poweroff.
#
# Usage: service_test.sh BUILD_DIR   (as root; BUILD_DIR holds a built SvcWSTavro)
# Needs the Firebird server of scripts/services.d/firebird.sh (started here when it is not
# running; it is stopped and started again in the middle). Prints "N passed, N failed" last.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "${1:?usage: service_test.sh BUILD_DIR}" && pwd)"
. "$root/tests/systemd/lib.sh"
. "$root/scripts/services.d/firebird.sh" start || exit 1

. "$root/tests/support/checks.sh"
finish() {
  if [ "$failed" -ne 0 ] && [ -f "${activity_log:-}" ]; then
    echo "--- end of the activity log"
    tr -d '\r' <"$activity_log" | tail -n 30
  fi
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
}

peer_pid=""
exporter_pid=""
cleanup() {
  svcw_sd_cleanup
  [ -n "$peer_pid" ] && kill "$peer_pid" 2>/dev/null
  [ -n "$exporter_pid" ] && kill "$exporter_pid" 2>/dev/null
  wait 2>/dev/null
  # The Firebird server is shared: never leave it stopped.
  . "$root/scripts/services.d/firebird.sh" start >/dev/null
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

log_dir=/var/log/svcwstavro
# Debian's textfile folder of node_exporter, kept so that a node_exporter on this side reads it.
metrics_dir=/var/lib/prometheus/node-exporter
SVCW_SD_KEEP="$log_dir $metrics_dir" svcw_sd_boot 60 || { failed=1; finish; exit 1; }
work="$SVCW_SD_DIR"
activity_log="$work/keep$log_dir/LogSrvWSTavro.txt"
unit=SrvTavro

# ---- the database on the Firebird server, written to from this side as the dealer's
# application would
mkdir -m 0777 "$work/db"
db="$SVCWSTAVRO_TEST_FB_SERVER:$work/db/recall.fdb"
isql() { isql-fb -q -user "$SVCWSTAVRO_TEST_FB_USER" -password "$SVCWSTAVRO_TEST_FB_PASSWORD" "$db"; }
echo "create database '$db' user '$SVCWSTAVRO_TEST_FB_USER' password '$SVCWSTAVRO_TEST_FB_PASSWORD';" |
  isql-fb -q || exit 1
isql <"$root/scripts/demo/demo-tables.sql" || exit 1
sql_value() { # the last value that a one-value select prints
  echo "$1" | isql 2>/dev/null | awk 'NF { v = $1 } END { print v }'
}
pending() { sql_value "select count(*) from INT_CHAMADA_RECALL where STATUS_CONSISTENCIA is null;"; }
flagged() { # flagged CHASSI: the request is flagged S and has the peer's two campaigns
  [ "$(sql_value "select STATUS_CONSISTENCIA from INT_CHAMADA_RECALL where CHASSI = '$1';")" = S ] &&
    [ "$(sql_value "select count(*) from INT_RECALL_VEICULO where CHASSI = '$1';")" = 2 ]
}
request() { # request ID CHASSI: a new pending request
  echo "insert into INT_CHAMADA_RECALL values ($1, '1234', 'CHAVE-TESTE', 7, '$2', null); commit;" | isql
}

# ---- the HTTPS test peer: two campaigns for every chassis, answers scripted on demand
certs="$work/certs"
mkdir "$certs"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
  -keyout "$certs/ca.key" -out "$certs/ca.pem" -subj "/CN=SvcWSTavro test CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" 2>/dev/null &&
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -keyout "$certs/peer.key" -out "$certs/peer.csr" -subj "/CN=127.0.0.1" 2>/dev/null &&
  printf 'subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n' >"$certs/ext.cnf" &&
  openssl x509 -req -in "$certs/peer.csr" -CA "$certs/ca.pem" -CAkey "$certs/ca.key" \
    -CAcreateserial -days 2 -extfile "$certs/ext.cnf" -out "$certs/peer.pem" 2>/dev/null || exit 1
mkfifo "$work/peer.in"
python3 "$root/tests/peer/recall_peer.py" --cert "$certs/peer.pem" --key "$certs/peer.key" \
  --auto 2 --flag S <"$work/peer.in" >"$work/peer.out" 2>"$work/peer.err" &
peer_pid=$!
exec 7>"$work/peer.in" # the peer's commands; it ends when this closes
eventually 10 grep -q '^PORT ' "$work/peer.out" || { cat "$work/peer.err"; exit 1; }
port="$(sed -n 's/^PORT //p' "$work/peer.out" | head -n 1)"

# ---- install: the installed layout, the settings, /INSTALL /SILENT
# cmake --install stages the files on this side and they are copied in: the build may lie where
# the namespace sees nothing of this machine (a clone under /tmp or /var/tmp, covered there by
# tmpfs). Every top folder staged (etc, usr, var) is an overlay or a kept folder inside.
DESTDIR="$work/stage" cmake --install "$build" --prefix /usr >/dev/null || exit 1
svcw_sd_run sh -c 'cd "$1" && for top in *; do cp -a "$top/." "/$top/" || exit 1; done' \
  sh "$SVCW_SD_SHARE/stage" || exit 1
svcw_sd_run install -m 0644 "$SVCW_SD_SHARE/certs/ca.pem" /etc/svcwstavro/test-ca.pem || exit 1
svcw_sd_run sh -c 'cat >/etc/svcwstavro/registry.reg' <<REG || exit 1
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\\Software\\ZRM\\WSTavro]
"Banco"="FIREBIRD"
"Database"=":$db"
"Usuario"="$SVCWSTAVRO_TEST_FB_USER"
"Senha"="$SVCWSTAVRO_TEST_FB_PASSWORD"
"DirLog"="$log_dir/"
"LogAtivo"="TRUE"
"EndWeb"="https://127.0.0.1:$port/services/RecallISSService_SearchWarrantyRecallV2Proxy"
"CAFile"="/etc/svcwstavro/test-ca.pem"
"AlertAfterSec"="30"
"MetricsDir"="$metrics_dir"
REG
install_out="$(svcw_sd_run SvcWSTavro /INSTALL /SILENT </dev/null 2>/dev/null)"
check "/INSTALL /SILENT succeeds without a message" test $? -eq 0 -a -z "$install_out"
check "the unit is enabled" test "$(svcw_sd_run systemctl is-enabled $unit)" = enabled
check "the password is stored protected" \
  svcw_sd_run grep -q '^"Senha"=hex:' /etc/svcwstavro/registry.reg
# A short watchdog for the test (the unit's own is 10 minutes), so that a healthy service is
# seen feeding it for the whole run and a hung one is killed within seconds. The restart waits
# 5 s so that the check of what the killed service left pending reads it before the restarted
# one serves it.
svcw_sd_run mkdir -p /etc/systemd/system/$unit.service.d
svcw_sd_run sh -c "printf '[Service]\nWatchdogSec=6s\nRestartSec=5s\n' \
  >/etc/systemd/system/$unit.service.d/test.conf"
# The metrics folder, as the administrator's guide says: the unit writes nothing outside its own
# folders without a drop-in.
svcw_sd_run sh -c "printf '[Service]\nReadWritePaths=$metrics_dir\n' \
  >/etc/systemd/system/$unit.service.d/metrics.conf"
svcw_sd_run systemctl daemon-reload

show() { svcw_sd_run systemctl show -p "$1" --value $unit; }
status_is() { [ "$(show StatusText)" = "$1" ]; }
# (grep -q at the end of a pipe would end the pipe's writer early, which pipefail takes for a
# failure: matches are looked for in whole texts)
log_has() { grep -q -- "$1" "$activity_log" 2>/dev/null; }
log_count() { grep -c -- "$1" "$activity_log" 2>/dev/null; }

# ---- start and the first cycles
request 1 CHASSI00000000001
request 2 CHASSI00000000002
request 3 CHASSI00000000003
svcw_sd_run systemctl start $unit
# The state's name until the first cycle has ended, then the cycles' line.
cycles_line() { [[ "$(show StatusText)" =~ ^[0-9]+\ pending\ \( ]]; }
check "systemctl start: active (running), status Running or the cycles' line" \
  eval '[ "$(show ActiveState)/$(show SubState)" = active/running ] &&
        { status_is Running || cycles_line; }'
check "three pending requests flagged with their campaigns" \
  eventually 30 eval 'flagged CHASSI00000000001 && flagged CHASSI00000000002 && flagged CHASSI00000000003'
check "the activity log holds the start record, the settings and the campaigns" \
  eval 'log_has "Serviço iniciado." && log_has "Banco...: \[FIREBIRD\]" &&
        log_has "Campanha \[C0001\]. Frase \[Campanha 1 do chassi CHASSI00000000003\]"'
check "the hardened unit runs as configured (no capabilities, read-only system)" \
  eval '[ "$(show ProtectSystem)" = strict ] && [ -z "$(show CapabilityBoundingSet)" ]'

# ---- pause and continue: the reported state changes, the cycles go on
svcw_sd_run systemctl kill -s SIGUSR1 $unit
check "SIGUSR1 reports Paused" eventually 10 status_is Paused
request 4 CHASSI00000000004
check "cycles go on while paused" eventually 20 flagged CHASSI00000000004
# What SIGHUP does is a report of the state it is in, the same text again: systemd's own debug
# log of each notification shows that it came.
main_pid="$(show MainPID)"
reports_paused() {
  svcw_sd_run journalctl -b -u $unit -o cat --no-pager 2>/dev/null |
    grep -cF "Got notification message from PID $main_pid (STATUS=Paused)"
}
svcw_sd_run systemd-analyze log-level debug
reports_before="$(reports_paused)"
svcw_sd_run systemctl kill -s SIGHUP $unit
check "SIGHUP reports the state again" eventually 10 eval '[ "$(reports_paused)" -gt "$reports_before" ]'
svcw_sd_run systemd-analyze log-level info
check "SIGHUP only reports the state again" \
  test "$(show ActiveState)/$(show StatusText)/$(show NRestarts)/$(show MainPID)" = "active/Paused/0/$main_pid"
svcw_sd_run systemctl kill -s SIGUSR2 $unit
check "SIGUSR2 reports Running, shown as the cycles' line" eventually 10 cycles_line

# ---- the database server goes away and comes back: polling resumes by itself
lines_before="$(wc -l <"$activity_log")"
# No request is pending meanwhile, so a cycle logs its first line and then either "none
# pending" or its error: the driver's text, whatever it says.
cycle_errors() {
  tail -n +"$((lines_before + 1))" "$activity_log" | tr -d '\r' | sed 's/^[^:]*:[^:]*:[^:]*: //' |
    grep -v -e '^$' -e '^Iniciando Consulta' -e '^Nenhuma Consulta pendente encontrada$'
}
bash "$root/scripts/services.d/firebird.sh" stop
# The server stays down until a cycle is seen failing (a cycle every 3 s).
check "a cycle failed while the server was down" eventually 20 eval '[ -n "$(cycle_errors)" ]'
. "$root/scripts/services.d/firebird.sh" start >/dev/null || exit 1
request 5 CHASSI00000000005
check "a request after the server's restart is handled" eventually 40 flagged CHASSI00000000005
check "the watchdog was fed all along (no restart)" test "$(show NRestarts)" = 0

# ---- health: the web service fails every call (the peer's answers switched off: 503) for more
# than AlertAfterSec (30 s), then answers again. The status line counts, the journal holds one
# warning for the whole failing spell and one notice for its end, and node_exporter serves the
# metrics file with the database's figures.
exporter_port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
prometheus-node-exporter --web.listen-address="127.0.0.1:$exporter_port" \
  --collector.disable-defaults --collector.textfile \
  --collector.textfile.directory="$work/keep$metrics_dir" >"$work/exporter.log" 2>&1 &
exporter_pid=$!
scrape() { curl -fsS "http://127.0.0.1:$exporter_port/metrics"; }
metric() { # metric SERIES: its value in a scrape, as a whole number (node_exporter writes
  # large values with an exponent)
  awk -v s="$1" '$1 == s { printf "%.0f\n", $2 }' <<<"$(scrape)"
}
health_journal() { # health_journal PRIORITY: the service's records of exactly that priority
  svcw_sd_run journalctl -u $unit -t SrvTavro -p "$1..$1" --no-pager -o cat
}
check "node_exporter serves the metrics file with no scrape error" \
  eventually 20 eval '[ "$(metric node_textfile_scrape_error)" = 0 ] &&
                      [ -n "$(metric svcwstavro_failing)" ]'
answered_before="$(metric "svcwstavro_lookups_total{outcome=\"answered\"}")"
check "the metrics file's counters from the start: the look-ups answered so far, failed present" \
  eval '[ "$answered_before" = "$(log_count "Consultou WebService")" ] &&
        [ -n "$(metric "svcwstavro_lookups_total{outcome=\"failed\"}")" ]'
echo '{"cmd": "auto", "campaigns": -1}' >&7
request 7 CHASSI00000000007
request 8 CHASSI00000000008
check "failing once the calls have failed for AlertAfterSec" \
  eventually 90 eval '[[ "$(show StatusText)" == "FAILING since "* ]]'
# Many failing cycles more (a cycle every 6 s, each request tried again after its retry wait).
sleep 20
failing_status="$(show StatusText)"
check "the status line names the failure and counts the requests" \
  eval '[[ "$failing_status" =~ ^FAILING\ since\ [0-9-]+\ [0-9:]+\ UTC:\ .*503.*\;\ 2\ pending\ \([12]\ waiting\ for\ a\ retry,\ 0\ without\ a\ chassis\),\ $answered_before\ answered\ since\ start,\ last\ answer\ [0-9-]+\ [0-9:]+\ UTC$ ]]'
check "the metrics say failing, with the database's pending count" \
  eval '[ "$(metric svcwstavro_failing)" = 1 ] && [ "$(metric svcwstavro_database_up)" = 1 ] &&
        [ "$(metric svcwstavro_requests_pending)" = "$(pending)" ] && [ "$(pending)" = 2 ] &&
        [ "$(metric svcwstavro_requests_waiting_retry)" -ge 1 ] &&
        [ "$(metric "svcwstavro_lookups_total{outcome=\"failed\"}")" -ge 3 ] &&
        [ "$(metric node_textfile_scrape_error)" = 0 ]'
failing_scrape="$(scrape | grep '^svcwstavro_\|^node_textfile_scrape_error')"
echo '{"cmd": "auto", "campaigns": 2}' >&7
check "the requests are answered once their retries are due" \
  eventually 150 eval 'flagged CHASSI00000000007 && flagged CHASSI00000000008'
check "healthy again: the cycles' line" eventually 20 cycles_line
check "the journal holds one warning for the failing spell" \
  eval '[ "$(health_journal warning | grep -c .)" = 1 ] &&
        [[ "$(health_journal warning)" == "Every recall look-up has failed since "* ]]'
check "and one notice for its end" \
  eval '[ "$(health_journal notice | grep -c .)" = 1 ] &&
        [[ "$(health_journal notice)" == "Recall look-ups healthy again after "* ]]'
check "journalctl -p warning finds the failing spell" \
  eval 'svcw_sd_run journalctl -u $unit -p warning --no-pager -o cat | grep -q "^Every recall look-up has failed since "'
check "the metrics follow: healthy, nothing pending, the last answer recent" \
  eventually 10 eval '[ "$(metric svcwstavro_failing)" = 0 ] &&
        [ "$(metric svcwstavro_requests_pending)" = "$(pending)" ] && [ "$(pending)" = 0 ] &&
        [ "$(( $(date +%s) - $(metric svcwstavro_last_success_timestamp_seconds) ))" -lt 60 ]'
check "no temporary file is left in the metrics folder" \
  test "$(ls -A "$work/keep$metrics_dir")" = svcwstavro.prom
# What the administrator saw, for the record.
echo "seen: status while failing: $failing_status"
echo "seen: status after: $(show StatusText)"
svcw_sd_run journalctl -u $unit -t SrvTavro -p notice --no-pager -o short-iso | sed 's/^/seen: journal: /'
sed 's/^/seen: scrape while failing: /' <<<"$failing_scrape"
sed 's/^/seen: metrics file: /' "$work/keep$metrics_dir/svcwstavro.prom"

# ---- stop: the two stop records after the cycle
svcw_sd_run systemctl stop $unit
check "systemctl stop ends the service cleanly" \
  test "$(show ActiveState)/$(show Result)" = "inactive/success"
check "stop records follow the cycle" \
  eval 'tr -d "\r" <"$activity_log" | grep -v "^$" | tail -n 2 | sed "s/^.*: //" |
        paste -sd"|" | grep -qx "Requisição de Parada.|Serviço Parado."'
journal_has() { grep -q -- "$1" <<<"$(svcw_sd_run journalctl -u $unit --no-pager -o cat)"; }
check "the journal shows the start and the stop, and no error of the service" \
  eval 'journal_has "^Started " && journal_has "^Stopped " &&
        [ -z "$(svcw_sd_run journalctl -t SrvTavro -t SvcWSTavro -p err --no-pager -q)" ]'

# ---- a request that hangs where no time-out reaches in time: the watchdog ends the service,
# systemd starts it again and the request, still pending, is handled by the new process
echo '{"cmd": "push", "stall": 30, "status": 200}' >&7
request 6 CHASSI00000000006
svcw_sd_run systemctl start $unit
check "the watchdog kills the service while the request hangs" \
  eventually 30 journal_has "Watchdog timeout"
check "systemd restarts the service" eventually 20 eval '[ "$(show NRestarts)" -ge 1 ] && status_is Running'
check "the restarted service handles the pending request" eventually 40 flagged CHASSI00000000006
# Read from the log, not from the table at the kill: the restarted process may serve the request
# before a loaded machine gets to read the table. Taken twice means the killed process left it
# pending.
check "the hanging request was still pending when the service was killed" \
  test "$(log_count "Preparando Consulta para o chassi CHASSI00000000006")" = 2

# ---- uninstall while it runs: the unit goes, the running service stays until it is stopped
check "/UNINSTALL /SILENT succeeds" svcw_sd_run SvcWSTavro /UNINSTALL /SILENT
check "the unit file is gone" eval '! svcw_sd_run test -e /etc/systemd/system/$unit.service'
check "the running service keeps running" test "$(show ActiveState)" = active
stops_before="$(log_count "Requisição de Parada.")"

if [ "$failed" -ne 0 ]; then
  echo "--- journal of the unit"
  svcw_sd_run journalctl -u $unit --no-pager -o short-monotonic | tail -n 40
fi

# ---- poweroff: a shutdown writes no stop records
svcw_sd_poweroff 90
check "systemd powered off in time" test $? -eq 0
check "the shutdown wrote no stop records" test "$(log_count "Requisição de Parada.")" = "$stops_before"
check "nothing installed is left on this machine" \
  eval '[ ! -e /usr/sbin/SvcWSTavro ] && [ ! -e /etc/systemd/system/$unit.service ]'

finish
