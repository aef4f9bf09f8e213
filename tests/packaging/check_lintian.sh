#!/usr/bin/env bash
# Debian's package checker has no error and no warning on the packages in OUT_DIR (the program's
# and its -dbgsym package).
# Usage: check_lintian.sh OUT_DIR
set -uo pipefail
out="$1"
shopt -s nullglob
debs=("$out"/*.deb)
if [ ${#debs[@]} -ne 2 ]; then
  echo "lintian: expected the package and its -dbgsym package in $out, found: ${debs[*]}"
  exit 1
fi
report="$(lintian --display-level '>=warning' "${debs[@]}" 2>&1)"
echo "$report"
if grep -qE '^[EW]: ' <<<"$report"; then
  echo "lintian: errors or warnings above"
  exit 1
fi
if grep -qvE '^(running with root privileges is not recommended!)?$' <<<"$report"; then
  echo "lintian: unexpected output above"
  exit 1
fi
echo "lintian: clean"
