#!/usr/bin/env bash
# The service installed, run, watched by its watchdog and removed under a real systemd, with the
# SvcWSTavro of the normal build (tests/systemd/service_test.sh).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
exec bash "$root/tests/systemd/service_test.sh" "$root/build"
