#!/usr/bin/env bash
# The configuration dialog of SvcWSTavro.exe /INSTALL, on a private Xvfb, in a Wine prefix of
# its own:
#   config_dialog.sh SvcWSTavro.exe DialogProbe.exe DialogFontHook.dll SHOTS_DIR
# The real installer shows the dialog; DialogProbe reads it from outside (places, texts, tab
# order, focus, list, password character, message boxes; the fonts through a hook DLL inside the
# installer's process); xdotool types and clicks; the values saved are read back with reg query.
# Screenshots go to SHOTS_DIR (dialog-*.png).
# Wine runs with a virtual desktop: with no window manager it then draws the title bar and its
# close box itself. The Wine server is kept running, so the automatic service is never started.
set -uo pipefail
program="$1"
probe="$2"
hook="$3"
shots="$4"
. "$(dirname "${BASH_SOURCE[0]}")/wine_checks.sh"
xvfb=""
install_pid=""
cleanup() {
  [ -n "$install_pid" ] && kill "$install_pid" 2>/dev/null
  stop_own_wine_prefix
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
}

line_of() { awk -v k="$2" '$1 == k' <<<"$1"; }  # line_of DUMP KEY: the probe's line(s) for KEY
probe() { "$wine" 'C:\svc\DialogProbe.exe' "$@" 2>/dev/null | tr -d '\r'; }
settings() { "$wine" reg query 'HKLM\Software\ZRM\WSTavro' /reg:32 2>/dev/null | tr -d '\r'; }
shot() {  # shot NAME X Y W H: the screen's rectangle as SHOTS_DIR/dialog-NAME.png
  import -window root -crop "${4}x${5}+${2}+${3}" +repage "$shots/dialog-$1.png" 2>/dev/null
}
install_in_background() {
  "$wine" 'C:\svc\SvcWSTavro.exe' /INSTALL /SILENT </dev/null >"$work/install.out" 2>&1 &
  install_pid=$!
}
# Waits up to 20 s for the installer and sets $status to its exit status, or "running". (Not in
# a subshell: only this shell can wait for its child.)
wait_install() {
  status=running
  for _ in $(seq 1 40); do
    if ! kill -0 "$install_pid" 2>/dev/null; then
      wait "$install_pid"
      status=$?
      install_pid=""
      return
    fi
    sleep 0.5
  done
}
still_open() {
  sleep 1
  local d
  d="$(probe dialog)"
  kill -0 "$install_pid" 2>/dev/null && [ -n "$(line_of "$d" window)" ]
}
# Probes the dialog into $dump until it holds TEXT (up to 10 s): input reaches the dialog a
# little after xdotool has sent it.
dump_with() {
  for _ in $(seq 1 20); do
    dump="$(probe dialog)"
    contains "$dump" "$1" && return 0
    sleep 0.5
  done
  return 1
}
# Screen point of a control's centre: centre ID (from the probe's dump in $dump)
centre() {
  awk -v id="$1" -v ox="$ox" -v oy="$oy" \
    '$1 == "control" && $2 == id {print ox + $4 + int($6 / 2), oy + $5 + int($7 / 2)}' <<<"$dump"
}
click_at() { xdotool mousemove "$1" "$2" sleep 0.3 click 1; }
# Types TEXT into the focused control key by key, with one pause between keys for every field.
type_text() { xdotool type --delay 20 "$1"; }

# --- display and prefix ---------------------------------------------------------------------
mkdir -p "$shots"
rm -f "$shots"/dialog-*.png
start_own_wine_prefix
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 1 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n 1 "$work/display")"
# A virtual desktop, taken up when the server starts again (and with it the services: none is
# registered yet).
"$wine" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1
"$wine" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
"$server" -k
"$server" -w
"$server" -p </dev/null >/dev/null 2>&1
mkdir -p "$WINEPREFIX/drive_c/svc"
cp "$program" "$WINEPREFIX/drive_c/svc/SvcWSTavro.exe"
cp "$probe" "$WINEPREFIX/drive_c/svc/DialogProbe.exe"
cp "$hook" "$WINEPREFIX/drive_c/svc/DialogFontHook.dll"
# The Firebird profile on an SQLite file through the host's ODBC driver, for a test that opens.
db="$work/demo.db"
printf '[DevartInterBase]\nbackend = odbc\nconnect = Driver=SQLite3;Database=${DataBase}\n' \
  >"$WINEPREFIX/drive_c/svc/drivers.conf"

