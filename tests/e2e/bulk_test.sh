#!/usr/bin/env bash
# The channel's bulk lane in the real window, against real HTTPS pages: installer chunks from
# the panel's top-level document reach the file through it with the answers, errors and
# progress events of the message channel; page script, a worker and frames that use the lane's
# scheme get nothing; a document that is being replaced loses its calls, not bytes; another
# page in the window is refused by the policy.
# Usage: bulk_test.sh <velko-voting>
source "$(dirname "$0")/netns.sh"
source "$(dirname "$0")/lib.sh"
shell=$1
here=$(dirname "$0")

netns_setup "$e2e_tmp"
export TMPDIR="$e2e_tmp/tmp"
mkdir -p "$TMPDIR"
netns_start_server "$e2e_tmp" "$e2e_tmp/reports" "$here/bulk-pages"
start_display
start_app shell "$shell"
wait_report "$e2e_tmp/reports" done 90
wmctrl -i -c "$(wait_window "$app_pid")"
wait_exit "$app_pid"
check_eq "$exit_status" 0 "exit status after closing the window"
node "$here/check_bulk.mjs" "$e2e_tmp/reports" "$TMPDIR/velko-update/bulk.AppImage" || {
  echo "reports:"; cat "$e2e_tmp/reports"; echo "shell log:"; grep -v a11y "$e2e_tmp/shell.log" | tail -n 20; exit 1;
}
