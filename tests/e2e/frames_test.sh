#!/usr/bin/env bash
# What a frame of another origin may ask of the user, in the real window with the shipped build
# and real HTTPS: its alert, confirm, prompt (also from a pristine realm of its own), print, an
# HTTP authentication challenge of its server, a leaving prompt and a flood of data: downloads
# all end without a dialog, answered as cancelled, and print does not hold the panel up. The
# panel's own dialogs still open, titled with its origin, and its own data: downloads ask, one
# dialog for each key the user presses.
# Usage: frames_test.sh <velko-voting>
source "$(dirname "$0")/netns.sh"
source "$(dirname "$0")/lib.sh"
shell=$1
here=$(dirname "$0")
reports="$e2e_tmp/reports"

netns_setup "$e2e_tmp"
export HOME="$e2e_tmp/home" XDG_CONFIG_HOME="$e2e_tmp/config"
downloads="$HOME/Downloads"
mkdir -p "$downloads" "$XDG_CONFIG_HOME"
# shellcheck disable=SC2016 # expanded by GLib, as in a user's own file
echo 'XDG_DOWNLOAD_DIR="$HOME/Downloads"' >"$XDG_CONFIG_HOME/user-dirs.dirs"

netns_start_server "$e2e_tmp" "$reports" "$here/frames-pages"
start_display
start_app shell "$shell"
w=$(wait_window "$app_pid")

no_dialog() {
  local open
  open=$(other_windows)
  [ -z "$open" ] && return 0
  screenshot "$OUT_DIR/frames-dialog.png"
  fail "$1: a dialog is open: '$(xdotool getwindowname "$(echo "$open" | tail -n 1)")'" \
    "(screen: $OUT_DIR/frames-dialog.png)"
}
# The data of the last report named $1, as JSON.
report_data() {
  grep "\"name\":\"$1\"" "$reports" | tail -n 1 |
    node -e 'let t = ""; process.stdin.on("data", (d) => (t += d));
      process.stdin.on("end", () => console.log(JSON.stringify(JSON.parse(t).data)))'
}
wait_file() { for _ in $(seq 100); do [ -s "$1" ] && return 0; sleep 0.1; done; fail "no file $1"; }
listing() { (cd "$downloads" && ls -A | tr '\n' '|'); }

# The frame's dialogs, each from its window and from a pristine realm: every call returned,
# answered as cancelled, with no dialog on the screen.
wait_report "$reports" frame-dialogs-done 30
results=$(report_data frame-dialogs-done)
echo "foreign frame: $results"
answers=$(node -e 'const r = JSON.parse(process.argv[1]);
  console.log([r.alert, r.confirm, r.prompt, r.pristineConfirm, r.pristinePrompt, r.authStatus].join(" "))' "$results")
check_eq "$answers" "returned false  false  401" "the frame's dialogs, answered"
print_ms=$(node -e 'console.log(JSON.parse(process.argv[1]).printMs)' "$results")
[ "$print_ms" -lt 1000 ] || fail "the frame's print() held the page for $print_ms ms"
grep -q '"name":"auth-asked"' "$reports" || fail "the frame's server was never asked"
grep -q '"credentials":true' "$reports" && fail "credentials reached the frame's server"
no_dialog "after the frame's dialogs"

# The frame floods data: downloads: none gets a dialog, and the panel's own still does, once.
wait_report "$reports" frame-flooding 10
no_dialog "while the frame floods downloads"
press_in_page d
d=$(wait_dialog)
check_eq "$(xdotool getwindowname "$d")" "Save download" "the panel's download dialog"
xdotool key --clearmodifiers Return
wait_file "$downloads/top-notes.txt"
check_eq "$(cat "$downloads/top-notes.txt")" "notes of the panel" "the panel's data: download"
wait_no_dialog

# Three downloads from one key: one dialog. The next key's dialog is the next download's, not
# one of the other two.
press_in_page f
wait_dialog >/dev/null
xdotool key --clearmodifiers Escape
wait_no_dialog
press_in_page d
wait_dialog >/dev/null
xdotool key --clearmodifiers Return
wait_file "$downloads/top-notes (1).txt"
wait_no_dialog
check_eq "$(listing)" "top-notes (1).txt|top-notes.txt|" "files in the download folder"
echo "panel downloads: one dialog per key; the frame's flood: none"

# The panel's own alert and prompt open, titled with its origin.
press_in_page a
d=$(wait_dialog)
check_eq "$(xdotool getwindowname "$d")" "https://panel.velko.ir" "the panel's alert title"
screenshot "$OUT_DIR/frames-alert.png"
xdotool key --clearmodifiers Return
wait_report "$reports" top-alert-returned 10
wait_no_dialog
press_in_page p
d=$(wait_dialog)
check_eq "$(xdotool getwindowname "$d")" "https://panel.velko.ir" "the panel's prompt title"
xdotool type --delay 20 "voter"
xdotool key --clearmodifiers Return
wait_report "$reports" top-prompt 10
check_eq "$(report_data top-prompt)" '{"answer":"voter"}' "what the voter typed reached the panel"
wait_no_dialog
echo "panel dialogs: titled with its origin, answered"

# The panel's print() opens the print dialog over the window.
press_in_page r
d=$(wait_dialog)
check_eq "$(xdotool getwindowname "$d")" "Print" "the panel's print dialog"
xdotool key --clearmodifiers Escape
wait_no_dialog

# A click into the frame, which then asks before it leaves: it leaves without asking. Right
# after the print dialog a click can land before the window takes input again: click until the
# frame has left (it leaves once; a later click finds the next page).
xdotool windowactivate --sync "$w" >/dev/null 2>&1 || true
for _ in $(seq 10); do
  xdotool mousemove --window "$w" 200 650 click 1
  for _ in $(seq 10); do grep -q '"name":"frame-left"' "$reports" && break 2; sleep 0.1; done
done
wait_report "$reports" frame-left 10
no_dialog "after the frame left"
echo "foreign frame's leaving prompt: refused"

# The panel asks before it leaves: the question is the window's, titled with its origin.
xdotool mousemove --window "$w" 1000 300 click 1
d=$(wait_dialog)
check_eq "$(xdotool getwindowname "$d")" "https://panel.velko.ir" "the panel's leaving prompt title"
xdotool key --clearmodifiers Return
for _ in $(seq 100); do [ "$(grep -c '"name":"frame-left"' "$reports")" -ge 2 ] && break; sleep 0.1; done
grep '"name":"frame-left"' "$reports" | grep -q '"href":"https://panel.velko.ir/frame-left.html"' ||
  fail "the panel did not leave once the user said so; reports: $(cat "$reports")"
wait_no_dialog
echo "panel print and leaving prompt: shown, titled with the window's or the panel's name"

check_eq "$(listing)" "top-notes (1).txt|top-notes.txt|" "files in the download folder at the end"
wmctrl -i -c "$w"
wait_exit "$app_pid"
check_eq "$exit_status" 0 "exit status after closing the window"
echo "frames test passed"