# --- first installation: the layout, the defaults ---------------------------------------------
install_in_background
dump="$(probe dialog)"
check "the dialog is shown" contains "$dump" "client "
if ! contains "$dump" "client "; then  # nothing more to look at
  import -window root "$shots/dialog-missing.png" 2>/dev/null
  echo "installer's output:"
  cat "$work/install.out"
  finish
  exit
fi
read -r _ wx wy ww wh <<<"$(line_of "$dump" window)"
read -r _ sw sh <<<"$(line_of "$dump" screen)"
border=$(((ww - 387) / 2))
ox=$((wx + border))          # the client area's origin on the screen
oy=$((wy + wh - 218 - border))
shot shown "$wx" "$wy" "$ww" "$wh"

check "client area 387 x 218" test "$(line_of "$dump" client)" = "client 387 218"
check "centred on the screen" test $((wx - (sw - ww) / 2)) -ge -1 -a $((wx - (sw - ww) / 2)) -le 1 \
  -a $((wy - (sh - wh) / 2)) -ge -1 -a $((wy - (sh - wh) / 2)) -le 1
check "fixed border, system menu, no minimise or maximise box" test \
  "$(line_of "$dump" style)" = "style caption 1 sysmenu 1 minimizebox 0 maximizebox 0 thickframe 0"
check "no owner" test "$(line_of "$dump" owner)" = "owner 0"

# The layout: name, control id, class, parent, left, top, width, height, text. Places are
# relative to the parent; GroupBox1 stands at (6, 6) in Panel1, which is the client area.
while read -r name id class parent left top width height text; do
  [ -z "$name" ] && continue
  dx=0
  dy=0
  [ "$parent" = GroupBox1 ] && dx=6 && dy=6
  [ "$text" = "-" ] && text=""
  expected="control $id $class $((left + dx)) $((top + dy)) $width $height |$text|"
  actual="$(awk -v id="$id" '$1 == "control" && $2 == id' <<<"$dump")"
  check "layout of $name" test "$actual" = "$expected"
  [ "$actual" = "$expected" ] || echo "  expected: $expected"$'\n''  actual:   '"$actual"
done <<'EOF'
GroupBox1   100 Button   Panel1    6   6   375 175 -
Label1      101 Static   GroupBox1 12  8   33  13  Banco:
Label2      102 Static   GroupBox1 202 8   76  13  Host/Database:
Label3      103 Static   GroupBox1 12  56  40  13  Usuário:
Label4      104 Static   GroupBox1 202 56  34  13  Senha:
Label5      105 Static   GroupBox1 12  103 65  13  Diretório Log:
edtDatabase 106 Edit     GroupBox1 202 24  161 21  TELURA
edtUsuario  107 Edit     GroupBox1 12  72  161 21  ZRM
edtSenha    108 Edit     GroupBox1 202 72  161 21  -
cbxBanco    109 ComboBox GroupBox1 12  24  161 21  ORACLE
edtDirLog   110 Edit     GroupBox1 12  119 351 21  C:\Temp\
ckbLogAtivo 111 Button   GroupBox1 12  150 77  17  Log Ativo
btnOk       112 Button   Panel1    231 187 150 25  Ok
btnTestar   113 Button   Panel1    6   187 150 25  Testar Conexão ao Banco
EOF
fonts="$(probe fonts)"
check "fonts of the dialog and its 14 controls read" test "$(grep -c '^font ' <<<"$fonts")" -eq 15
check "Tahoma 8 (11 pixels at 96 dpi) everywhere" test \
  "$(grep '^font ' <<<"$fonts" | awk '{print $3, $4}' | sort -u)" = "Tahoma -11"
