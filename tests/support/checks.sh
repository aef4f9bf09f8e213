# Result lines for the shell-driven tests; source it, then end with "$passed passed, $failed failed".
#   check NAME COMMAND...        runs the command: "PASS NAME" or "FAIL NAME", counted
#   eventually SECONDS COMMAND... true once the command succeeds, false after SECONDS
passed=0
failed=0
check() {
  local name="$1"
  shift
  if "$@"; then
    passed=$((passed + 1))
    echo "PASS $name"
  else
    failed=$((failed + 1))
    echo "FAIL $name"
  fi
}
eventually() {
  local end=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.3
  done
}
