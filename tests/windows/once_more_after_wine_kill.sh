#!/usr/bin/env bash
# Runs a Windows test, and once more when its one fault was a program that Wine killed after the
# program had asked to end with status 0 (the test saw 137, SIGKILL, where it wanted 0). Under
# load Wine now and then ends a process that way at ExitProcess; that says nothing of ours, and
# the test's own report shows the program asked for 0. Any other failure fails at once.
# Usage: once_more_after_wine_kill.sh <test command...>
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$@" 2>&1 | tee "$out"
status=${PIPESTATUS[0]}
if [ "$status" -ne 0 ] && grep -q "expected '0', got '137'" "$out" && grep -q '^exit 0 after_ms ' "$out"; then
  echo "Wine killed the program at its exit; the test runs once more"
  "$@"
  status=$?
fi
exit "$status"
