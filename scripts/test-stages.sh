# Sourced by scripts/test.sh and the stages of scripts/test.d: the time of each stage, and the
# naming check run beside the tests.

# begin_stage NAME: ends the stage before (its time is printed), prints NAME as a heading.
# end_stage RC: ends the running stage. print_stage_times: the list of them, with the total.
stage_name=""
stage_start=$SECONDS
stage_times=()
minutes() { printf '%d min %02d s' $(($1 / 60)) $(($1 % 60)); }
end_stage() {
  [ -n "$stage_name" ] || return 0
  local took=$((SECONDS - stage_start)) outcome=""
  [ "${1:-0}" -eq 0 ] || outcome=" (failed)"
  echo "== $stage_name: $(minutes "$took")$outcome =="
  stage_times+=("$(printf '%-34s %s%s' "$stage_name" "$(minutes "$took")" "$outcome")")
  stage_name=""
}
begin_stage() {
  end_stage 0
  stage_name="$1"
  stage_start=$SECONDS
  echo "== $stage_name =="
}
print_stage_times() {
  local t
  echo "== time of each stage =="
  for t in "${stage_times[@]}"; do echo "  $t"; done
  echo "  $(printf '%-34s %s' total "$(minutes "$SECONDS")")"
}

# The naming check of a build (cmake/SvcwNamingCheck.cmake writes it as naming-check.sh) is the
# ctest test below, left out of the stages' ctest runs: clang-tidy parses every source, which
# takes minutes of both cores, while many tests spend their time waiting (on a server's restart,
# a time-out, Wine). So it runs in the background from the end of the build on, under Linux's
# idle scheduling policy (SCHED_IDLE: a waking test or server takes the processor from it at
# once, which nice 19 does not promise), and its outcome is waited for at the end: a refused
# name fails the run all the same.
naming_test='^layout_function_names_camel_case$'
check_pid=""
check_log=""
check_build=""
start_background_check() {
  [ -f "$1/naming-check.sh" ] || return 0
  check_build="$1"
  check_log="$(mktemp)"
  # A process group of its own (job control on for this one job), so that a stop ends
  # clang-tidy's processes with it. Not setsid: a new session is a new scheduling autogroup,
  # which Linux shares the processors with as an equal whatever its policy.
  set -m
  bash -c 'time chrt --idle 0 sh "$1"' naming-check "$1/naming-check.sh" >"$check_log" 2>&1 &
  check_pid=$!
  set +m
}
wait_background_check() {
  [ -n "$check_pid" ] || return 0
  local rc=0
  wait "$check_pid" || rc=$?
  check_pid=""
  echo "-- naming check of $check_build (${naming_test//[\^\$]/}, run when the processors were idle):"
  cat "$check_log"
  rm -f "$check_log"
  [ "$rc" -eq 0 ] || { echo "the naming check of $check_build failed"; return 1; }
}
stop_background_check() {
  [ -n "$check_pid" ] || return 0
  kill -- "-$check_pid" 2>/dev/null || true
  wait "$check_pid" 2>/dev/null || true
  check_pid=""
  rm -f "$check_log"
}
