#!/usr/bin/env bash
# The whole update loop under Wine. The installed program (here the update commands without a
# webview) receives a signed installer of a newer version in chunks, verifies it, starts it with
# "/S" "/UPDATE" "/R" and ends itself about 900 ms later with status 0; the installer waits for
# it, replaces it and starts the new version; in the time before the exit the update commands
# refuse everything and the started installer's file cannot be written. An installer by another
# signer is refused and nothing starts.
# Usage: update_loop_test.sh <installer folder> <update_driver.exe> <started_marker.exe>
source "$(dirname "$0")/lib.sh"
installers=$1 driver=$2 marker=$3

# Nothing here opens a window, so no display: Wine uses its null driver.
unset DISPLAY WAYLAND_DISPLAY
make_prefix
timeout 120 "$wine" "$installers/driver-1.0.0-installer.exe" /S || fail "installing the first version failed"
same_program "$install_dir/velko-voting.exe" "$driver" || fail "the first version is not installed"

run_driver() {
  local status
  rm -f "$e2e_tmp/report"
  set +e
  timeout 120 "$wine" "$install_dir/velko-voting.exe" "$(winpath "$1")" "$(winpath "$e2e_tmp/report")"
  status=$?
  set -e
  echo "$status"
}

# Refused: another signer under the same root. Nothing is started, the program does not end
# itself.
status=$(run_driver "$installers/other-1.0.1-installer.exe")
check_eq "$status" 4 "driver status for another signer (report: $(cat "$e2e_tmp/report"))"
grep -qxF "install error installer signature could not be verified" "$e2e_tmp/report" ||
  fail "other signer: $(cat "$e2e_tmp/report")"
sleep 2
[ ! -e "$install_dir/started.txt" ] || fail "an installer of another signer was started"
same_program "$install_dir/velko-voting.exe" "$driver" || fail "an installer of another signer replaced the program"

# Accepted: the publisher's newer version.
status=$(run_driver "$installers/newer-1.0.1-installer.exe")
report=$(cat "$e2e_tmp/report")
check_eq "$status" 0 "the program's exit status after the hand-off (report: $report)"
grep -q '^chunks [0-9]* events [0-9]* last velko://update-progress ' <<<"$report" || fail "progress: $report"
# The answer is the installer's path as a JSON string.
grep -qx 'install ok "C:.*\\\\velko-update\\\\velko-voting-1.0.1-installer.exe"' <<<"$report" || fail "install: $report"
# Before the exit, every update command refuses, and the running installer's file cannot be written.
grep -qxF "begin again error installer already started" <<<"$report" || fail "begin after the start: $report"
grep -qxF "chunk again error installer already started" <<<"$report" || fail "chunk after the start: $report"
grep -qxF "write refused 32" <<<"$report" || fail "writing the started installer: $report"
waited=$(sed -n 's/^exit 0 after_ms \([0-9]*\)$/\1/p' <<<"$report")
[ -n "$waited" ] || fail "no delayed exit: $report"
# About 900 ms: never before it, and not much after it on a loaded machine.
[ "$waited" -ge 890 ] && [ "$waited" -le 5000 ] || fail "exit came $waited ms after the answer"

# The installer waited for the program to end, replaced it and started the new version.
wait_for '[ -s "$install_dir/started.txt" ]' 60 || fail "the new version was not started"
check_eq "$(tr -d '\r' <"$install_dir/started.txt")" "started" "how the new version was started"
same_program "$install_dir/velko-voting.exe" "$marker" || fail "the program was not replaced"
check_eq "$(registry_value DisplayVersion)" "1.0.1" "Apps-list version after the update"
echo "windows update loop test passed (exit ${waited} ms after the answer)"