check "tab order: database, user, password, kind, log folder, log switch, Ok, test" test \
  "$(line_of "$dump" taborder)" = "taborder 106 107 108 109 110 111 112 113"
check "the database field has the focus" test "$(line_of "$dump" focus)" = "focus 106"
check "the fixed list" test "$(line_of "$dump" items)" = "items ORACLE FIREBIRD SQLSERVER INFORMIX"
check "first installation: ORACLE selected" test "$(line_of "$dump" selected)" = "selected 0"
check "first installation: Log Ativo ticked" test "$(line_of "$dump" checked)" = "checked 1"
check "the password shows *" test "$(line_of "$dump" passwordchar)" = "passwordchar *"
check "plain push buttons (no default button)" test \
  "$(line_of "$dump" buttonstyle | awk '$2 == 112 || $2 == 113 {print $3}' | tr -d '\n')" = "00"
defid="$(line_of "$dump" defid | awk '{print $2}')"
check "Enter has no button of the dialog to press" test "$defid" != 112 -a "$defid" != 113

# The hint of the database field.
read -r hx hy <<<"$(centre 106)"
xdotool mousemove "$hx" "$hy"
tip="$(probe tooltip)"
check "hint" test "$tip" = "tooltip |Para SQLServer e Informix, informar o Host:Database|"
shot hint "$wx" "$wy" $((ww + 240)) "$wh"   # the tip stands right of the pointer

# --- keyboard: the tab order, typing; Enter and Esc do not close ------------------------------
# The pointer rests on an empty part of the group box (X gives the keys to the window under it).
xdotool mousemove $((ox + 300)) $((oy + 160))
sleep 0.5
type_text ":$db"   # replaces the selected text of the focused database field
xdotool key Tab
type_text "sa"
xdotool key Tab
type_text "s3cr3t"
xdotool key Tab Down Down       # the kind list: ORACLE -> SQLSERVER
xdotool key Tab
type_text 'D:\Logs'
xdotool key Tab space           # Log Ativo off
xdotool key Return Escape
check "Enter and Esc leave the dialog open" still_open
check "the space bar took the tick off" dump_with "checked 0"   # the last key sent
check "typed into the database field" contains "$dump" "control 106 Edit 208 30 161 21 |:$db|"
check "typed into the user field" contains "$dump" "control 107 Edit 18 78 161 21 |sa|"
check "the list took the arrow keys" test "$(line_of "$dump" selected)" = "selected 2"
check "typed into the log folder" contains "$dump" '|D:\Logs|'
shot typed "$wx" "$wy" "$ww" "$wh"

# Two more tabs reach the test button (after Ok); the space bar presses it.
xdotool key Tab Tab space
msg="$(probe message)"
check "keyboard test: the failure message" contains "$msg" "text Erro ao Conectar\r\n[Exception: "
check "the failure's text ends in ]" test "$(line_of "$msg" text | tail -c 2)" = "]"
check "the message box belongs to the dialog" test "$(line_of "$msg" owner)" = "owner dialog"
check "the dialog waits while the message is open" test "$(line_of "$msg" dialog)" = "dialog enabled 0"
read -r _ mx my mw mh <<<"$(line_of "$msg" window)"
shot message-error "$mx" "$my" "$mw" "$mh"
xdotool key Return
check "the dialog stays open after the message" still_open

# --- mouse: the list, the test button, the close box ----------------------------------------
read -r cx cy <<<"$(centre 109)"
click_at "$cx" "$cy"
list="$(probe list)"
read -r _ lx ly lw lh ih <<<"$(line_of "$list" list)"
check "a click opens the list" test -n "$ih"
shot list "$wx" "$wy" "$ww" "$wh"
click_at $((lx + lw / 2)) $((ly + 1 + ih + ih / 2))   # the second item
check "a click chose FIREBIRD" dump_with "selected 1"

