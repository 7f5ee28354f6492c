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
node "$(dirname "$0")/check_reports.mjs" "$e2e_tmp/reports" "$identifier" || {
  echo "reports:"; cat "$e2e_tmp/reports"; echo "shell log:"; cat "$e2e_tmp/shell.log"; exit 1;
}
