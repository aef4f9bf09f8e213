#!/usr/bin/env bash
# Sets up, builds and runs the service's main job on its embedded default: an embedded Firebird
# database with the two tables and a few pending requests, the sample recall peer over HTTPS
# (certificate made here, trusted through the CAFile setting), and SvcWSTavro /CONSOLE for a few
# cycles. Then it stops the service and shows the rows written and the activity log.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

step() { printf '\n== %s ==\n' "$*"; }

step "packages"
bash scripts/setup.sh --demo

step "build"
build="${SVCW_DEMO_BUILD:-$root/build-demo}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSVCWSTAVRO_TESTS=OFF \
      -DSVCWSTAVRO_BENCH=OFF -DSVCWSTAVRO_PACKAGING=OFF >/dev/null
cmake --build "$build" --target SvcWSTavro -j "$(nproc)"
exe="$build/src/service/SvcWSTavro"

work="$(mktemp -d /tmp/svcwstavro-demo.XXXXXX)"
peer_pid=""
feed_pid=""
svc_pid=""
cleanup() {
  for pid in "$svc_pid" "$peer_pid" "$feed_pid"; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
}
trap cleanup EXIT
mkdir -p "$work/config" "$work/log" "$work/certs" "$work/peer-requests"
chmod 0755 "$work" "$work/config"

step "embedded Firebird database with three pending requests"
db="$work/recall.fdb"
echo "create database '$db' user 'SYSDBA' password 'demo';" | isql-fb -q
isql-fb -q -user SYSDBA "$db" -i scripts/demo/demo-tables.sql
isql-fb -q -user SYSDBA "$db" -i scripts/demo/demo-results.sql

step "sample recall peer over HTTPS"
certs="$work/certs"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 30 \
  -keyout "$certs/ca.key" -out "$certs/ca.pem" -subj "/CN=SvcWSTavro demo CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
  -keyout "$certs/peer.key" -out "$certs/peer.csr" -subj "/CN=127.0.0.1" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\n' > "$certs/ext.cnf"
openssl x509 -req -in "$certs/peer.csr" -CA "$certs/ca.pem" -CAkey "$certs/ca.key" \
  -CAcreateserial -days 30 -extfile "$certs/ext.cnf" -out "$certs/peer.pem" 2>/dev/null
# The peer ends when its standard input closes: keep it open with a sleeping writer.
mkfifo "$work/peer.in"
sleep 100000 > "$work/peer.in" &
feed_pid=$!
python3 tests/peer/recall_peer.py --cert "$certs/peer.pem" --key "$certs/peer.key" \
  --auto 2 --flag S --record-dir "$work/peer-requests" < "$work/peer.in" > "$work/peer.out" 2>"$work/peer.err" &
peer_pid=$!
for _ in $(seq 1 100); do
  grep -q '^PORT ' "$work/peer.out" 2>/dev/null && break
  sleep 0.1
done
port="$(sed -n 's/^PORT //p' "$work/peer.out" | head -n 1)"
[ -n "$port" ] || { echo "the sample peer did not start:"; cat "$work/peer.err"; exit 1; }
endpoint="https://127.0.0.1:$port/services/RecallISSService_SearchWarrantyRecallV2Proxy"
echo "listening at $endpoint"

step "settings ($work/config/registry.reg)"
cat > "$work/config/registry.reg" <<REG
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\\Software\\ZRM\\WSTavro]
"Banco"="FIREBIRD"
"Database"="$db"
"Usuario"="SYSDBA"
"DirLog"="$work/log/"
"LogAtivo"="TRUE"
"EndWeb"="$endpoint"
"CAFile"="$certs/ca.pem"
REG
cat "$work/config/registry.reg"

step "SvcWSTavro /CONSOLE for a few cycles"
SVCWSTAVRO_CONFIG_DIR="$work/config" "$exe" /CONSOLE &
svc_pid=$!
# Wait for the three requests to reach the peer, then let a few idle cycles (3 s apart) pass.
for _ in $(seq 1 120); do
  [ "$(find "$work/peer-requests" -name '*.req' | wc -l)" -ge 3 ] && break
  sleep 0.5
done
sleep 7
kill -INT "$svc_pid"
wait "$svc_pid" && status=0 || status=$?
svc_pid=""
echo "SvcWSTavro ended with status $status"

step "rows written"
isql-fb -q -user SYSDBA "$db" -i scripts/demo/demo-results.sql

step "activity log ($work/log/LogSrvWSTavro.txt)"
tr -d '\r' < "$work/log/LogSrvWSTavro.txt"

echo
echo "Demo files are in $work (remove with: rm -rf $work)"
