#!/usr/bin/env bash
# The case check on a small source tree: a made-up PascalCase function or method is refused,
# in a source file and in a header it includes; camelCase names, the system's own names of the
# lists, and Google Benchmark's BM_ functions pass.
set -uo pipefail
tidy=${1:-clang-tidy}
check="$(dirname "$0")/check_case.py"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/src" "$tmp/build"
printf 'GravaMensagemLog\nlater ObsoleteThing src/x.cpp\n' >"$tmp/system.txt"
printf 'ServiceStart\n' >"$tmp/english.txt"

cat >"$tmp/src/Thing.h" <<'CODE'
struct Thing {
    void ServiceStart();
    void GravaMensagemLog();
    void tickIfDue();
    void TickIfDue();
};
CODE
cat >"$tmp/src/Thing.cpp" <<'CODE'
#include "Thing.h"
static void BM_Cycle() {}
static void runService() {}
static void RunService() {}
void Thing::TickIfDue() { BM_Cycle(); runService(); RunService(); }
CODE
printf '[{"directory": "%s", "file": "%s", "command": "c++ -std=c++20 -c %s"}]\n' \
  "$tmp/build" "$tmp/src/Thing.cpp" "$tmp/src/Thing.cpp" >"$tmp/build/compile_commands.json"

out=$(python3 "$check" --build "$tmp/build" --source "$tmp" --tidy "$tidy" --jobs 1 \
        --names "$tmp/system.txt" --names "$tmp/english.txt" src)
rc=$?
failed=0
expect() {
  if ! grep -q "$1" <<<"$out"; then echo "FAIL: expected $2"; failed=1; fi
}
refuse() {
  if grep -q "$1" <<<"$out"; then echo "FAIL: did not expect $2"; failed=1; fi
}
[ "$rc" -ne 0 ] || { echo "FAIL: the check passed a tree with PascalCase names"; failed=1; }
expect "src/Thing.h:5:.*'TickIfDue'" "the method TickIfDue of the header to be refused"
expect "src/Thing.cpp:4:.*'RunService'" "the function RunService to be refused"
refuse "ServiceStart\|GravaMensagemLog\|BM_Cycle\|'runService'\|'tickIfDue'" "a name that passes"
expect "2 names refused" "exactly two names refused"

sed -i 's/TickIfDue/tickIfDue2/' "$tmp/src/Thing.h"
cat >"$tmp/src/Thing.cpp" <<'CODE'
#include "Thing.h"
static void BM_Cycle() {}
void Thing::tickIfDue2() { BM_Cycle(); }
CODE
if ! python3 "$check" --build "$tmp/build" --source "$tmp" --tidy "$tidy" --jobs 1 \
       --names "$tmp/system.txt" --names "$tmp/english.txt" src >/dev/null; then
  echo "FAIL: the check refused a tree with camelCase and the system's names only"
  failed=1
fi
[ "$failed" -eq 0 ] && echo "PASS"
exit "$failed"
