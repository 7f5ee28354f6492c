#!/usr/bin/env bash
# The command channel and the access policy against real HTTPS pages, with the shipped build:
# calls admitted from the panel host and its subdomains, refused everywhere else, from frames
# and from page script that goes around the page API.
# Usage: policy_test.sh <velko-voting> <identifier>
source "$(dirname "$0")/netns.sh"
source "$(dirname "$0")/lib.sh"
shell=$1 identifier=$2

netns_setup "$e2e_tmp"
netns_start_server "$e2e_tmp" "$e2e_tmp/reports"
start_display
start_app shell "$shell"
wait_report "$e2e_tmp/reports" painted
screenshot "$OUT_DIR/panel.png"
wait_report "$e2e_tmp/reports" done
wmctrl -i -c "$(wait_window "$app_pid")"
wait_exit "$app_pid"
check_eq "$exit_status" 0 "exit status after closing the window"
cat "$XDG_DATA_HOME/$identifier"/cookies.sqlite* 2>/dev/null | grep -aq velko_test_cookie ||
  fail "the panel's cookie was not stored in $XDG_DATA_HOME/$identifier"
node "$(dirname "$0")/check_reports.mjs" "$e2e_tmp/reports" "$identifier" || {
  echo "reports:"; cat "$e2e_tmp/reports"; echo "shell log:"; cat "$e2e_tmp/shell.log"; exit 1;
}
