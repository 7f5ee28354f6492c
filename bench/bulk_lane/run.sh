#!/usr/bin/env bash
# What requests to the bulk lane's scheme that the lane refuses cost the shell: a frame of
# another origin inside the panel posts COUNT bodies of SIZE MiB to the scheme at once, and the
# UI process's peak resident memory (VmHWM) is printed before and after, with whether the shell
# still answers a call of the panel's afterwards. A benchmark: it prints figures and judges
# nothing but that the shell lived.
# Usage (as root): run.sh <velko-voting> [count (4)] [size MiB (512)]
here=$(cd "$(dirname "$0")" && pwd)
e2e="$here/../../tests/e2e"
source "$e2e/netns.sh"
source "$e2e/lib.sh"
shell=${1:-} count=${2:-4} mib=${3:-512}
[ -x "$shell" ] || fail "usage: $0 <velko-voting> [count] [size MiB]"

netns_setup "$e2e_tmp"
export VELKO_FIXTURES_DIR="$e2e_tmp/serve"
mkdir -p "$VELKO_FIXTURES_DIR"
echo "{\"count\":$count,\"mib\":$mib}" >"$VELKO_FIXTURES_DIR/plan.json"
reports="$e2e_tmp/reports"
netns_start_server "$e2e_tmp" "$reports" "$here/pages"
start_display
start_app shell "$shell"
window=$(wait_window "$app_pid")
wait_report "$reports" ready 60
peak_kib() { awk '/^VmHWM:/ {print $2}' "/proc/$app_pid/status"; }
before=$(peak_kib)
touch "$VELKO_FIXTURES_DIR/go"
wait_report "$reports" after 600
after=$(peak_kib)
kill -0 "$app_pid" 2>/dev/null || fail "the shell ended"
jq -c 'select(.name == "after") | .data' "$reports"
echo "UI process peak (VmHWM): $((before / 1024)) MiB before, $((after / 1024)) MiB after" \
  "$count x $mib MiB from a frame of another origin (+$(((after - before) / 1024)) MiB)"
wmctrl -i -c "$window"
wait_exit "$app_pid" 20
