#!/usr/bin/env bash
# The service under Wine's service control manager, in a Wine prefix of its own:
#   scm_service.sh ScmHostProbe.exe ScmControl.exe [SvcWSTavro.exe]
# ScmHostProbe is the real service object, host and SCM adapters over a data module that only
# records; SvcWSTavro.exe, when given, then runs one life as the service with its own settings
# and activity log.
# Wine starts automatic services whenever its server starts, so the server is kept running for
# the whole test (the service starts only when asked). Wine's sc has no pause, continue or
# interrogate; ScmControl sends those. Wine refuses SERVICE_CONTROL_SHUTDOWN from a program
# (87), so the shutdown is left to a real Windows. `sc start` exits 1 under Wine even when the service
# started, so the state is read with `sc query`.
set -uo pipefail
probe="$1"
control="$2"
program="${3:-}"
. "$(dirname "${BASH_SOURCE[0]}")/wine_checks.sh"
log() { tr -d '\r' <"$WINEPREFIX/drive_c/probe/probe.log" 2>/dev/null; }
count() { log | grep -cF -- "$1"; }

start_own_wine_prefix
mkdir -p "$WINEPREFIX/drive_c/probe"
cp "$probe" "$WINEPREFIX/drive_c/probe/ScmHostProbe.exe"
cp "$control" "$WINEPREFIX/drive_c/probe/ScmControl.exe"
exe='C:\probe\ScmHostProbe.exe'
ctl='C:\probe\ScmControl.exe'

# Install: own process, automatic start, normal error control, LocalSystem, the display name,
# the quoted image path and the description through the SCM.
out="$("$wine" "$exe" /INSTALL 2>&1)"
check "install exits 0" test $? -eq 0
check "install says so" contains "$out" "Service installed successfully"
key="$(reg_key)"
for line in '"Type"=dword:00000010' '"Start"=dword:00000002' '"ErrorControl"=dword:00000001' \
  '"ObjectName"="LocalSystem"' '"ImagePath"="\"C:\\probe\\ScmHostProbe.exe\""' \
  '"DisplayName"="Serviço de Consulta Recall Tavro"' \
  '"Description"="Executa chamadas a WebServices Tavro para integração ao DMS."'; do
  check "registration: $line" contains "$key" "$line"
done

# A second install fails with 1073 and its system text; /SILENT keeps failures.
out="$("$wine" "$exe" /INSTALL /SILENT 2>&1)"
check "second install exits 1" test $? -eq 1
check "second install names 1073" contains "$out" \
  "Service \"Serviço de Consulta Recall Tavro\" failed to install with error: \"System Error.  Code: 1073."

# Start (demand, from here on) and run cycles.
"$wine" sc start SrvTavro >/dev/null 2>&1
check "running after sc start" wait_state 4
# Waits end on what is seen, within a deadline of several 3 s cycles.
check "a cycle ran" eventually 20 eval '[ "$(count cycle)" -ge 1 ]'
check "start record" contains "$(log)" "Serviço iniciado."

# Pause: the SCM shows it paused while the cycles go on; interrogate answers; continue.
out="$("$wine" "$ctl" pause SrvTavro 2>&1)"
check "pause accepted" contains "$out" "accepted 7"
check "paused" wait_state 7
before="$(count cycle)"
check "cycles go on while paused" eventually 20 eval '[ "$(count cycle)" -gt "$before" ]'
out="$("$wine" "$ctl" interrogate SrvTavro 2>&1)"
check "interrogate answers paused" contains "$out" "state 7"
"$wine" "$ctl" continue SrvTavro >/dev/null 2>&1
check "running after continue" wait_state 4
"$wine" "$ctl" 200 SrvTavro >/dev/null 2>&1
sleep 1
check "a user-defined control changes nothing" test "$(state)" = 4

# Stop: both records, after the last cycle, and the process ends.
"$wine" sc stop SrvTavro >/dev/null 2>&1
check "stopped" wait_state 1
check "stop records" test "$(count "Requisição de Parada.")" -eq 1 -a "$(count "Serviço Parado.")" -eq 1
check "nothing after the stop record" test "$(log | tail -n 1)" = "log: Serviço Parado."

