#!/usr/bin/env bash
# The main window as the desktop sees it: title bytes, maximised geometry, size when restored,
# minimum size, icon pixels, the empty application page, and exit status 0 on close.
# Also the webview's defaults: its web process sandboxed, its data and cache in folders named
# by the identifier.
# Usage: window_test.sh <shell showing the application page> <icon_dump> <identifier>
source "$(dirname "$0")/lib.sh"
shell=$1 icon_dump=$2 identifier=$3

start_display
VELKO_PANEL_URL=https://elsewhere.example/ start_app shell "$shell" --some-argument https://elsewhere.example/
w=$(wait_window "$app_pid")
pgrep -P "$app_pid" -x bwrap >/dev/null || fail "the web process does not run in the sandbox"
for dir in "$XDG_DATA_HOME/$identifier" "$XDG_CACHE_HOME/$identifier"; do
  for _ in $(seq 50); do [ -d "$dir" ] && break; sleep 0.1; done
  [ -d "$dir" ] || fail "no webview folder $dir"
done

title=$(xprop -id "$w" -f _NET_WM_NAME 8x _NET_WM_NAME | sed 's/^[^=]*= //')
check_eq "$title" "0xd8, 0xb1, 0xd8, 0xa3, 0xdb, 0x8c, 0xe2, 0x80, 0x8c, 0xda, 0xaf, 0xdb, 0x8c, 0xd8, 0xb1, 0xdb, 0x8c" "title bytes"

for _ in $(seq 50); do
  state=$(xprop -id "$w" _NET_WM_STATE)
  [[ $state == *MAXIMIZED_HORZ* && $state == *MAXIMIZED_VERT* ]] && break
  sleep 0.1
done
[[ $state == *MAXIMIZED_HORZ* && $state == *MAXIMIZED_VERT* ]] || fail "not maximised: $state"
size=$(window_size "$w")
width=${size%x*} height=${size#*x}
check_eq "$width" 1600 "maximised width"
[ "$height" -ge 900 ] || fail "maximised height $height"

icon=$(xprop -id "$w" -notype -f _NET_WM_ICON 32c _NET_WM_ICON | sed 's/^[^=]*= //')
expected_icon=$("$icon_dump")
[ "$icon" = "$expected_icon" ] || fail "_NET_WM_ICON differs from the default icon (starts '${icon:0:40}', expected '${expected_icon:0:40}')"

# Give the page time to paint; the application page is empty and white.
sleep 2
geometry=$(xwininfo -id "$w" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x "+" y}')
check_eq "$(colours_in "${width}x${height}+${geometry}")" 1 "colours in the empty page"
screenshot "$OUT_DIR/window-app-page.png"

wmctrl -i -r "$w" -b remove,maximized_vert,maximized_horz
for _ in $(seq 50); do [ "$(window_size "$w")" = 1280x800 ] && break; sleep 0.1; done
check_eq "$(window_size "$w")" 1280x800 "restored size"

xdotool windowsize "$w" 200 100
sleep 0.5
check_eq "$(window_size "$w")" 480x360 "size after asking for 200x100"

wmctrl -i -c "$w"
wait_exit "$app_pid"
check_eq "$exit_status" 0 "exit status after closing the window"
echo "window test passed"
