# Shared helpers of the tests under Wine: a private Wine prefix per test, and the window tests'
# private X server for those that need a display.
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib.sh"

wine=${VELKO_WINE:-/usr/lib/wine/wine64}
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)

wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
# The prefix's server writes the registry out as it ends, a few seconds after the last program:
# it must be gone before the prefix is removed, or the removal races with its writes.
windows_cleanup() {
  if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then
    "$wineserver" -k 2>/dev/null || true
    "$wineserver" -w 2>/dev/null || true
  fi
  e2e_cleanup
}
trap windows_cleanup EXIT

# A prefix of this test's own, so that installs and registry entries touch nothing else.
make_prefix() {
  export WINEPREFIX="$e2e_tmp/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  "$wine" wineboot --init >/dev/null 2>&1 || true
  # The Windows folders of the test's user, as Unix paths.
  user_dir=$(ls -d "$WINEPREFIX"/drive_c/users/* | grep -v '/Public$' | head -n 1)
  # Wine links the user's Desktop, Documents, Downloads, Music, Pictures and Videos to $HOME:
  # what a test saves there must stay inside its prefix.
  local folder
  for folder in "$user_dir"/*; do
    if [ -L "$folder" ]; then rm "$folder" && mkdir "$folder"; fi
  done
  local_app_data="$user_dir/AppData/Local"
  install_dir="$local_app_data/Programs/Velko-voting"
  start_menu="$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"
}

# True when installed program $1 is built program $2 as the installer carries it: stripped,
# with the time of its link kept in its header.
same_program() {
  local stripped="$e2e_tmp/stripped-$(basename "$2")" header linked
  header=$(od -An -tu4 -j 60 -N 4 "$2" | tr -d ' ')
  linked=$(od -An -tu4 -j $((header + 8)) -N 4 "$2" | tr -d ' ')
  SOURCE_DATE_EPOCH=$linked "${VELKO_STRIP:-x86_64-w64-mingw32-strip}" --strip-all -o "$stripped" "$2" &&
    cmp -s "$1" "$stripped"
}

# The Windows path of a Unix path: Wine's drive Z: is the root.
winpath() { echo "Z:$(echo "$1" | tr / '\\')"; }

uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\ir.velko.desktop.voting'
registry_value() {
  "$wine" reg query "$uninstall_key" /v "$1" 2>/dev/null | tr -d '\r' | awk -v name="$1" '$1 == name { $1 = ""; $2 = ""; sub(/^  /, ""); print }'
}

# Waits up to $2 seconds for a condition given as a command.
wait_for() {
  local what=$1 seconds=$2 i
  for ((i = 0; i < seconds * 10; i++)); do
    eval "$what" && return 0
    sleep 0.1
  done
  return 1
}

# The installer's and uninstaller's dialogs, read and pressed from outside by dialog_reader.exe
# (its path in $dialog_reader), under the display of start_display. dialog_wait keeps what the
# dialog showed in $e2e_tmp/dialog; with INSTALLER_SCREENSHOTS set to a folder, it also saves a
# picture of the screen there under the name given.
dialog_reader_run() { LC_ALL=C.UTF-8 LANG=C.UTF-8 timeout 120 "$wine" "$dialog_reader" "$@"; }
dialog_wait() {
  local text=$1 picture=${2:-}
  local status=0
  dialog_reader_run wait "$text" 60 >"$e2e_tmp/dialog" 2>&1 || status=$?
  [ "$status" = 0 ] || fail "no dialog showed '$text' (status $status): $(cat "$e2e_tmp/dialog")"
  if [ -n "${INSTALLER_SCREENSHOTS:-}" ] && [ -n "$picture" ]; then
    mkdir -p "$INSTALLER_SCREENSHOTS"
    # Only for the picture: the text is there before the window has been painted.
    sleep 0.5
    dialog_picture "$INSTALLER_SCREENSHOTS/$picture.png"
  fi
}
# The installer's window, frame and all, with any message box over it: the screen cut to the
# largest window of the product's name.
dialog_picture() {
  local window frame geometry best="" best_area=0
  for window in $(xdotool search --onlyvisible --name 'Velko-voting' 2>/dev/null); do
    # The window manager's frame is the window's parent.
    frame=$(xwininfo -children -id "$window" | awk '/Parent window id:/ {print $4}')
    geometry=$(xwininfo -id "$frame" |
      awk '/Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4} /Width:/ {w=$2} /Height:/ {h=$2}
           END {print w * h, w "x" h "+" x "+" y}')
    if [ "${geometry%% *}" -gt "$best_area" ]; then best=${geometry#* } best_area=${geometry%% *}; fi
  done
  if [ -n "$best" ]; then import -window root -crop "$best" +repage "$1"; else import -window root "$1"; fi
}
dialog_click() { dialog_reader_run click "$1" >"$e2e_tmp/click" 2>&1 || fail "could not press $1: $(cat "$e2e_tmp/click")"; }
# The dialog last waited for shows this line (a fixed string matched anywhere in a line).
dialog_has() { grep -qF -- "$1" "$e2e_tmp/dialog" || fail "$2: no '$1' in: $(cat "$e2e_tmp/dialog")"; }
dialog_lacks() { ! grep -qF -- "$1" "$e2e_tmp/dialog" || fail "$2: '$1' in: $(cat "$e2e_tmp/dialog")"; }
# The id of the control whose text is $1 in the dialog last waited for.
dialog_control_id() {
  local id
  id=$(grep -F -- "\"$1\"" "$e2e_tmp/dialog" | sed -n 's/^[^ ]* id=\([0-9]*\) .*/\1/p' | head -n 1 || true)
  [ -n "$id" ] || fail "no control '$1' in: $(cat "$e2e_tmp/dialog")"
  echo "$id"
}
# Waits until no dialog takes input any more (the program that showed it has gone).
dialog_gone() {
  wait_for '[ "$(dialog_reader_run show 2>&1)" = "no dialog" ]' "${1:-30}" || fail "a dialog stayed: $(dialog_reader_run show)"
}

# Starts a Windows program as a user with display language $1 (a locale such as fa_IR.UTF-8)
# would; sets $started_pid.
start_in_language() {
  local locale=$1; shift
  LANG=$locale LC_ALL=$locale "$wine" "$@" >>"$e2e_tmp/started.log" 2>&1 &
  started_pid=$!
  e2e_pids+=("$started_pid")
}
