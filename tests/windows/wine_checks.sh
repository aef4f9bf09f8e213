# Sourced by the Windows tests driven from the Linux side: named checks counted to the closing
# "N passed, N failed" line, and the Wine prefix a test runs in: the build's shared one for the
# foreground tests, or one of the test's own for the service control manager's tests.

. "$(dirname "${BASH_SOURCE[0]}")/../support/checks.sh"  # check, eventually
contains() { grep -qF -- "$2" <<<"$1"; }
lacks() { ! grep -qF -- "$2" <<<"$1"; }
finish() {  # the closing line; the status says whether every check passed
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}

wine=/usr/lib/wine/wine64
server=/usr/lib/wine/wineserver

# The build's Wine prefix (PREFIX, created by WINE-RUN when missing), which the foreground tests
# share one at a time. own_prefix says which kind the test runs in.
own_prefix=""
use_build_wine_prefix() {  # use_build_wine_prefix WINE-RUN PREFIX
  "$1" "$2" cmd /c exit 0 >/dev/null 2>&1 # the prefix exists from here on
  export WINEPREFIX="$2" WINEDEBUG=-all
}

# A new Wine prefix ($work/prefix) in a temporary folder ($work), removed at exit (a test may
# set $work to a folder of its own afterwards). Wine starts automatic services whenever its
# server starts, so the server is kept running until then (a service starts only when asked).
# No display: SvcWSTavro.exe /INSTALL then shows no configuration dialog and saves the values
# read (config_dialog.sh gives the dialog a display of its own).
start_own_wine_prefix() {
  unset DISPLAY
  own_prefix=yes
  work="$(mktemp -d)"
  export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LANG=C.UTF-8
  trap 'stop_own_wine_prefix' EXIT
  # Interrupted (Ctrl-C, kill), bash would leave without its exit trap, and the prefix's server
  # would run on; leaving through exit runs the trap, the test's own or this one.
  trap 'exit 1' INT TERM HUP
  "$wine" wineboot -i >/dev/null 2>&1
  "$server" -w
  # The server and the processes it starts first (services.exe, and with it every service) keep
  # the standard handles they were given: none of the test's pipes.
  "$server" -p </dev/null >/dev/null 2>&1
  "$wine" reg query 'HKLM\Software' </dev/null >/dev/null 2>&1
}
stop_own_wine_prefix() {
  "$server" -k >/dev/null 2>&1
  "$server" -w >/dev/null 2>&1
  rm -rf "${WINEPREFIX%/prefix}"
}

# The service SrvTavro as the SCM and the registry show it.
state() { "$wine" sc query SrvTavro 2>/dev/null | tr -d '\r' | awk '/STATE/ {print $3}'; }
wait_state() {  # wait_state STATE: up to 20 s
  for _ in $(seq 1 40); do
    [ "$(state)" = "$1" ] && return 0
    sleep 0.5
  done
  echo "state is $(state), expected $1" >&2
  return 1
}
# The service's key as reg exports it (UTF-16LE, so every character survives); empty when the
# key is gone.
reg_key() {
  rm -f "$WINEPREFIX/drive_c/service-key.reg"
  "$wine" reg export 'HKLM\System\CurrentControlSet\Services\SrvTavro' 'C:\service-key.reg' \
    /y >/dev/null 2>&1 || return 0
  iconv -f UTF-16LE -t UTF-8 "$WINEPREFIX/drive_c/service-key.reg" | tr -d '\r'
}
wait_key_gone() {  # the SCM removes the key once the service's process has ended
  for _ in $(seq 1 20); do
    [ -z "$(reg_key)" ] && return 0
    sleep 0.5
  done
  return 1
}
