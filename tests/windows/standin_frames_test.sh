#!/usr/bin/env bash
# What frames may ask of the user, in the window against the WebView2 runtime stand-in: every
# script dialog of a frame of another origin is answered as cancelled with no box (a leaving
# prompt as never asked); the panel's own dialogs are boxes of the program titled with its
# origin; an HTTP authentication challenge for another origin is cancelled, the panel's own
# gets the runtime's prompt; a data: download and a download a foreign frame navigated to get
# no save dialog, while the panel's own data: link, which its channel script reports, is asked
# once.
# Usage: standin_frames_test.sh <velko-voting.exe> <stand-in WebView2Loader.dll>
source "$(dirname "$0")/standin_lib.sh"
standin_start "$2"
standin_install "$1"

foreign=https://evil.example/frame.html
panel='https://panel.velko.ir/app/voting\?standalone=1'
standin_run frames <<EOF
# A frame of another origin, and one of no origin. A box for any of them would hold the
# script here: each dialog step ends only when the webview has the answer.
dialog alert $foreign Sign in again to confirm your vote
dialog confirm $foreign Confirm your vote?
dialog prompt $foreign Your password
dialog beforeunload $foreign Your vote is not saved
dialog prompt about:blank Your password
dialog alert https://panel.velko.ir.evil.example/ look-alike
# The panel's own, answered in the program's boxes.
dialog-ok ahead
dialog alert \${source} The panel speaks
dialog-ok ahead
dialog prompt \${source} Your name?
dialog-cancel ahead
dialog confirm \${source} Leave the queue?
auth https://evil.example/auth Basic realm="Sign in again to confirm your vote"
auth https://panel.velko.ir/auth Basic realm="panel"
# The panel's own data: link: asked, saved; the same address again is not the link's.
message \${source} d\\ndata:text/plain,notes%20of%20the%20panel
download data:text/plain,notes%20of%20the%20panel notes.txt
dialog-ok
download data:text/plain,notes%20of%20the%20panel notes.txt
# A frame's downloads: a data: address, and a file the frame was sent to.
download data:application/x-desktop,%5BDesktop%20Entry%5D velko-update.desktop
frame https://evil.example/attack.html
download https://evil.example/x.desktop x.desktop
close
EOF
check_eq "$status" 0 "exit status"
standin_clean

log_has '^[0-9]+ FIRST-NAVIGATE .*AreDefaultScriptDialogsEnabled=0'
# The outcome of the first dialog whose event matches $1.
outcome_of() {
  local line
  line=$(log_line "EVENT ScriptDialogOpening [a-z]+ from $1")
  [ -n "$line" ] || standin_fail "no dialog from $1"
  tail -n "+$line" "$log" | grep -m 1 -E '^[0-9]+ OUTCOME ScriptDialogOpening ' | cut -d' ' -f2-
}
dismissed='OUTCOME ScriptDialogOpening dismissed result ""'
check_eq "$(outcome_of "$foreign: Sign in")" "$dismissed" "a foreign alert"
check_eq "$(outcome_of "$foreign: Confirm")" "$dismissed" "a foreign confirm"
check_eq "$(outcome_of "$foreign: Your password")" "$dismissed" "a foreign prompt"
accepted='OUTCOME ScriptDialogOpening accepted result ""'
check_eq "$(outcome_of "$foreign: Your vote")" "$accepted" "a foreign leaving prompt"
check_eq "$(outcome_of "about:blank")" "$dismissed" "a prompt of no origin"
check_eq "$(outcome_of "https://panel.velko.ir.evil.example/")" "$dismissed" "a look-alike host's alert"
check_eq "$(log_count 'pressing (OK|Cancel) in "https://panel\.velko\.ir"$')" 3 \
  "the panel's boxes, titled with its origin"
check_eq "$(log_count 'pressing ')" 4 "boxes pressed"
log_has '^[0-9]+   pressing OK in "Save download"$'
check_eq "$(outcome_of "$panel: The panel")" "$accepted" "the panel's alert"
check_eq "$(outcome_of "$panel: Your name")" 'OUTCOME ScriptDialogOpening accepted result "default"' \
  "the panel's prompt"
check_eq "$(outcome_of "$panel: Leave")" "$dismissed" "the panel's confirm, cancelled"

log_before '^[0-9]+ EVENT BasicAuthenticationRequested https://evil\.example/auth' \
  '^[0-9]+ OUTCOME BasicAuthenticationRequested cancelled'
log_before '^[0-9]+ OUTCOME BasicAuthenticationRequested cancelled' \
  "^[0-9]+ OUTCOME BasicAuthenticationRequested the runtime's own login prompt shows"
check_eq "$(log_count '^[0-9]+ OUTCOME BasicAuthenticationRequested cancelled')" 1 "cancelled challenges"

log_has '^[0-9]+ OUTCOME DownloadStarting data:application/x-desktop,%5BDesktop%20Entry%5D cancel=TRUE handled=TRUE'
log_has '^[0-9]+ OUTCOME DownloadStarting https://evil\.example/x\.desktop cancel=TRUE handled=TRUE'
log_before '^[0-9]+ OUTCOME DownloadStarting data:text/plain,notes%20of%20the%20panel cancel=FALSE handled=TRUE' \
  '^[0-9]+ OUTCOME DownloadStarting data:text/plain,notes%20of%20the%20panel cancel=TRUE handled=TRUE'
log_lacks '^[0-9]+ DOWNLOAD .*(evil|x-desktop).* written'
check_eq "$(ls -A "$downloads" | tr '\n' '|')" "notes.txt|" "files in the download folder"
echo "windows stand-in frames test passed"
