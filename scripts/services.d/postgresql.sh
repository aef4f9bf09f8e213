#!/usr/bin/env bash
# PostgreSQL server for the ODBC tests: its ODBC driver (psqlODBC) is the Debian one that honours
# a statement's query time-out. Sourced by scripts/test.sh with "start" and, at exit, with
# "stop"; it may also be run as a command with either word.
#
# start: a cluster of its own under /tmp/svcw-postgresql (made at the first start), run by the
#        postgres user, reachable only through a Unix socket in that folder that only root and
#        postgres may open (no TCP port); exports
#          SVCWSTAVRO_TEST_PG_ODBC  an ODBC connection string to it without a database name
# stop:  stops the server.

svcw_pg_dir=/tmp/svcw-postgresql
svcw_pg_port=5499

svcw_pg_bin() {
  ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true
}

svcw_pg_ctl() {
  su -s /bin/sh postgres -c "'$(svcw_pg_bin)/pg_ctl' -D '$svcw_pg_dir/data' $*"
}

svcw_pg_start() {
  local bin
  bin="$(svcw_pg_bin)"
  [ -n "$bin" ] || { echo "postgresql.sh: no PostgreSQL server is installed" >&2; return 1; }
  if [ ! -f "$svcw_pg_dir/data/PG_VERSION" ]; then
    rm -rf "$svcw_pg_dir"
    mkdir -p "$svcw_pg_dir"
    chown postgres: "$svcw_pg_dir"
    chmod 700 "$svcw_pg_dir"
    su -s /bin/sh postgres -c "'$bin/initdb' -D '$svcw_pg_dir/data' -A trust -U svcw" \
      >"$svcw_pg_dir/initdb.log" 2>&1 ||
      { echo "postgresql.sh: initdb failed, see $svcw_pg_dir/initdb.log" >&2; return 1; }
  fi
  if ! svcw_pg_ctl status >/dev/null 2>&1; then
    svcw_pg_ctl "-l '$svcw_pg_dir/server.log' -w -t 60 start -o \"-k $svcw_pg_dir -p $svcw_pg_port \
      -c listen_addresses='' -c unix_socket_permissions=0700 -c fsync=off\"" >/dev/null ||
      { echo "postgresql.sh: the server did not start, see $svcw_pg_dir/server.log" >&2; return 1; }
  fi
  export SVCWSTAVRO_TEST_PG_ODBC="DRIVER={PostgreSQL Unicode};Servername=$svcw_pg_dir;Port=$svcw_pg_port;UID=svcw"
}

svcw_pg_stop() {
  [ -f "$svcw_pg_dir/data/postmaster.pid" ] || return 0
  svcw_pg_ctl "-m fast -w stop" >/dev/null 2>&1 || true
}

case "${1:-}" in
  start) svcw_pg_start ;;
  stop) svcw_pg_stop ;;
  *) echo "usage: postgresql.sh start|stop" >&2 ;;
esac
