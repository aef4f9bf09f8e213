#!/usr/bin/env bash
# A throw-away systemd for whole-system tests: systemd runs as PID 1 of private PID, mount, UTS,
# IPC and cgroup namespaces on this machine's own files, and whatever it writes stays inside.
#
# Source this file from a bash test script (as root), then:
#
#   svcw_sd_boot [SECONDS]     boots it and waits (default 60 s) until it is up (`systemctl
#                              is-system-running` says running or degraded); returns non-zero,
#                              with the boot log on stderr, when it does not come up. Sets
#                              SVCW_SD_PID  the pid of that systemd as this machine sees it
#                              SVCW_SD_DIR  a private scratch folder of the host (removed at
#                                           clean-up; put the test's own files there); inside,
#                                           the same folder is SVCW_SD_SHARE (/run/svcw-share),
#                                           since the host's /tmp is not seen there
#   svcw_sd_run CMD [ARG...]   runs a command inside (PID and mount namespaces of that systemd)
#                              with standard input, output and error passed through; returns
#                              the command's status. E.g. `svcw_sd_run systemctl start X`.
#   svcw_sd_path PATH          prints the host path under which PATH inside can be read, e.g.
#                              `cat "$(svcw_sd_path /var/log/x.txt)"` (only while it runs)
#   svcw_sd_wait_gone [SECONDS] waits until that systemd has ended (default 90 s); non-zero
#                              if it is still there
#   svcw_sd_poweroff [SECONDS] `systemctl poweroff` inside, then waits for the end (default
#                              90 s) and kills it on time-out; non-zero if it had to be killed
#   svcw_sd_cleanup            ends it if still running (poweroff, then kill) and removes
#                              everything it left: SVCW_SD_DIR, its cgroups. Idempotent; call it
#                              from an EXIT trap, and turn signals into exits so it runs:
#                                trap svcw_sd_cleanup EXIT; trap 'exit 1' INT TERM HUP
#
# If the test script is killed outright, its namespace ends with it (parent-death signal), but
# the scratch folder and empty cgroups named svcw-systemd.* stay behind.
#
# What is private inside (so a test leaves nothing on this machine):
#   /etc, /usr, /var, /opt, /srv  copy-on-write overlays over this machine's folders: a test may
#                      install packages or files there (cmake --install, dpkg -i, /INSTALL) and
#                      every change is gone at clean-up. Changes made on this machine meanwhile
#                      show through where the test has not written.
#   /run, /tmp, /var/tmp  empty tmpfs (systemd's boot clean-up of /tmp never reaches the host's);
#                      so nothing under the host's /tmp or /var/tmp is seen inside, a checkout
#                      or build there included: stage what goes in under SVCW_SD_DIR on this
#                      side (DESTDIR=$SVCW_SD_DIR/stage cmake --install ...) and copy it in from
#                      SVCW_SD_SHARE
#   /etc/systemd/system   empty tmpfs, except units masked so that nothing of the host's
#                      hardware, kernel settings, consoles or network services is touched
#   /dev/console       a file: systemd's console output goes to SVCW_SD_DIR/console.log
# Shared with this machine: the network (127.0.0.1 reaches the host's servers), /home, /root,
# /work-like data folders outside the overlays, devices, the kernel.
#
# Environment read by svcw_sd_boot:
#   SVCW_SD_EXTRA_MASK  extra unit names to mask, separated by blanks
#   SVCW_SD_KEEP        absolute folders inside (blank-separated) whose contents must outlive
#                       the poweroff, e.g. a log folder: each is a bind mount of the host folder
#                       SVCW_SD_DIR/keep/<folder>, readable there after the end (it cannot be
#                       removed inside, being a mount point)

svcw_sd_units_masked=(
  getty.target console-getty.service serial-getty@.service getty@.service
  systemd-udevd.service systemd-udevd-control.socket systemd-udevd-kernel.socket
  systemd-udev-trigger.service systemd-udev-settle.service systemd-hwdb-update.service
  systemd-sysctl.service systemd-modules-load.service kmod-static-nodes.service
  systemd-tmpfiles-setup-dev.service systemd-binfmt.service proc-sys-fs-binfmt_misc.automount
  systemd-remount-fs.service systemd-fsck-root.service systemd-repart.service
  systemd-firstboot.service systemd-timesyncd.service systemd-networkd.service
  systemd-networkd.socket systemd-resolved.service systemd-logind.service
  systemd-pcrphase.service systemd-pcrphase-sysinit.service
  systemd-ask-password-wall.path systemd-ask-password-console.path
  cron.service e2scrub_reap.service e2scrub_all.timer fstrim.timer apt-daily.timer
  apt-daily-upgrade.timer man-db.timer
)

