#!/usr/bin/env bash
# The MSI under Wine's msiexec, in a Wine prefix of its own: an install lays the program and the
# guide under Program Files and registers the service (/INSTALL /SILENT, its settings saved); a
# removal stops the running service, unregisters it and removes the files, keeping the settings;
# an install over a service registered by hand fails and leaves nothing; a removal after an
# unregistration by hand still works.
#   package_msi.sh SvcWSTavro.msi STAGE_FOLDER
set -uo pipefail
msi="$1"
stage="$2"
. "$(dirname "${BASH_SOURCE[0]}")/wine_checks.sh"
settings() { "$wine" reg query 'HKLM\Software\ZRM\WSTavro' /reg:32 2>/dev/null | tr -d '\r'; }
msiexec() { "$wine" msiexec "$@" 'C:\SvcWSTavro.msi' /qn </dev/null >/dev/null 2>&1; }

start_own_wine_prefix
cp "$msi" "$WINEPREFIX/drive_c/SvcWSTavro.msi"
mkdir -p "$WINEPREFIX/drive_c/Temp"
folder="$WINEPREFIX/drive_c/Program Files/SvcWSTavro"

# Install: the files under Program Files, the service registered by the program itself.
msiexec /i
check "install exits 0" test $? -eq 0
check "the program laid" cmp -s "$folder/SvcWSTavro.exe" "$stage/SvcWSTavro.exe"
check "the guide laid" cmp -s "$folder/INSTALL.txt" "$stage/INSTALL.txt"
key="$(reg_key)"
for line in '"Type"=dword:00000010' '"Start"=dword:00000002' '"ObjectName"="LocalSystem"' \
  '"ImagePath"="\"C:\\Program Files\\SvcWSTavro\\SvcWSTavro.exe\""' \
  '"DisplayName"="Serviço de Consulta Recall Tavro"' \
  '"Description"="Executa chamadas a WebServices Tavro para integração ao DMS."'; do
  check "registration: $line" contains "$key" "$line"
done
check "install hook saved the settings" contains "$(settings)" "Banco    REG_SZ    ORACLE"

# Removal while the service runs: stopped (its stop records last), unregistered, files gone.
"$wine" sc start SrvTavro >/dev/null 2>&1
check "running after sc start" wait_state 4
activity_log="$WINEPREFIX/drive_c/Temp/LogSrvWSTavro.txt"
check "a cycle ran before the removal" eventually 30 grep -aq "Iniciando Consulta" "$activity_log"
msiexec /x
check "removal exits 0" test $? -eq 0
check "registration gone" wait_key_gone
activity="$(iconv -f CP1252 -t UTF-8 "$activity_log" | tr -d '\r')"
check "stopped with its stop records last" \
  test "$(tail -n 2 <<<"$activity" | sed 's/^.*: //' | tr '\n' '|')" = \
  "Requisição de Parada.|Serviço Parado.|"
check "files and folder gone" test ! -e "$folder"
check "settings kept" contains "$(settings)" "Banco    REG_SZ    ORACLE"

# A service of that name registered already (by hand, from elsewhere): the install fails with
# the program's 1073 and leaves no files; the service registered by hand stays.
mkdir -p "$WINEPREFIX/drive_c/svc"
cp "$stage/SvcWSTavro.exe" "$WINEPREFIX/drive_c/svc/SvcWSTavro.exe"
install_by_hand() {
  "$wine" 'C:\svc\SvcWSTavro.exe' /INSTALL /SILENT </dev/null >"$WINEPREFIX/drive_c/svc/out" 2>&1
}
# (Wine's SCM may still hold the service just removed for a moment, refusing a new one of that
# name with 1072, "marked for deletion")
eventually 30 install_by_hand
status=$?
check "registered by hand" test $status -eq 0
[ $status -eq 0 ] || cat "$WINEPREFIX/drive_c/svc/out"
msiexec /i
check "install over a registered service fails" test $? -ne 0
check "the failed install left no files" test ! -e "$folder/SvcWSTavro.exe"
check "the service registered by hand stays" contains "$(reg_key)" \
  '"ImagePath"="\"C:\\svc\\SvcWSTavro.exe\""'
"$wine" 'C:\svc\SvcWSTavro.exe' /UNINSTALL /SILENT </dev/null >/dev/null 2>&1
wait_key_gone

# Unregistered by hand after the MSI's install: the removal still goes through (the program's
# 1060 is no failure there).
msiexec /i
check "second install exits 0" test $? -eq 0
"$wine" 'C:\Program Files\SvcWSTavro\SvcWSTavro.exe' /UNINSTALL /SILENT </dev/null >/dev/null 2>&1
wait_key_gone
msiexec /x
check "removal after an unregistration by hand exits 0" test $? -eq 0
check "its files gone" test ! -e "$folder"

finish
