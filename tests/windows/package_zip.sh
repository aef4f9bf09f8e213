#!/usr/bin/env bash
# The zip CPack makes from the Windows build: exactly the stripped SvcWSTavro.exe of the MSI and
# the install guide, in a folder of the package's name; the guide in CRLF lines with what an
# administrator needs; the program in it runs.
#   package_zip.sh CPackConfig.cmake STAGE_EXE WINE_RUN WINEPREFIX
set -uo pipefail
config="$1"
stage_exe="$2"
wine_run="$3"
prefix="$4"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
. "$(dirname "${BASH_SOURCE[0]}")/wine_checks.sh"

cpack --config "$config" -B "$work/out" >"$work/cpack.log" 2>&1
status=$?
check "cpack makes the zip" test $status -eq 0
[ $status -eq 0 ] || cat "$work/cpack.log"
zip="$(ls "$work"/out/*.zip 2>/dev/null | head -n 1)"
check "zip named for version and platform" test "$(basename "$zip")" = "SvcWSTavro-1.0.0-win64.zip"
(cd "$work" && cmake -E tar xf "$zip")
top="$work/SvcWSTavro-1.0.0-win64"
files="$(cd "$top" 2>/dev/null && find . -type f | sort | tr '\n' ' ')"
check "exactly the program and the guide" test "$files" = "./INSTALL.txt ./SvcWSTavro.exe "
check "the program as in the MSI" cmp -s "$top/SvcWSTavro.exe" "$stage_exe"
symbols="$(x86_64-w64-mingw32-objdump -t "$top/SvcWSTavro.exe" 2>&1)"
check "the program stripped" contains "$symbols" "no symbols"

guide="$top/INSTALL.txt"
check "guide in CRLF lines only" test "$(grep -c $'\r$' "$guide")" -eq "$(wc -l <"$guide")"
text="$(tr -d '\r' <"$guide")"
for words in 'SvcWSTavro.exe" /INSTALL' '/UNINSTALL' 'sc start SrvTavro' 'sc stop SrvTavro' \
  'msiexec /i SvcWSTavro-1.0.0-win64.msi' 'msiexec /x SvcWSTavro-1.0.0-win64.msi' \
  'HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\ZRM\WSTavro' 'LogSrvWSTavro.txt' 'C:\Temp\' \
  'Testar Conexão ao Banco' 'Run as administrator'; do
  check "guide: $words" contains "$text" "$words"
done

out="$("$wine_run" "$prefix" "$top/SvcWSTavro.exe" --version 2>&1 | tr -d '\r')"
check "the zipped program runs" test "$out" = "SvcWSTavro 1.0.0"

finish
