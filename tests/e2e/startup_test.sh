#!/usr/bin/env bash
# Fatal startup failures: the message line and exit status 101, whatever the arguments and
# environment the process starts with.
# Usage: startup_test.sh <variant-dir>
source "$(dirname "$0")/lib.sh"
dir=$1

start_display

expect_fatal() {
  local program=$1 message=$2 status
  set +e
  VELKO_PANEL_URL=https://panel.velko.ir/ timeout 20 "$program" https://panel.velko.ir/ --flag >"$e2e_tmp/out" 2>"$e2e_tmp/err"
  status=$?
  set -e
  check_eq "$status" 101 "exit status of $(basename "$program")"
  grep -qxF "$message" "$e2e_tmp/err" || fail "$(basename "$program"): expected '$message' in: $(cat "$e2e_tmp/err")"
}
expect_fatal "$dir/shell-http-only" "invalid VELKO_PANEL_URL: missing-scheme-non-relative-URL"
expect_fatal "$dir/shell-letters-no-colon" "invalid VELKO_PANEL_URL: missing-scheme-non-relative-URL"
expect_fatal "$dir/shell-https-nothing" "invalid VELKO_PANEL_URL: host-missing"
# A setup step that throws ends the same way as one that fails.
expect_fatal "$dir/shell-setup-throws" "Failed to setup app: the window cannot be made"

# Without a display the window system cannot be set up.
set +e
env -u DISPLAY -u WAYLAND_DISPLAY "$dir/shell-empty-address" >"$e2e_tmp/out" 2>"$e2e_tmp/err"
status=$?
set -e
check_eq "$status" 101 "exit status without a display"
grep -q '^error while running velko desktop shell: ' "$e2e_tmp/err" || fail "no display: $(cat "$e2e_tmp/err")"

# An upper-case scheme fails the byte test for "http" and shows the application page.
start_app upper "$dir/shell-upper-scheme"
w=$(wait_window "$app_pid")
sleep 2
size=$(window_size "$w")
geometry=$(xwininfo -id "$w" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x "+" y}')
check_eq "$(colours_in "${size}+${geometry}")" 1 "colours in the application page"
wmctrl -i -c "$w"
wait_exit "$app_pid"
check_eq "$exit_status" 0 "exit status after close"
echo "startup test passed"