SVCW_SD_PID=
SVCW_SD_DIR=
# shellcheck disable=SC2034 # read by the scripts that source this file
SVCW_SD_SHARE=/run/svcw-share
svcw_sd_unshare_pid=
svcw_sd_cgroups=()

# Makes a fresh cgroup of its own in every writable hierarchy and prints their paths, so the
# namespaced systemd (under a cgroup namespace rooted there) never meets another instance's or
# the host's cgroups.
svcw_sd_make_cgroups() {
  local name="$1" h
  for h in /sys/fs/cgroup/systemd /sys/fs/cgroup/unified /sys/fs/cgroup/*; do
    [ -f "$h/cgroup.procs" ] || continue
    case " ${svcw_sd_cgroups[*]} " in *" $h/$name "*) continue ;; esac
    local base
    base="$h$(awk -F: -v h="$(basename "$h")" '
      ($2 == "" && h == "unified") || $2 == h || $2 == "name=" h { print $3; exit }' /proc/self/cgroup)"
    [ -d "$base" ] || base="$h"
    mkdir "$base/$name" 2>/dev/null || continue
    svcw_sd_cgroups+=("$base/$name")
  done
}

svcw_sd_boot() {
  local timeout="${1:-60}" i state
  SVCW_SD_DIR="$(mktemp -d "${TMPDIR:-/tmp}/svcw-systemd.XXXXXX")" || return 1
  chmod 0755 "$SVCW_SD_DIR"
  : >"$SVCW_SD_DIR/console.log"
  local extra=()
  read -r -a extra <<<"${SVCW_SD_EXTRA_MASK:-}"
  printf '%s\n' "${svcw_sd_units_masked[@]}" "${extra[@]}" >"$SVCW_SD_DIR/masked"
  local keep=() k
  read -r -a keep <<<"${SVCW_SD_KEEP:-}"
  for k in "${keep[@]}"; do
    case "$k" in
      /*) mkdir -p "$SVCW_SD_DIR/keep$k" ;;
      *) echo "systemd lib: SVCW_SD_KEEP takes absolute folders: $k" >&2; return 1 ;;
    esac
  done
  printf '%s\n' "${keep[@]}" >"$SVCW_SD_DIR/kept"
  cat >"$SVCW_SD_DIR/boot.sh" <<'BOOT'
#!/bin/sh
# Runs as PID 1 of the new namespaces, before systemd.
set -e
dir="$1"
mount --make-rprivate /
# Everything read from the scratch folder is taken before /tmp (where it may lie) is covered.
mount --bind "$dir/console.log" /dev/console
mount -t tmpfs -o mode=0755 tmpfs /run
mkdir -m 0700 /run/.svcw-overlay
mount -t tmpfs -o mode=0700 tmpfs /run/.svcw-overlay
cp "$dir/masked" /run/.svcw-overlay/masked
mkdir /run/svcw-share
mount --bind "$dir" /run/svcw-share
for top in etc usr var opt srv; do
  [ -d "/$top" ] || continue
  mkdir -p "/run/.svcw-overlay/$top/upper" "/run/.svcw-overlay/$top/work"
  mount -t overlay overlay \
    -o "lowerdir=/$top,upperdir=/run/.svcw-overlay/$top/upper,workdir=/run/.svcw-overlay/$top/work" "/$top"
done
while read -r kept; do
  [ -n "$kept" ] || continue
  mkdir -p "$kept"
  mount --bind "$dir/keep$kept" "$kept"
done <"$dir/kept"
mount -t tmpfs -o mode=1777 tmpfs /tmp
mount -t tmpfs -o mode=1777 tmpfs /var/tmp
mount -t tmpfs -o mode=0755 tmpfs /etc/systemd/system
while read -r unit; do
  [ -n "$unit" ] && ln -s /dev/null "/etc/systemd/system/$unit"
done </run/.svcw-overlay/masked
exec /lib/systemd/systemd --system --unit=multi-user.target --log-color=no </dev/null >/dev/console 2>&1
BOOT
  chmod 0755 "$SVCW_SD_DIR/boot.sh"

  svcw_sd_make_cgroups "svcw-systemd.$(basename "$SVCW_SD_DIR" | cut -d. -f2)"
  # The subshell enters the new cgroups first, so unshare's cgroup namespace is rooted there.
  (
    local cg
    for cg in "${svcw_sd_cgroups[@]}"; do echo "$BASHPID" 2>/dev/null >"$cg/cgroup.procs" || true; done
    # Should the test script die without its clean-up, the parent-death signal ends unshare
    # and --kill-child then ends systemd, and with it every process of the namespace.
    exec setpriv --pdeathsig KILL unshare --pid --fork --kill-child --mount --mount-proc --uts --ipc --cgroup \
      "$SVCW_SD_DIR/boot.sh" "$SVCW_SD_DIR" </dev/null >>"$SVCW_SD_DIR/console.log" 2>&1
  ) &
  svcw_sd_unshare_pid=$!
  for ((i = 0; i < 50; i++)); do
    SVCW_SD_PID="$(awk '{ print $1 }' "/proc/$svcw_sd_unshare_pid/task/$svcw_sd_unshare_pid/children" 2>/dev/null)"
    [ -n "$SVCW_SD_PID" ] && break
    sleep 0.1
  done
  if [ -z "$SVCW_SD_PID" ]; then
    echo "systemd lib: the namespace did not start" >&2
    cat "$SVCW_SD_DIR/console.log" >&2
    return 1
  fi
  for ((i = 0; i < timeout * 4; i++)); do
    state="$(svcw_sd_run systemctl is-system-running 2>/dev/null)" || true
    case "$state" in
      running | degraded) return 0 ;;
    esac
    kill -0 "$SVCW_SD_PID" 2>/dev/null || break
    sleep 0.25
  done
  echo "systemd lib: systemd did not come up (state: ${state:-none})" >&2
  tail -n 40 "$SVCW_SD_DIR/console.log" >&2
  svcw_sd_run systemctl --failed --no-pager >&2 2>/dev/null || true
  return 1
}

svcw_sd_run() {
  [ -n "$SVCW_SD_PID" ] || { echo "systemd lib: not booted" >&2; return 1; }
  nsenter -t "$SVCW_SD_PID" -m -p -u -i -C -- "$@"
}

svcw_sd_path() {
  printf '/proc/%s/root%s\n' "$SVCW_SD_PID" "$1"
}

svcw_sd_wait_gone() {
  local timeout="${1:-90}" i
  [ -n "$svcw_sd_unshare_pid" ] || return 0
  for ((i = 0; i < timeout * 10; i++)); do
    kill -0 "$svcw_sd_unshare_pid" 2>/dev/null || { wait "$svcw_sd_unshare_pid" 2>/dev/null; return 0; }
    sleep 0.1
  done
  return 1
}

svcw_sd_poweroff() {
  local timeout="${1:-90}"
  [ -n "$svcw_sd_unshare_pid" ] || return 0
  kill -0 "$svcw_sd_unshare_pid" 2>/dev/null || return 0
  svcw_sd_run systemctl poweroff --no-block >/dev/null 2>&1 || true
  svcw_sd_wait_gone "$timeout" && return 0
  echo "systemd lib: poweroff did not end systemd within ${timeout} s; killing it" >&2
  # Killing PID 1 of a PID namespace ends every process in it.
  kill -KILL "$SVCW_SD_PID" 2>/dev/null || true
  svcw_sd_wait_gone 10
  return 1
}

svcw_sd_cleanup() {
  local cg d
  svcw_sd_poweroff 60 || true
  # Empty cgroups the instance left (deepest first); a cgroup still holding a process stays.
  for cg in "${svcw_sd_cgroups[@]}"; do
    [ -d "$cg" ] || continue
    find "$cg" -depth -type d 2>/dev/null | while read -r d; do rmdir "$d" 2>/dev/null || true; done
  done
  svcw_sd_cgroups=()
  [ -n "$SVCW_SD_DIR" ] && rm -rf "$SVCW_SD_DIR"
  SVCW_SD_DIR=
  SVCW_SD_PID=
  svcw_sd_unshare_pid=
}