read -r tx ty <<<"$(centre 113)"
click_at "$tx" "$ty"
msg="$(probe message)"
check "mouse test: the connection opens" test "$(line_of "$msg" text)" = "text Conexão Ok!"
read -r _ mx my mw mh <<<"$(line_of "$msg" window)"
shot message-ok "$mx" "$my" "$mw" "$mh"
xdotool key Return
check "the dialog stays open after the test" still_open
check "a test saves nothing" lacks "$(settings)" "Banco"

dump="$(probe dialog)"
read -r _ bx by <<<"$(line_of "$dump" closebox)"
click_at "$bx" "$by"
wait_install
check "the close box ends the installation with 0" test "$status" = 0
out="$(cat "$work/install.out")"
check "silent: no success message" lacks "$out" "installed successfully"
check "the dialog was shown (nothing said about a missing desktop)" lacks "$out" "Configuração:"

saved="$(settings)"
check "saved Banco" contains "$saved" "Banco    REG_SZ    FIREBIRD"
check "saved Database" contains "$saved" "Database    REG_SZ    :$db"
check "saved Usuario" contains "$saved" "Usuario    REG_SZ    sa"
check "saved DirLog with its backslash" contains "$saved" 'DirLog    REG_SZ    D:\Logs\'
check "saved LogAtivo" contains "$saved" "LogAtivo    REG_SZ    FALSE"
check "the password is protected" contains "$saved" "Senha    REG_BINARY    "
ascii_hex="$(printf 's3cr3t' | od -An -tx1 | tr -d ' \n' | tr a-f A-F)"
utf16_hex="$(printf 's3cr3t' | iconv -t UTF-16LE | od -An -tx1 | tr -d ' \n' | tr a-f A-F)"
check "the password is not in the clear" test -n "$ascii_hex" -a -n "$utf16_hex"
check "the password is not in the clear (ASCII)" lacks "$saved" "$ascii_hex"
check "the password is not in the clear (UTF-16)" lacks "$saved" "$utf16_hex"

# --- reinstallation: the values saved before; "Ok" saves what the dialog holds --------------
"$wine" 'C:\svc\SvcWSTavro.exe' /UNINSTALL /SILENT >/dev/null 2>&1
wait_key_gone
install_in_background
dump="$(probe dialog)"
check "reinstall shows the saved database" contains "$dump" "|:$db|"
check "reinstall shows the saved user" contains "$dump" "control 107 Edit 18 78 161 21 |sa|"
check "reinstall shows FIREBIRD" test "$(line_of "$dump" selected)" = "selected 1"
check "reinstall shows the saved folder" contains "$dump" '|D:\Logs\|'
check "reinstall shows Log Ativo off" test "$(line_of "$dump" checked)" = "checked 0"
# Four fields changed, the database left: a tab selects the whole text of the field it reaches.
read -r fx fy <<<"$(centre 106)"
click_at "$fx" "$fy"
xdotool key Tab
type_text "operador"
xdotool key Tab Tab Down        # the kind list: FIREBIRD -> SQLSERVER
xdotool key Tab
type_text 'E:\Registro'
xdotool key Tab space           # Log Ativo on
check "the changes reached the dialog" dump_with "checked 1"
check "the changed user and folder are shown" \
  eval 'contains "$dump" "|operador|" && contains "$dump" "|E:\Registro|"'
read -r kx ky <<<"$(centre 112)"
click_at "$kx" "$ky"
wait_install
check "Ok ends the installation with 0" test "$status" = 0
saved_by_ok="$(settings)"
check "Ok saved the changed kind" contains "$saved_by_ok" "Banco    REG_SZ    SQLSERVER"
check "Ok saved the changed user" contains "$saved_by_ok" "Usuario    REG_SZ    operador"
check "Ok saved the changed folder" contains "$saved_by_ok" 'DirLog    REG_SZ    E:\Registro\'
check "Ok saved the changed switch" contains "$saved_by_ok" "LogAtivo    REG_SZ    TRUE"
check "Ok kept the database" contains "$saved_by_ok" "Database    REG_SZ    :$db"

finish
