#!/usr/bin/env bash
# A web process that dies under the panel, with the shipped build: the window loads the panel
# again and its page API answers; after a few deaths in a short while the shell stops trying
# and shows a plain message instead of a frozen frame, and it still closes with status 0.
# Usage: crash_test.sh <velko-voting>
source "$(dirname "$0")/netns.sh"
source "$(dirname "$0")/lib.sh"
shell=$1
here=$(dirname "$0")
reports="$e2e_tmp/reports"

netns_setup "$e2e_tmp"
netns_start_server "$e2e_tmp" "$reports" "$here/crash-pages"
start_display
start_app shell "$shell"
w=$(wait_window "$app_pid")

alive_count() { grep -c '"name":"alive"' "$reports" || true; }
# The web processes of the shell: its descendants of that name, inside the sandbox or not.
web_processes() {
  ps -e -o pid=,ppid=,comm= | awk -v root="$1" '
    { parent[$1] = $2; name[$1] = $3 }
    END {
      for (p in name) {
        if (name[p] != "WebKitWebProces") continue
        for (q = parent[p]; q > 1 && q != root; q = parent[q]) {}
        if (q == root) print p
      }
    }'
}
# The colour of the pixel in the middle of the window, as the X server shows it.
centre_colour() {
  local x y
  read -r x y < <(xwininfo -id "$w" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
                                          /Width:/ {wd=$2} /Height:/ {h=$2} END {print x + int(wd/2), y + int(h/2)}')
  import -window root -crop "1x1+$x+$y" -depth 8 -format '%[hex:p{0,0}]' info: 2>/dev/null
}
kill_web_processes() {
  local pids
  pids=$(web_processes "$app_pid")
  [ -n "$pids" ] || fail "the shell has no web process"
  # shellcheck disable=SC2086
  kill -KILL $pids
}

for _ in $(seq 300); do [ "$(alive_count)" -ge 1 ] && break; sleep 0.1; done
[ "$(alive_count)" -ge 1 ] || wait_report "$reports" alive
grep '"name":"alive"' "$reports" | grep -q '"value":"Velko-voting"' || fail "page API: $(cat "$reports")"

# Three deaths in a row: each time the panel comes back and its page API answers.
for round in 1 2 3; do
  before=$(alive_count)
  sleep 0.5
  started=$(date +%s%3N)
  kill_web_processes
  for _ in $(seq 200); do [ "$(alive_count)" -gt "$before" ] && break; sleep 0.05; done
  [ "$(alive_count)" -gt "$before" ] || fail "round $round: the panel did not come back within 10 s of the kill"
  echo "round $round: page API answered again $(($(date +%s%3N) - started)) ms after the kill"
  kill -0 "$app_pid" 2>/dev/null || fail "the shell ended"
done
check_eq "$(grep '"name":"alive"' "$reports" | grep -c '"value":"Velko-voting"')" 4 "answered page API calls"

# The fourth death within the minute: no more restarts, a plain message in place of the panel.
sleep 0.5
check_eq "$(centre_colour)" 3366AA "colour of the panel before the last kill"
kill_web_processes
# The message replaces the dead panel's last frame; a panel loaded again would keep its colour
# and call the page API once more.
for _ in $(seq 100); do
  colour=$(centre_colour)
  [ -n "$colour" ] && [ "$colour" != 3366AA ] && break
  sleep 0.1
done
screenshot "$OUT_DIR/crash-gave-up.png"
[ "$colour" != 3366AA ] || fail "the window still shows the dead panel's frame"
check_eq "$(alive_count)" 4 "documents of the panel after giving up"
kill -0 "$app_pid" 2>/dev/null || fail "the shell ended after giving up"
echo "gave up after 3 restarts: the window shows the message (centre pixel $colour)"

wmctrl -i -c "$w"
wait_exit "$app_pid"
check_eq "$exit_status" 0 "exit status after closing the window"
echo "crash test passed"
