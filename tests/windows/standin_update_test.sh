#!/usr/bin/env bash
# The whole update loop through the window against the WebView2 runtime stand-in. The installed
# window (built to trust the test publisher) is handed a newer version by its page: begin, the
# installer in Base64 chunks through the bulk lane, install. A forged installer (another signer
# under the same root, or the publisher's installer with a byte changed) is refused and nothing
# starts; the publisher's is started, the window ends with status 0 about 900 ms after the answer,
# and the installer, which waited for it (/UPDATE), silently (/S) replaces it and starts the new
# version (/R).
# Usage: standin_update_test.sh <installer folder> <stand-in WebView2Loader.dll> <started_marker.exe>
source "$(dirname "$0")/standin_lib.sh"
installers=$1 marker=$3
standin_start "$2"

timeout 120 "$wine" "$installers/window-1.0.0-installer.exe" /S || fail "installing the window failed"
[ -f "$install_dir/velko-voting.exe" ] || fail "the window is not installed"
installed_copy="$e2e_tmp/installed-window.exe"
cp "$install_dir/velko-voting.exe" "$installed_copy"
cp "$standin_dll" "$install_dir/WebView2Loader.dll"
standin_program="$install_dir/velko-voting.exe"

# The page's side of an update with the installer at $1: one chunk of 48 KiB a request.
update_script() {
  local installer=$1 size
  size=$(stat -c %s "$installer")
  echo 'message ${source} tk1.1\n{"cmd":"plugin:event|listen","args":{"event":"velko://update-progress","handler":0}}'
  echo 'message ${source} tk1.2\n{"cmd":"velko_update_begin","args":{"filename":"velko-voting-1.0.1-installer.exe","total":'"$size"'}}'
  echo 'message ${source} s\ntk1.s1'
  base64 -w 65536 "$installer" | while read -r chunk; do
    echo 'request POST velko-bulk://localhost/call https://panel.velko.ir header=Velko-Bulk:${secret}%20text%20'"${#chunk}"'%20velko_update_chunk%20${source} header=Content-Type:application/octet-stream '"$chunk"
  done
  echo 'message ${source} tk1.3\n{"cmd":"velko_update_install","args":{}}'
  echo 'await-post tk1.3'
}
install_answer() { log_text 'POST .*: r\\ntk1\.3\\n' | sed 's/^.*: r\\ntk1\.3\\n//'; }
# Every chunk was accepted, counted and reported once.
check_chunks() {
  local size=$1 chunks
  chunks=$(( (size + 49151) / 49152 ))
  check_eq "$(log_count '^[0-9]+ RESPONSE 200 OK \[Access-Control-Allow-Origin: https://panel\.velko\.ir; .*: \[true,[0-9]+\]$')" \
    "$chunks" "chunks accepted"
  log_has "^[0-9]+ RESPONSE 200 OK .*: \\[true,$size\\]$"
  check_eq "$(log_count 'POST .*: e\\n\{"event":"velko://update-progress"')" "$chunks" "progress events"
  log_has "POST .*: e\\\\n\\{\"event\":\"velko://update-progress\",\"payload\":\\{\"received\":$size,\"total\":$size,\"percent\":100\\}\\}$"
}

# Forged installers: refused, nothing started, the window stays until it is closed.
tampered="$e2e_tmp/tampered-1.0.1-installer.exe"
cp "$installers/newer-1.0.1-installer.exe" "$tampered"
size=$(stat -c %s "$tampered")
printf '\x5a' | dd of="$tampered" bs=1 seek=$((size / 2)) conv=notrunc status=none
for forged in "$installers/other-1.0.1-installer.exe" "$tampered"; do
  standin_run "forged-$(basename "$forged")" < <(update_script "$forged"; echo close)
  check_eq "$status" 0 "exit status after closing the window ($(basename "$forged"))"
  standin_clean
  check_chunks "$(stat -c %s "$forged")"
  check_eq "$(install_answer)" '[false,"installer signature could not be verified"]' "install of $(basename "$forged")"
  log_before '^[0-9]+ STEP close$' '^[0-9]+ Controller::Close'
  cmp -s "$install_dir/velko-voting.exe" "$installed_copy" || fail "a forged installer replaced the window"
done

# The answers say the forged installers were refused before anything was started, and the
# window only ended when it was closed; no new version came of them.
[ ! -e "$install_dir/started.txt" ] || fail "a forged installer was started"

# The publisher's installer: the window ends by itself after the answer.
newer="$installers/newer-1.0.1-installer.exe"
standin_run accepted < <(update_script "$newer")
check_eq "$status" 0 "the window's exit status after the hand-off"
standin_clean
check_chunks "$(stat -c %s "$newer")"
install_answer | grep -qx '\[true,"C:.*\\\\velko-update\\\\velko-voting-1\.0\.1-installer\.exe"\]' ||
  standin_fail "install: $(install_answer)"
log_lacks 'STEP close'
waited=$(sed -n 's/^[0-9]*   the process ends \([0-9]*\) ms after the host'"'"'s last post$/\1/p' "$log")
# About 900 ms: never before it, and not much after it on a loaded machine.
[ -n "$waited" ] && [ "$waited" -ge 890 ] && [ "$waited" -le 5000 ] || standin_fail "the window ended $waited ms after the answer"

# The installer waited for the window, replaced it and started the new version, once.
wait_for '[ -s "$install_dir/started.txt" ]' 60 || fail "the new version was not started"
same_program "$install_dir/velko-voting.exe" "$marker" || fail "the window was not replaced by the new version"
check_eq "$(tr -d '\r' <"$install_dir/started.txt")" "started" "how often and how the new version was started"
check_eq "$(registry_value DisplayVersion)" "1.0.1" "Apps-list version after the update"
echo "windows stand-in update test passed (the window ended ${waited} ms after the answer)"
