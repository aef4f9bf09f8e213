#!/usr/bin/env bash
# svcw_require_targets (cmake/SvcwRequire.cmake) on a small project: a missing target stops the
# configure with the name of what needs it and of the target; with every target there the
# configure goes through.
set -uo pipefail
cmake_dir="$(cd "$(dirname "$0")/../../cmake" && pwd)"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0

# configure <targets defined...>: configures a project that requires "present" and "needed"
configure() {
  rm -rf "$tmp/src" "$tmp/build"
  mkdir -p "$tmp/src"
  {
    echo 'cmake_minimum_required(VERSION 3.25)'
    echo 'project(RequireProbe LANGUAGES NONE)'
    echo "include(\"$cmake_dir/SvcwRequire.cmake\")"
    for t in "$@"; do echo "add_custom_target($t)"; done
    echo 'svcw_require_targets(ProbeProgram present needed)'
    echo 'add_custom_target(ProbeProgram ALL)'
  } >"$tmp/src/CMakeLists.txt"
  cmake -S "$tmp/src" -B "$tmp/build" >"$tmp/out" 2>&1
}

if configure present; then
  echo "FAIL: the configure went through without the target 'needed'"
  failed=1
elif ! grep -q "ProbeProgram needs needed" "$tmp/out"; then
  echo "FAIL: the configure stopped without naming the missing target:"
  cat "$tmp/out"
  failed=1
fi
if ! configure present needed; then
  echo "FAIL: the configure stopped with every target there:"
  cat "$tmp/out"
  failed=1
fi
[ "$failed" -eq 0 ] && echo "configure stops name the missing target"
exit "$failed"
