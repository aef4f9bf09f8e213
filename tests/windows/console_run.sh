#!/usr/bin/env bash
# SvcWSTavro.exe /CONSOLE under Wine: it links no DLL but Windows' own, starts from the
# settings in the registry (32-bit view), writes its start record, stops on Ctrl-C (SIGINT to
# Wine) after writing the stop records, and exits 0.
#   console_run.sh EXE WINE-RUN PREFIX
set -euo pipefail
exe="$1" runner="$2" prefix="$3"
fail() { echo "FAIL: $*"; [ -f "${dir:-}/err" ] && cat "$dir/err"; exit 1; }

foreign=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/.*DLL Name: //p' | grep -i '^lib' || true)
[ -z "$foreign" ] || fail "needs DLLs beside it: $foreign"

"$runner" "$prefix" cmd /c exit 0 >/dev/null 2>&1  # the prefix exists from here on
export WINEPREFIX="$prefix" WINEDEBUG=-all
wine=/usr/lib/wine/wine64
dir="$prefix/drive_c/svcw-console-test"
key='HKLM\Software\WOW6432Node\ZRM\WSTavro'
rm -rf "$dir"
mkdir -p "$dir"
trap '"$wine" reg delete "$key" /f >/dev/null 2>&1 || true' EXIT
"$wine" reg add "$key" /v DirLog /d 'C:\svcw-console-test' /f >/dev/null 2>&1
"$wine" reg add "$key" /v Banco /d FIREBIRD /f >/dev/null 2>&1

"$wine" "$exe" /CONSOLE >"$dir/out" 2>"$dir/err" &
pid=$!
log="$dir/LogSrvWSTavro.txt"
for _ in $(seq 1 600); do
  grep -q 'iniciado\.' "$log" 2>/dev/null && break
  kill -0 "$pid" 2>/dev/null || fail "ended before its start record"
  sleep 0.1
done
grep -q 'iniciado\.' "$log" || fail "no start record in $log"
grep -q 'Banco\.\.\.: \[FIREBIRD\]' "$log" || fail "settings not read from the registry"
kill -INT "$pid"
rc=0
wait "$pid" || rc=$?
[ "$rc" = 0 ] || fail "exit status $rc"
grep -q 'de Parada\.' "$log" || fail "no stop request record"
grep -q 'Parado\.' "$log" || fail "no stop record"
grep -q 'SrvTavro: Stopped' "$dir/err" || fail "no stopped state on standard error"
grep -q 'iniciado\.' "$dir/out" || fail "log lines not echoed to standard output"
echo "1 passed, 0 failed"