# Uninstall, then a second one fails with 1060.
out="$("$wine" "$exe" /UNINSTALL /SILENT 2>&1)"
check "uninstall exits 0" test $? -eq 0
check "silent uninstall says nothing" test -z "$out"
check "registration gone" wait_key_gone
out="$("$wine" "$exe" /UNINSTALL 2>&1)"
check "second uninstall exits 1" test $? -eq 1
check "second uninstall names 1060" contains "$out" \
  "failed to uninstall with error: \"System Error.  Code: 1060."

# A failing install hook undoes the registration.
out="$(SVCW_PROBE_FAIL_HOOK=1 "$wine" "$exe" /INSTALL 2>&1)"
check "failed hook exits 1" test $? -eq 1
check "failed hook's message" contains "$out" "failed to install with error: \"the hook failed\""
check "failed hook left no registration" wait_key_gone

# One life of SvcWSTavro.exe itself as the service.
if [ -n "$program" ]; then
  mkdir -p "$WINEPREFIX/drive_c/svc" "$WINEPREFIX/drive_c/Temp"
  cp "$program" "$WINEPREFIX/drive_c/svc/SvcWSTavro.exe"
  out="$("$wine" 'C:\svc\SvcWSTavro.exe' /INSTALL /SILENT </dev/null 2>&1)"
  check "SvcWSTavro.exe installs" test $? -eq 0
  check "silent install shows no success" lacks "$out" "installed successfully"
  check "no desktop: the values read saved unchanged" contains "$out" "gravadas sem alteração"
  settings="$("$wine" reg query 'HKLM\Software\ZRM\WSTavro' /reg:32 2>/dev/null | tr -d '\r')"
  check "install hook saved the settings" contains "$settings" "Banco    REG_SZ    ORACLE"
  "$wine" sc start SrvTavro >/dev/null 2>&1
  check "SvcWSTavro.exe running" wait_state 4
  activity_log="$WINEPREFIX/drive_c/Temp/LogSrvWSTavro.txt"
  check "a cycle ran" eventually 30 grep -aq "Iniciando Consulta" "$activity_log"
  "$wine" sc stop SrvTavro >/dev/null 2>&1
  check "SvcWSTavro.exe stopped" wait_state 1
  activity="$(iconv -f CP1252 -t UTF-8 "$activity_log" | tr -d '\r')"
  check "start record" contains "$activity" "Serviço iniciado."
  check "stop records last" test "$(tail -n 2 <<<"$activity" | sed 's/^.*: //' | tr '\n' '|')" = \
    "Requisição de Parada.|Serviço Parado.|"
  out="$("$wine" 'C:\svc\SvcWSTavro.exe' /UNINSTALL /SILENT </dev/null 2>&1)"
  check "SvcWSTavro.exe uninstalls" test $? -eq 0
fi

# A refused stop: back to running, only the first stop record. Under Wine the SCM then takes
# no further control for that process (1061), so this comes last in the service's life here.
"$wine" "$exe" /INSTALL /SILENT >/dev/null 2>&1
rm -f "$WINEPREFIX/drive_c/probe/probe.log"
"$wine" sc start SrvTavro >/dev/null 2>&1
check "running for the refused stop" wait_state 4
touch "$WINEPREFIX/drive_c/probe/refuse-stop"
"$wine" sc stop SrvTavro >/dev/null 2>&1
check "refused stop wrote the request" eventually 20 eval '[ "$(count "Requisição de Parada.")" -eq 1 ]'
check "refused stop keeps it running" wait_state 4
check "refused stop did not stop" test "$(count "Serviço Parado.")" -eq 0

# Started by hand: Wine's dispatcher waits for a controller that never comes unless the key
# naming the next control pipe is gone; then it fails with 1063 as Windows does, and the only
# trace is one error event (Wine prints error events on its debug channel).
"$wine" reg delete 'HKLM\System\CurrentControlSet\Control\ServiceCurrent' /f >/dev/null 2>&1
rm -f "$WINEPREFIX/drive_c/probe/probe.log"
out="$(WINEDEBUG=-all,err+eventlog timeout 60 "$wine" "$exe" 2>&1)"
check "by hand exits 0" test $? -eq 0
check "by hand: one error event with the system text" test \
  "$(grep -c 'err:eventlog:ReportEventW' <<<"$out")" -eq 1
check "by hand: no log record" test ! -e "$WINEPREFIX/drive_c/probe/probe.log"

finish
