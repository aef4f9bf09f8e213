#!/usr/bin/env bash
# cmake --install lays out the executable, the systemd unit naming it, and the two folders.
set -euo pipefail
build="$1"
dest="$(mktemp -d)"
trap 'rm -rf "$dest"' EXIT
DESTDIR="$dest" cmake --install "$build" --prefix /usr >/dev/null
fail() { echo "install layout: $*"; exit 1; }
[ -x "$dest/usr/sbin/SvcWSTavro" ] || fail "no executable in /usr/sbin"
unit="$dest/usr/lib/systemd/system/SrvTavro.service"
[ -f "$unit" ] || fail "no unit"
grep -qx 'ExecStart="/usr/sbin/SvcWSTavro"' "$unit" || fail "unit does not run the installed executable"
grep -qx 'Environment="SVCWSTAVRO_CONFIG_DIR=/etc/svcwstavro"' "$unit" || fail "unit lacks the config folder"
[ -d "$dest/etc/svcwstavro" ] || fail "no configuration folder"
[ -d "$dest/var/log/svcwstavro" ] || fail "no log folder"
[ "$(stat -c %a "$dest/var/log/svcwstavro")" = 750 ] || fail "log folder is not 0750"
[ -f "$dest/usr/share/man/man8/SvcWSTavro.8.gz" ] || fail "no manual page"
[ -f "$dest/usr/share/doc/svcwstavro/copyright" ] || fail "no copyright file"
echo "install layout ok"
