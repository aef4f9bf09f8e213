#!/usr/bin/env bash
# SvcWSTavro.exe as a Windows administrator meets it, under Wine in a prefix of its own (no
# display, so /INSTALL shows no dialog):
#   1. /? gives the Windows facts only;
#   2. the file's properties: the version resource and the application manifest;
#   3. /INSTALL /SILENT writes the one documented line on standard error, registers the event
#      sources SrvTavro and SvcWSTavro.exe with the program as their message file, whose
#      message table gives an event of the id the program reports its text (read as Event
#      Viewer reads it), and gives the
#      settings key the access list SYSTEM and Administrators only, which refuses a plain
#      user's token;
#   4. /UNINSTALL /SILENT removes the event sources and keeps the settings;
#   5. /UNINSTALL of a service deleted by other means (sc delete) fails with 1060 and still
#      removes the event sources it left behind.
#   admin_install.sh EXE ADMINPROBE       (prints "N passed, N failed" last)
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
exe="$(realpath "$1")" probe="$(realpath "$2")"
. "$root/tests/windows/wine_checks.sh"

start_own_wine_prefix
dir="$WINEPREFIX/drive_c/svcw"
mkdir -p "$dir"
cp "$exe" "$dir/SvcWSTavro.exe"
cp "$probe" "$dir/AdminProbe.exe"
program='C:\svcw\SvcWSTavro.exe'
# Output of a Windows program without its CRs.
win() { "$wine" "$@" 2>&1 </dev/null | tr -d '\r'; }
adminprobe() { "$wine" "$dir/AdminProbe.exe" "$@" </dev/null | tr -d '\r'; }
sources_key='HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application'
# A key's values as reg shows them; nothing when the key is not there (reg says so on stdout).
query() {
  local out
  out="$("$wine" reg query "$1" 2>/dev/null </dev/null)" || return 0
  tr -d '\r' <<<"$out"
}
# shown TEXT COMMAND...: the command's status; TEXT on standard error when it failed.
shown() {
  local text="$1"
  shift
  "$@" || { printf '%s\n' "$text" >&2; false; }
}

# ---- 1. the help
help="$(win "$dir/SvcWSTavro.exe" /?)"
check "/? names SvcWSTavro.exe and the switches of this build" contains "$help" \
  "Usage: SvcWSTavro.exe [/INSTALL [/SILENT] | /UNINSTALL [/SILENT] | /CHECK | /CONSOLE]"
check "/? gives the Windows places" eval \
  'contains "$help" "Settings: HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\ZRM\\WSTavro (the registry'"'"'s 32-bit view)" &&
   contains "$help" "(default C:\\Temp\\)" &&
   contains "$help" "Service errors: Event Viewer, Windows Logs, Application, sources SrvTavro and SvcWSTavro.exe" &&
   contains "$help" "service mode, for the service control manager only" &&
   contains "$help" "See INSTALL.txt"'
linux_facts=0
for fact in systemd /var/log SVCWSTAVRO_CONFIG_DIR registry.reg "SvcWSTavro(8)" "not available"; do
  contains "$help" "$fact" && { echo "the help names $fact"; linux_facts=1; }
done
check "/? names nothing of the Linux build" test "$linux_facts" -eq 0

# ---- 2. the file's properties
version="$(adminprobe version "$program")"
check "the version resource reads back" shown "$version" test "$version" = "fixed 1.0.0.0
CompanyName=ZRM
FileDescription=Serviço de Consulta Recall Tavro
FileVersion=1.0.0
InternalName=SvcWSTavro
OriginalFilename=SvcWSTavro.exe
ProductName=SvcWSTavro
ProductVersion=1.0.0"
manifest="$(adminprobe manifest "$program")"
check "the manifest asks for the caller's rights and names Windows 7 to 11" eval \
  'contains "$manifest" "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>" &&
   contains "$manifest" "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}" &&
   contains "$manifest" "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"'
# Common Controls 6 would give the dialog's controls the visual styles, and a DPI awareness
# would stop Windows scaling its 96-dpi layout: either would change how the dialog looks.
check "the manifest leaves the dialog's look alone" eval \
  'lacks "$manifest" "Common-Controls" && lacks "$manifest" "dpiAware" && lacks "$manifest" "dpiAwareness"'

# ---- 3. /INSTALL
"$wine" "$dir/SvcWSTavro.exe" /INSTALL /SILENT >"$work/out" 2>"$work/err" </dev/null
rc=$?
check "/INSTALL /SILENT without a display works" test "$rc" -eq 0
check "and writes the one documented line on standard error, nothing on standard output" \
  shown "$(cat "$work/err")" eval \
  '[ "$(tr -d "\r" <"$work/err")" = "Configuração: sem área de trabalho visível; as configurações lidas foram gravadas sem alteração." ] &&
   [ ! -s "$work/out" ]'
