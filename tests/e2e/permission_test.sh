#!/usr/bin/env bash
# What a page may ask of the user's machine, with the shipped build: every permission it asks
# for (location, notifications, microphone, camera, clipboard, pointer lock, media keys)
# is refused without a prompt and reads as refused afterwards; addresses that only another
# program opens (mailto:, ms-settings:, tel:, a scheme of no one's) reach no program, whether
# the page goes there, follows a link, opens a window or a frame, and the panel stays.
# Usage: permission_test.sh <shell with stand-in capture devices>
source "$(dirname "$0")/netns.sh"
source "$(dirname "$0")/lib.sh"
shell=$1
here=$(dirname "$0")
reports="$e2e_tmp/reports"
schemes=(mailto ms-settings tel velko-test-scheme)

# Every way a desktop hands an address to another program ends in a record here: a program
# registered for each scheme, and the commands that would look one up.
handed="$e2e_tmp/handed-off"
mkdir -p "$e2e_tmp/bin" "$XDG_DATA_HOME/applications"
export XDG_CONFIG_HOME="$e2e_tmp/config" PATH="$e2e_tmp/bin:$PATH"
mkdir -p "$XDG_CONFIG_HOME"
for program in handler xdg-open xdg-email gio; do
  printf '#!/bin/sh\necho "%s $*" >> "%s"\n' "$program" "$handed" >"$e2e_tmp/bin/$program"
  chmod +x "$e2e_tmp/bin/$program"
done
{
  echo "[Desktop Entry]"; echo "Type=Application"; echo "Name=Recorder"; echo "Exec=$e2e_tmp/bin/handler %u"
  printf 'MimeType='; printf 'x-scheme-handler/%s;' "${schemes[@]}"; echo
} >"$XDG_DATA_HOME/applications/velko-recorder.desktop"
{
  echo "[Default Applications]"
  for scheme in "${schemes[@]}"; do echo "x-scheme-handler/$scheme=velko-recorder.desktop"; done
} >"$XDG_CONFIG_HOME/mimeapps.list"

netns_setup "$e2e_tmp"
netns_start_server "$e2e_tmp" "$reports" "$here/permission-pages"
start_display
start_app shell "$shell"
w=$(wait_window "$app_pid")
wait_report "$reports" ready 30
xdotool windowactivate --sync "$w" >/dev/null 2>&1 || true
xdotool mousemove --window "$w" 200 300 click 1
wait_report "$reports" permissions 30

line=$(grep '"name":"permissions"' "$reports")
answer() { node -e 'const d = JSON.parse(process.argv[1]).data; console.log(String(process.argv[2].split(".").reduce((o, k) => o[k], d)))' "$line" "$1"; }
echo "the page's requests: $(node -e 'console.log(JSON.stringify(JSON.parse(process.argv[1]).data))' "$line")"
for asked in geolocation microphone camera clipboard pointerLock mediaKeys; do
  case $(answer "$asked") in
    refused:*) ;;
    *) fail "$asked: $(answer "$asked")" ;;
  esac
done
check_eq "$(answer notifications)" "answered: denied" "Notification.requestPermission()"
check_eq "$(answer notificationPermission)" denied "Notification.permission afterwards"
check_eq "$(answer deviceLabels)" "answered: 0" "devices the page may tell apart by their labels"
for name in geolocation notifications camera microphone; do
  check_eq "$(answer "states.$name")" denied "the permission state of $name"
done
others=$(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | grep -vx "$w" || true)
[ -z "$others" ] || { screenshot "$OUT_DIR/permission-prompt.png"; fail "the shell shows another window: $others"; }

wait_report "$reports" other-programs-done 90
check_eq "$(grep -c '"name":"stayed"' "$reports")" 16 "tries after which the panel stayed"
check_eq "$(grep -c '"name":"ready"' "$reports")" 1 "documents of the panel"
[ ! -e "$handed" ] || fail "an address reached another program: $(cat "$handed")"
others=$(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | grep -vx "$w" || true)
[ -z "$others" ] || { screenshot "$OUT_DIR/permission-other-window.png"; fail "the shell shows another window: $others"; }
wmctrl -i -c "$w"
wait_exit "$app_pid"
check_eq "$exit_status" 0 "exit status after closing the window"
echo "permission test passed"
