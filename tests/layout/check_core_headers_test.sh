#!/usr/bin/env bash
# The core-header check on small source trees: each header an adapter may use, and each adapter's
# own header, must fail it from a core folder and pass from src/platform/; the standard library
# and the core's own libraries pass anywhere.
set -uo pipefail
check="$(dirname "$0")/check_core_headers.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
passed=0 failed=0

# expect <clean|flagged> <include line> <files under src...>: the line in each of the files
expect() {
  local want=$1 line=$2 got file
  shift 2
  rm -rf "$tmp/src"
  for file in "$@"; do
    mkdir -p "$tmp/src/$(dirname "$file")"
    printf '// x\n%s\nint x;\n' "$line" >"$tmp/src/$file"
  done
  if bash "$check" "$tmp/src" >/dev/null; then got=clean; else got=flagged; fi
  if [ "$got" = "$want" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: '$line' in $* came out $got, expected $want"
  fi
}

adapter_headers=(
  '<unistd.h>' '<sys/stat.h>' '<netinet/in.h>' '<linux/limits.h>' '<systemd/sd-daemon.h>'
  '<FL/Fl.H>' '<FL/fl_utf8.h>' '<FL/Fl_Double_Window.H>' '<X11/Xlib.h>' '<sodium.h>'
  '<sodium/crypto_secretbox.h>' '<curl/curl.h>' '<soci/firebird/soci-firebird.h>'
  '<soci/odbc/soci-odbc.h>' '<soci/soci.h>' '<windows.h>' '<Windows.h>' '<winreg.h>' '<WinSvc.h>'
  '<winsock2.h>' '<ws2tcpip.h>' '<sql.h>' '<sqlext.h>' '"windows.h"' '<shlobj.h>'
)
core_files=(util/Log.cpp recall/Soap.h data/Db.cpp config/Reg.hpp service/Main.cpp)
forms=('#include %s' '  #  include %s' '#include%s')
i=0
for h in "${adapter_headers[@]}"; do
  # shellcheck disable=SC2059
  line=$(printf "${forms[i % ${#forms[@]}]}" "$h")
  expect flagged "$line" "${core_files[i % ${#core_files[@]}]}"
  expect clean "$line" platform/posix/Adapter.cpp platform/windows/Adapter.cpp
  i=$((i + 1))
done
for h in '<string>' '<cstdio>' '<csignal>' '<libxml/parser.h>' '"util/UFuncoes.h"' \
         '"data/platform_names.h"'; do
  expect clean "#include $h" "${core_files[@]}"
done
# An adapter's header: refused from every core folder, however its path is spelled; an adapter
# (and a platform's process entry) may include another adapter's.
adapter_includes=('"platform/posix/system/PosixPlatform.h"' '<platform/curl/CurlHttp.h>'
                  '"../platform/windows/db/OdbcDatabase.h"' '"src/platform/posix/db/SociDatabase.h"')
for h in "${adapter_includes[@]}"; do
  for f in "${core_files[@]}"; do
    expect flagged "#include $h" "$f"
  done
  expect clean "#include $h" platform/posix/service/Main.cpp platform/windows/service/Main.cpp
done
expect clean "// #include <unistd.h> is for the adapters" "${core_files[@]}"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
