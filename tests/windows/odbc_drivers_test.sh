#!/usr/bin/env bash
# SvcWSTavro.exe /CHECK under Wine finds the SQL Server profile's ODBC driver by the vendors'
# names in order of preference: the host's unixODBC (which Wine's odbc32 hands SQLDrivers to)
# registers Debian's SQLite ODBC driver under "SQL Server" and "ODBC Driver 17 for SQL Server",
# and the registry's 32-bit view has "ODBC Driver 18 for SQL Server", which a 64-bit program
# cannot load. The connection goes through 17 (the first loadable one in the order 18, 17,
# Native Client 11.0, SQL Server), /CHECK names it with the other one seen and warns about the
# 32-bit-only 18; drivers.conf naming a driver still wins.
#   odbc_drivers_test.sh EXE       (prints "N passed, N failed" last)
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
exe="$(realpath "$1")"
. "$root/tests/windows/wine_checks.sh"
start_own_wine_prefix
. "$root/tests/windows/cycle_fixtures.sh" svcw-odbc-drivers

cycle_setup "$exe" || exit 1
rm "$work/drivers.conf"
sqlite_driver="$(odbcinst -q -d -n SQLite3 | sed -n 's/^Driver=//p')"
export ODBCSYSINI="$work/odbc"
mkdir -p "$ODBCSYSINI"
for name in "SQL Server" "ODBC Driver 17 for SQL Server" SQLite3; do
  printf '[%s]\nDescription=%s\nDriver=%s\n\n' "$name" "$name" "$sqlite_driver"
done >"$ODBCSYSINI/odbcinst.ini"
: >"$ODBCSYSINI/odbc.ini"
"$wine" reg add 'HKLM\Software\ODBC\ODBCINST.INI\ODBC Drivers' /v "ODBC Driver 18 for SQL Server" \
  /d Installed /reg:32 /f >/dev/null 2>&1
reg_add Banco SQLSERVER
reg_add Database ":$db"
reg_add DirLog "$work_win"
reg_add EndWeb "https://localhost:9/services/x"

run_check() {
  "$wine" "$work/SvcWSTavro.exe" /CHECK </dev/null 2>"$work/check.err" | tr -d '\r' >"$work/check.out"
}
printed() { grep -qF -- "$1" "$work/check.out" || { echo "--- /CHECK printed:"; cat "$work/check.out"; false; } >&2; }

run_check
check "connected through the SQL Server profile" printed "database connection: OK - DevartSQLServer"
check "the table check ran on that connection" printed "table INT_CHAMADA_RECALL: OK"
check "the first loadable name in order, the other one seen" printed \
  "  ODBC driver ODBC Driver 17 for SQL Server (the first installed of ODBC Driver 18 for SQL Server; ODBC Driver 17 for SQL Server; SQL Server Native Client 11.0; SQL Server); also installed: SQL Server"
check "the 32-bit-only driver reported" printed \
  "ODBC driver: WARNING - ODBC Driver 18 for SQL Server is installed for 32-bit programs only"

# Only "SQL Server" left: that one is taken.
sed -i '/^\[ODBC Driver 17 for SQL Server\]/,/^$/d' "$ODBCSYSINI/odbcinst.ini"
run_check
check "with 17 gone, SQL Server is taken" printed "  ODBC driver SQL Server (the first installed of"
check "and still connects" printed "database connection: OK - DevartSQLServer"

# drivers.conf names its driver: no choice is made.
printf '[DevartSQLServer]\nbackend = odbc\nconnect = DRIVER={SQLite3};Database=${DataBase}\n' \
  >"$work/drivers.conf"
run_check
check "drivers.conf wins" printed "database connection: OK - DevartSQLServer"
check "no driver chosen then" eval '! grep -q "^  ODBC driver " "$work/check.out"'

[ "$failed" -eq 0 ]
