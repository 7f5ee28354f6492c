#!/usr/bin/env bash
# The window is no browser, with the shipped build: a right click brings a menu of editing and
# copying only (on a link, a field, selected text, an image, a foreign frame, the page), never
# back, forward, reload, stop, open, save or inspect; the keys a browser takes for itself
# (reload, print, developer tools, history, zoom, find) do nothing, while the editing keys and
# the menu's own editing items keep working in the page's fields.
# Usage: menu_keys_test.sh <shell writing its context menus to standard error (test hooks)>
source "$(dirname "$0")/netns.sh"
source "$(dirname "$0")/lib.sh"
shell=$1
here=$(dirname "$0")
reports="$e2e_tmp/reports"

netns_setup "$e2e_tmp"
netns_start_server "$e2e_tmp" "$reports" "$here/menu-keys-pages"
start_display
start_app shell "$shell"
w=$(wait_window "$app_pid")
wait_report "$reports" ready 30
ready=$(grep '"name":"ready"' "$reports")
at() { node -e 'console.log(JSON.parse(process.argv[1]).data[process.argv[2]])' "$ready" "$1"; }
check_eq "$(at loads)" 1 "documents of the second step before any key"
xdotool windowactivate --sync "$w" >/dev/null 2>&1 || true

menus() { grep -c '^context menu:' "$e2e_tmp/shell.log" || true; }
# Right-clicks at a place of the page and prints the menu the window was about to show.
menu_at() {
  local before x y
  before=$(menus)
  read -r x y <<<"$(at "$1")"
  xdotool mousemove --window "$w" "$x" "$y" click 3
  for _ in $(seq 100); do [ "$(menus)" -gt "$before" ] && break; sleep 0.1; done
  [ "$(menus)" -gt "$before" ] || fail "no context menu for the $1 within 10 s"
  grep '^context menu:' "$e2e_tmp/shell.log" | tail -n 1 | sed 's/^context menu: //'
}
# Sets $answer to the page's answer to F9: what it saw since the last one.
seen_count=0
ask_page() {
  seen_count=$((seen_count + 1))
  xdotool key --clearmodifiers F9
  for _ in $(seq 100); do [ "$(grep -c '"name":"seen"' "$reports")" -ge "$seen_count" ] && break; sleep 0.1; done
  [ "$(grep -c '"name":"seen"' "$reports")" -ge "$seen_count" ] || fail "the page did not answer F9 (is a dialog open?)"
  answer=$(grep '"name":"seen"' "$reports" | sed -n "${seen_count}p")
}
seen() { node -e 'const d = JSON.parse(process.argv[1]).data; console.log(JSON.stringify(d[process.argv[2]]))' "$1" "$2"; }

# The menus: what each place offers, as the window would show it.
forbidden='open-link|open-link-in-new-window|download-link-to-disk|open-image-in-new-window|download-image-to-disk|open-frame-in-new-window|go-back|go-forward|stop|reload|inspect-element|open-video-in-new-window|open-audio-in-new-window|download-video-to-disk|download-audio-to-disk|custom'
for place in link field text image frame page; do
  items=$(menu_at "$place")
  echo "menu on the $place: ${items:-(none shown)}"
  xdotool key --clearmodifiers Escape
  # The characters of the Unicode and input method submenus are the only items without a
  # stock action that may stay.
  checked=$(sed -E 's/(unicode|input-methods)\[[^]]*\]/\1/g' <<<"$items")
  if grep -Eq "(^|[,\[])($forbidden)([],]|$)" <<<"$checked"; then fail "the menu on the $place offers a browser's item: $items"; fi
  case $place in
    field) for item in cut copy paste select-all; do
             grep -Eq "(^|,)$item(,|$)" <<<"$items" || fail "the menu on the field lacks '$item': $items"
           done ;;
    text) grep -Eq "(^|,)copy(,|$)" <<<"$items" || fail "the menu on selected text lacks 'copy': $items" ;;
    link) grep -Eq "(^|,)copy-link-to-clipboard(,|$)" <<<"$items" || fail "the menu on the link lacks 'copy-link-to-clipboard': $items" ;;
  esac
done
ask_page
check_eq "$(seen "$answer" left)" '[]' "what the menus made the page do"

# The browser's keys and a mouse's back and forward buttons, pressed on the page; then the page
# says whether it began to leave, print or zoom. Its answer comes after every key before it.
browser_keys=(F5 ctrl+r ctrl+shift+r shift+F5 ctrl+F5 XF86Reload XF86Refresh ctrl+p ctrl+shift+p F12 ctrl+shift+i
              ctrl+shift+j ctrl+shift+c alt+Left alt+Right XF86Back XF86Forward BackSpace alt+Home ctrl+plus
              ctrl+equal ctrl+minus ctrl+0 ctrl+f F3 ctrl+g ctrl+s ctrl+u ctrl+o ctrl+n ctrl+t)
read -r px py <<<"$(at page)"
xdotool mousemove --window "$w" "$px" "$py" click 1
for key in "${browser_keys[@]}"; do xdotool key --clearmodifiers "$key"; done
xdotool click 8 click 9
ask_page
echo "after the browser's keys on the page: $answer"
check_eq "$(seen "$answer" left)" '[]' "what the keys on the page began"
check_eq "$(seen "$answer" zoom)" '"unchanged"' "the page's zoom after the keys"
check_eq "$(seen "$answer" loads)" 1 "documents of the second step after the keys"
[ "$(seen "$answer" keys)" -ge "${#browser_keys[@]}" ] || fail "the page did not get the keys: $answer"

# Editing by keys: select all, copy, paste into the other field, cut.
read -r fx fy <<<"$(at field)"
read -r tx ty <<<"$(at target)"
xdotool mousemove --window "$w" "$fx" "$fy" click 1
xdotool key --clearmodifiers ctrl+a ctrl+c
xdotool mousemove --window "$w" "$tx" "$ty" click 1
xdotool key --clearmodifiers ctrl+v
xdotool mousemove --window "$w" "$fx" "$fy" click 1
xdotool key --clearmodifiers ctrl+a ctrl+x
ask_page
check_eq "$(seen "$answer" target)" '"some words"' "the other field after copy and paste by keys"
check_eq "$(seen "$answer" field)" '""' "the field after cut by keys"

# Editing by the menu: select all and cut in the other field, paste it back into the first.
xdotool mousemove --window "$w" "$tx" "$ty" click 1
menu_at target >/dev/null
xdotool key a
menu_at target >/dev/null
xdotool key t
xdotool mousemove --window "$w" "$fx" "$fy" click 1
menu_at field >/dev/null
xdotool key p
ask_page
check_eq "$(seen "$answer" field)" '"some words"' "the field after paste from the menu"
check_eq "$(seen "$answer" target)" '""' "the other field after cut from the menu"
check_eq "$(seen "$answer" left)" '[]' "what editing made the page do"

others=$(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | grep -vx "$w" || true)
[ -z "$others" ] || { screenshot "$OUT_DIR/menu-keys-other-window.png"; fail "the shell shows another window: $others"; }
check_eq "$(grep -c '"name":"ready"' "$reports")" 1 "documents of the second step"
wmctrl -i -c "$w"
wait_exit "$app_pid"
check_eq "$exit_status" 0 "exit status after closing the window"
echo "menu and keys test passed"
