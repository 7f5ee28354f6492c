#!/usr/bin/env bash
# Uninstalling while the program runs never leaves it without its uninstaller: a silent
# uninstall waits for it and, past its bound, gives up with nothing removed; an interactive one
# asks to close it first, removes nothing when cancelled and goes on once it has ended. A program
# that cannot be deleted for another reason stops the uninstall before anything else goes.
# Usage: uninstall_running_test.sh <installer of running_program.exe> <running_program.exe>
#        <dialog_reader.exe> (the installer is built with a short wait, see CMakeLists.txt).
source "$(dirname "$0")/lib.sh"
installer=$1 running_program=$2 dialog_reader=$3

start_display
make_prefix
timeout 120 "$wine" "$installer" /S || fail "installing failed"
install_dir_win="C:\\users\\$(basename "$user_dir")\\AppData\\Local\\Programs\\Velko-voting"

all_installed() {
  local file
  for file in velko-voting.exe WebView2Loader.dll uninstall.exe; do
    [ -f "$install_dir/$file" ] || fail "$1: $file was removed"
  done
  [ -f "$start_menu/Velko-voting.lnk" ] || fail "$1: the shortcut was removed"
  check_eq "$(registry_value DisplayName)" "Velko-voting" "$1: the Apps-list entry"
}

# Runs a program until told to stop; sets $program_pid.
start_program() {
  rm -f "$e2e_tmp/running" "$e2e_tmp/stop"
  "$wine" "$1" "$(winpath "$e2e_tmp/running")" "$(winpath "$e2e_tmp/stop")" "${@:2}" &
  program_pid=$!
  e2e_pids+=("$program_pid")
  wait_for '[ -s "$e2e_tmp/running" ]' 60 || fail "the program did not start"
}
stop_program() {
  touch "$e2e_tmp/stop"
  wait_exit "$program_pid" 30
  check_eq "$exit_status" 0 "the program's exit status"
}
# A silent uninstall, in place (so that its exit status is the uninstaller's own).
silent_uninstall_status() {
  local status
  set +e
  timeout 120 "$wine" "$install_dir/uninstall.exe" /S "_?=$install_dir_win"
  status=$?
  set -e
  echo "$status"
}

# Held open by another program, without leave to delete it: not running, so not waited for,
# but it cannot be removed, and so nothing else is.
start_program "$running_program" "$install_dir_win\\velko-voting.exe"
check_eq "$(silent_uninstall_status)" 2 "silent uninstall's exit status while the program is held open"
all_installed "silent uninstall of a program held open"
stop_program

# Running: a silent uninstall waits, then gives up.
start_program "$install_dir/velko-voting.exe"
check_eq "$(silent_uninstall_status)" 2 "silent uninstall's exit status while the program runs"
all_installed "silent uninstall"

# Interactive: it says why it cannot go on; Cancel leaves everything as it was.
#   locale | notice | direction | name
running_notices=(
  "en_US.UTF-8|Velko-voting is running. Close it|ltr|en"
  "fa_IR.UTF-8|Velko-voting در حال اجراست|rtl|fa"
)
for row in "${running_notices[@]}"; do
  IFS='|' read -r locale notice direction name <<<"$row"
  start_in_language "$locale" "$install_dir/uninstall.exe"
  dialog_wait "$notice" "$name-8-uninstall-while-running"
  dialog_has "\" $direction" "$name: the notice's direction"
  dialog_click 2
  dialog_gone
  all_installed "$name: cancelled uninstall"
done

# Retry once the program has ended: the uninstall goes on and removes everything.
start_in_language en_US.UTF-8 "$install_dir/uninstall.exe"
dialog_wait "Velko-voting is running. Close it"
stop_program
dialog_click 4
dialog_wait "Uninstall Velko-voting"
dialog_click 1
dialog_wait "Uninstallation Complete"
dialog_click 1
wait_for '[ ! -e "$install_dir" ]' 30 || fail "still installed: $(ls "$install_dir")"
[ ! -e "$start_menu/Velko-voting.lnk" ] || fail "the shortcut stayed"
wait_for '[ -z "$(registry_value DisplayName)" ]' 10 || fail "the Apps-list entry stayed"
echo "windows uninstall while running test passed"