for source in SrvTavro SvcWSTavro.exe; do
  registered="$(query "$sources_key\\$source")"
  check "event source $source: the program is its message file, error, warning and information events" \
    shown "$registered" eval \
    'contains "$registered" "EventMessageFile    REG_EXPAND_SZ    C:\\svcw\\SvcWSTavro.exe" &&
     contains "$registered" "TypesSupported    REG_DWORD    0x7"'
done
# The event id and text the program reports, from Wine's trace of ReportEventW: in service mode
# outside the service control manager, SvcWSTavro.exe reports that it could not connect.
WINEDEBUG=-all,fixme+advapi,err+eventlog "$wine" "$dir/SvcWSTavro.exe" </dev/null >/dev/null \
  2>"$work/trace"
trace="$(tr -d '\r' <"$work/trace")"
reported_id="$(sed -n 's/.*ReportEventW ([^,]*,0x0001,0x[0-9a-f]*,0x\([0-9a-f]\{8\}\),.*/\1/p' <<<"$trace" | head -n 1)"
reported_text="$(sed -n 's/.*err:eventlog:ReportEventW L"\(.*\)"$/\1/p' <<<"$trace" | head -n 1)"
check "service mode outside the service manager reports an error event" shown "$trace" \
  test -n "$reported_id" -a -n "$reported_text"
id=$((16#${reported_id:-ffffffff}))
text='Service failed on start: Conexão recusada; 100% "%1" %2 {}'
shown_text="$(adminprobe event SrvTavro "$id" "$text")"
check "an event of SrvTavro shows its text through the message file, nothing added" \
  shown "$shown_text" test "$shown_text" = "[$text]"
# The health events' ids (failing, healthy again, metrics file not written) in the message table.
for health_id in 100 101 102; do
  shown_text="$(adminprobe event SrvTavro "$health_id" "$text")"
  check "event id $health_id of SrvTavro shows its text through the message file" \
    shown "$shown_text" test "$shown_text" = "[$text]"
done
shown_text="$(adminprobe event SvcWSTavro.exe "$id" "$reported_text")"
check "the event SvcWSTavro.exe reported shows its text through the message file" \
  shown "$shown_text" test "$shown_text" = "[$reported_text]"

# Wine keeps the entries but does not report the list as protected (SE_DACL_PROTECTED): the
# entries alone are compared, and none of them is inherited.
acl="$(adminprobe acl)"
entries="$(grep -vx protected <<<"$acl")"
check "the settings key's access list: SYSTEM and Administrators, full control, nothing inherited" \
  shown "$acl" test "$entries" = "allow S-1-5-18 0x000f003f container_inherit
allow S-1-5-32-544 0x000f003f container_inherit"
access="$(adminprobe access)"
check "an administrator's token reads the key" shown "$access" eval \
  'contains "$access" "administrator check: granted" && contains "$access" "administrator open: granted"'
check "a plain user's token is refused" shown "$access" eval \
  'contains "$access" "plain user check: denied" && contains "$access" "plain user open: denied 5"'
settings="$(query 'HKLM\Software\WOW6432Node\ZRM\WSTavro')"
check "the install saved the settings into the restricted key" eval \
  'contains "$settings" "Banco    REG_SZ    ORACLE" && contains "$settings" "Senha    REG_BINARY"'

# ---- 4. /UNINSTALL
"$wine" "$dir/SvcWSTavro.exe" /UNINSTALL /SILENT >"$work/out" 2>"$work/err" </dev/null
rc=$?
check "/UNINSTALL /SILENT works" shown "$(cat "$work/err")" test "$rc" -eq 0
check "the event sources are gone" eval \
  '[ -z "$(query "$sources_key\\SrvTavro")" ] && [ -z "$(query "$sources_key\\SvcWSTavro.exe")" ]'
check "the settings stay, with their access list" eval \
  '[ -n "$(query "HKLM\\Software\\WOW6432Node\\ZRM\\WSTavro")" ] && [ "$(adminprobe acl)" = "$acl" ]'

# ---- 5. /UNINSTALL after the service was deleted behind its back
"$wine" "$dir/SvcWSTavro.exe" /INSTALL /SILENT >/dev/null 2>&1 </dev/null
"$wine" sc delete SrvTavro >/dev/null 2>&1 </dev/null
check "sc delete leaves the event sources behind" eval \
  '[ -n "$(query "$sources_key\\SrvTavro")" ] && [ -n "$(query "$sources_key\\SvcWSTavro.exe")" ]'
"$wine" "$dir/SvcWSTavro.exe" /UNINSTALL /SILENT >"$work/out" 2>"$work/err" </dev/null
rc=$?
check "/UNINSTALL of the deleted service fails with 1060" shown "$(cat "$work/err")" eval \
  '[ "$rc" -eq 1 ] && contains "$(tr -d "\r" <"$work/err")" "failed to uninstall with error: \"System Error.  Code: 1060."'
check "and removes the event sources left behind" eval \
  '[ -z "$(query "$sources_key\\SrvTavro")" ] && [ -z "$(query "$sources_key\\SvcWSTavro.exe")" ]'

finish
