#!/usr/bin/env bash
# The Debian package as an administrator uses it, under a throw-away systemd (tests/systemd/lib.sh,
# whose overlays keep the machine's dpkg database, /etc, /usr and /var untouched): installed
# with apt-get, registered with /INSTALL /SILENT, started, reinstalled over itself (an upgrade),
# removed and purged, after which nothing of it is left.
#
# Usage: install_test.sh PACKAGE_DIR   (as root; PACKAGE_DIR holds svcwstavro_*.deb)
# Prints "N passed, N failed" last; exits 77 (skipped) when it cannot run here.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
package_dir="${1:?usage: install_test.sh PACKAGE_DIR}"
if [ "$(id -u)" -ne 0 ] || [ ! -x /lib/systemd/systemd ]; then
  echo "skipped: needs root and systemd"
  exit 77
fi
deb="$(ls "$package_dir"/svcwstavro_*.deb 2>/dev/null | head -n 1)"
[ -n "$deb" ] || { echo "no package in $package_dir"; exit 1; }
. "$root/tests/systemd/lib.sh"

. "$root/tests/support/checks.sh"
finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
}
trap svcw_sd_cleanup EXIT
trap 'exit 1' INT TERM HUP

# What this machine's own dpkg says before, to compare afterwards.
host_before="$(dpkg-query -W -f='${db:Status-Abbrev}' svcwstavro 2>/dev/null)"

svcw_sd_boot 90 || { failed=1; finish; exit 1; }
inside() { svcw_sd_run "$@"; }
quiet() { "$@" >/dev/null 2>&1; }
apt_get() { # apt-get inside, without prompts; output kept for a failure
  inside env DEBIAN_FRONTEND=noninteractive apt-get -y -q --no-install-recommends "$@" \
    >>"$SVCW_SD_DIR/apt.log" 2>&1 || { tail -n 30 "$SVCW_SD_DIR/apt.log"; return 1; }
}
# The package reaches the namespace through its root as this machine sees it.
cp "$deb" "$(svcw_sd_path /var/tmp)/"
inner_deb="/var/tmp/$(basename "$deb")"
# A container's policy-rc.d forbids maintainer scripts to start or stop services; inside (on
# the overlay only) the machine is a real one.
inside rm -f /usr/sbin/policy-rc.d
mode() { [ "$(inside stat -c %a "$1" 2>/dev/null)" = "$2" ]; }
status_is() { [ "$(inside dpkg-query -W -f='${db:Status-Abbrev}' svcwstavro 2>/dev/null)" = "$1" ]; }
main_pid() { inside systemctl show -p MainPID --value SrvTavro.service; }
unit_state() { inside systemctl is-enabled SrvTavro.service 2>/dev/null; }
leftovers() { # every path of the package or its service still there
  inside find /etc /usr /var /opt /srv \( -iname '*svcwstavro*' -o -iname 'SrvTavro*' \) -print 2>/dev/null
}

# ---- install
check "apt-get install ./package" apt_get install "$inner_deb"
check "dpkg has it installed" status_is "ii "
check "executable, vendor unit, manual page, copyright and changelog" \
  inside test -x /usr/sbin/SvcWSTavro -a -f /usr/lib/systemd/system/SrvTavro.service \
  -a -f /usr/share/man/man8/SvcWSTavro.8.gz -a -f /usr/share/doc/svcwstavro/copyright \
  -a -f /usr/share/doc/svcwstavro/changelog.gz
check "settings folder made 0755" mode /etc/svcwstavro 755
check "log folder made 0750" mode /var/log/svcwstavro 750
check "systemd knows the vendor unit, neither enabled nor started" \
  eval '[ "$(unit_state)" = disabled ] && ! quiet inside systemctl is-active SrvTavro.service'
help="$(inside /usr/sbin/SvcWSTavro --help 2>&1)"
check "SvcWSTavro --help" eval '[ "$(tail -n 1 <<<"$help")" = "See SvcWSTavro(8)." ]'
check "man SvcWSTavro finds the page" quiet inside man -w 8 SvcWSTavro

# ---- register and start
check "/INSTALL /SILENT" inside env -u DISPLAY /usr/sbin/SvcWSTavro /INSTALL /SILENT </dev/null
check "the unit is enabled and the settings written" \
  eval '[ "$(unit_state)" = enabled ] && inside test -f /etc/svcwstavro/registry.reg'
check "systemctl start SrvTavro" inside systemctl start SrvTavro.service
check "the service runs" quiet inside systemctl is-active SrvTavro.service
check "its start is in the activity log" \
  inside grep -q "Serviço iniciado." /var/log/svcwstavro/LogSrvWSTavro.txt
# systemd sets the folder of LogsDirectory= to the unit's mode at every start.
check "the log folder is still 0750 after the start" mode /var/log/svcwstavro 750

# ---- an upgrade (the same package again): the registration stays, the service restarts
pid_before="$(main_pid)"
check "apt-get reinstall" apt_get install --reinstall "$inner_deb"
check "still enabled and running after the upgrade" \
  eval '[ "$(unit_state)" = enabled ] && quiet inside systemctl is-active SrvTavro.service'
check "restarted with the new program" eval '[ "$(main_pid)" != "$pid_before" ] && [ "$(main_pid)" != 0 ]'

# ---- remove: the service stopped and unregistered, the settings and logs kept
check "apt-get remove" apt_get remove svcwstavro
check "dpkg keeps only its configuration" status_is "rc "
check "the service is stopped" eval '! quiet inside systemctl is-active SrvTavro.service'
check "the unit /INSTALL wrote is gone and nothing is enabled" \
  eval '! inside test -e /etc/systemd/system/SrvTavro.service &&
        ! inside test -e /etc/systemd/system/multi-user.target.wants/SrvTavro.service'
check "the program is gone" eval '! inside test -e /usr/sbin/SvcWSTavro'
check "settings, machine key and log kept" \
  inside test -f /etc/svcwstavro/registry.reg -a -f /etc/svcwstavro/machine.key \
  -a -f /var/log/svcwstavro/LogSrvWSTavro.txt

# ---- purge: nothing left
check "apt-get purge" apt_get purge svcwstavro
inside rm -f "$inner_deb"
check "dpkg no longer knows it" eval '! quiet inside dpkg-query -W svcwstavro || status_is "pn "'
left="$(leftovers)"
check "nothing of the package is left" eval '[ -z "$left" ]'
[ -z "$left" ] || echo "$left"
check "systemd no longer knows the unit" \
  eval '[ "$(inside systemctl show -p LoadState --value SrvTavro.service)" = not-found ]'

svcw_sd_poweroff 60
check "this machine's dpkg database is untouched" \
  eval '[ "$(dpkg-query -W -f="\${db:Status-Abbrev}" svcwstavro 2>/dev/null)" = "$host_before" ]'
finish
