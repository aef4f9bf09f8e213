#!/usr/bin/env bash
# Firebird server for the database tests. Sourced by scripts/test.sh with "start" and, at exit,
# with "stop"; it may also be run as a command with either word (the fault tests do so to stop
# the server in the middle of a run and start it again).
#
# start: starts the Debian package's guardian as the firebird user, waits until the server
#        listens on 127.0.0.1:3050 and exports
#          SVCWSTAVRO_TEST_FB_SERVER   host the tests reach the server on (127.0.0.1)
#          SVCWSTAVRO_TEST_FB_USER     SYSDBA
#          SVCWSTAVRO_TEST_FB_PASSWORD the SYSDBA password of this installation
#          SVCWSTAVRO_TEST_FB_CONTROL  this script, for tests that stop and start the server
# stop:  stops the guardian and the server it watches, by the process ids it recorded.

svcw_fb_run_dir=/run/firebird3.0
svcw_fb_pid_file="$svcw_fb_run_dir/svcw-fbguard.pid"

svcw_fb_listening() {
  (exec 3<>/dev/tcp/127.0.0.1/3050) 2>/dev/null
}

svcw_fb_start() {
  local i
  mkdir -p "$svcw_fb_run_dir"
  chown firebird:firebird "$svcw_fb_run_dir"
  if ! svcw_fb_listening; then
    rm -f "$svcw_fb_pid_file"
    su -s /bin/sh firebird -c "/usr/sbin/fbguard -daemon -forever -pidfile '$svcw_fb_pid_file'"
    for ((i = 0; i < 300; i++)); do
      svcw_fb_listening && break
      sleep 0.1
    done
    svcw_fb_listening || { echo "firebird.sh: the server did not start" >&2; return 1; }
  fi
  local pw
  pw="$(sed -n 's/^ISC_PASSWORD="\{0,1\}\([^"]*\)"\{0,1\}$/\1/p' /etc/firebird/3.0/SYSDBA.password)"
  export SVCWSTAVRO_TEST_FB_SERVER=127.0.0.1
  export SVCWSTAVRO_TEST_FB_USER=SYSDBA
  export SVCWSTAVRO_TEST_FB_PASSWORD="$pw"
  export SVCWSTAVRO_TEST_FB_CONTROL="${BASH_SOURCE[0]}"
  SVCWSTAVRO_TEST_FB_CONTROL="$(cd "$(dirname "$SVCWSTAVRO_TEST_FB_CONTROL")" && pwd)/$(basename "$SVCWSTAVRO_TEST_FB_CONTROL")"
}

svcw_fb_stop() {
  local guard server i
  [ -f "$svcw_fb_pid_file" ] || return 0
  # The guardian records the server's process id; the guardian is its parent and would start
  # a new server when this one dies, so it is stopped first.
  server="$(cat "$svcw_fb_pid_file")"
  guard="$(ps -o ppid= -p "$server" 2>/dev/null | tr -d ' ' || true)"
  if [ -n "$guard" ] && [ "$guard" != 1 ] && [ "$(ps -o comm= -p "$guard")" = fbguard ]; then
    kill "$guard" 2>/dev/null || true
  fi
  kill "$server" 2>/dev/null || true
  for ((i = 0; i < 100; i++)); do
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
  done
  rm -f "$svcw_fb_pid_file"
}

case "${1:-}" in
  start) svcw_fb_start ;;
  stop) svcw_fb_stop ;;
  *) echo "usage: firebird.sh start|stop" >&2 ;;
esac
