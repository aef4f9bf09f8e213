#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need (scripts/packages.d/demo/
# and scripts/packages.d/); with --demo, only those of the demo (scripts/packages.d/demo/).
# Idempotent: packages already present are skipped by apt itself.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
lists=("$here"/packages.d/demo/*.txt)
case "${1:-}" in
  --demo) ;;
  "") lists+=("$here"/packages.d/*.txt) ;;
  *) echo "usage: $0 [--demo]" >&2; exit 2 ;;
esac
mapfile -t pkgs < <(cat "${lists[@]}" | sed -e 's/#.*//' -e 's/[[:space:]]//g' | grep -v '^$' | sort -u)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
