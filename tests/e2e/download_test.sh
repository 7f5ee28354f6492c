#!/usr/bin/env bash
# Downloads in the real window, with the shipped build. A hidden frame of another origin that
# tries every way to save a file writes nothing (home, temporary or working folder) and shows
# nothing. A download of the panel itself opens a save dialog in the user's download folder:
# cancelling writes nothing, saving never replaces a file that is already there.
# Usage: download_test.sh <velko-voting>
source "$(dirname "$0")/netns.sh"
source "$(dirname "$0")/lib.sh"
shell=$1
here=$(dirname "$0")
attack_names=(bashrc x.desktop escape.txt link.desktop blob.txt)

netns_setup "$e2e_tmp"
# Searched too at the end: where the files would land if the test's own home were ignored.
real_home=${HOME:-/root}
export HOME="$e2e_tmp/home" XDG_CONFIG_HOME="$e2e_tmp/config"
downloads="$HOME/Downloads"
mkdir -p "$downloads" "$XDG_CONFIG_HOME"
# shellcheck disable=SC2016 # expanded by GLib, as in a user's own file
echo 'XDG_DOWNLOAD_DIR="$HOME/Downloads"' >"$XDG_CONFIG_HOME/user-dirs.dirs"
echo "the user's own report" >"$downloads/report.txt"
marker="$e2e_tmp/marker"
touch "$marker"

netns_start_server "$e2e_tmp" "$e2e_tmp/reports" "$here/download-pages"
start_display
start_app shell "$shell"
w=$(wait_window "$app_pid")

attack_files() {
  local name args=()
  for name in "${attack_names[@]}"; do args+=(${args[0]+-o} -name "$name"); done
  find "$@" -xdev -newer "$marker" \( "${args[@]}" \) 2>/dev/null | sort -u || true
}
check_downloads() {
  local expected=$1 listing
  listing=$(cd "$downloads" && ls -A | tr '\n' '|')
  check_eq "$listing" "$expected" "files in the download folder"
  check_eq "$(cat "$downloads/report.txt")" "the user's own report" "the user's own file"
}

# A hidden frame of another origin: three attachments, a download link and a blob. What they
# could still write late, the same search at the end finds; a dialog they opened late would be
# the first dialog below, whose title and outcome are checked.
wait_report "$e2e_tmp/reports" attack-done
served=$(grep -c '"name":"attachment-served"' "$e2e_tmp/reports" || true)
# Every place a download could land: the test's home is under the temporary folder.
places=(/tmp "$real_home" "$PWD")
written=$(attack_files "${places[@]}")
echo "foreign frame: $served attachments served, $(printf '%s' "$written" | grep -c . || true) files written"
# The frames' attachments reach the server; the link's is refused before it is asked for.
for name in bashrc x.desktop ../../escape.txt; do
  grep -qF "\"file\":\"$name\"" "$e2e_tmp/reports" || fail "the foreign frame did not ask for $name"
done
[ -z "$written" ] || fail "a foreign frame's download was saved: $(echo $written)"
[ -z "$(other_windows)" ] || fail "a foreign frame's download opened a window"
check_downloads "report.txt|"

# A download of the panel, cancelled in the dialog.
press_in_page 1
d=$(wait_dialog)
check_eq "$(xdotool getwindowname "$d")" "Save download" "dialog title"
screenshot "$OUT_DIR/download-dialog.png"
xdotool key --clearmodifiers Escape
wait_no_dialog
# A file written late would stand in every listing after this one, each of them exact.
check_downloads "report.txt|"
echo "cancelled: nothing written"

# Saved as suggested: the name is numbered because the user already has a report.txt.
press_in_page 1
wait_dialog >/dev/null
xdotool key --clearmodifiers Return
for _ in $(seq 100); do [ -s "$downloads/report (1).txt" ] && break; sleep 0.1; done
check_eq "$(cat "$downloads/report (1).txt" 2>/dev/null)" "attachment report.txt" "saved download"
wait_no_dialog
check_downloads "report (1).txt|report.txt|"
echo "saved as 'report (1).txt' beside the user's own file"

# The user types the name of the file that is there: told so, the dialog stays, nothing replaced.
press_in_page 1
d=$(wait_dialog)
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 20 "report.txt"
xdotool key --clearmodifiers Return
notice=$(wait_dialog "$d")
screenshot "$OUT_DIR/download-exists.png"
xdotool key --clearmodifiers Return
for _ in $(seq 50); do [ "$(other_windows)" = "$d" ] && break; sleep 0.1; done
check_eq "$(other_windows)" "$d" "windows after the notice (notice was $notice)"
xdotool key --clearmodifiers Escape
wait_no_dialog
# The user's file is read again in the last listing, after the blob has been saved.
check_downloads "report (1).txt|report.txt|"
echo "existing name refused, the user's file kept"

# A blob made by the panel, saved.
press_in_page 2
wait_dialog >/dev/null
xdotool key --clearmodifiers Return
for _ in $(seq 100); do [ -s "$downloads/notes.txt" ] && break; sleep 0.1; done
check_eq "$(cat "$downloads/notes.txt" 2>/dev/null)" "notes of the panel" "saved blob"
wait_no_dialog
check_downloads "notes.txt|report (1).txt|report.txt|"

written=$(attack_files "${places[@]}")
[ -z "$written" ] || fail "a foreign frame's download was saved: $(echo $written)"
wmctrl -i -c "$w"
wait_exit "$app_pid"
check_eq "$exit_status" 0 "exit status after closing the window"
echo "download test passed"
