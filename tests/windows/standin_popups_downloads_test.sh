#!/usr/bin/env bash
# Popups and downloads of the window against the WebView2 runtime stand-in: no popup opens; a
# download that a frame of another origin started is cancelled; the panel's own download opens
# the save dialog in the prefix's Downloads folder (Wine's dialog, pressed by the page script)
# and the file is written there, numbered past one of that name, never replacing it; a
# cancelled dialog saves nothing. The runtime's own download flyout never opens.
# Usage: standin_popups_downloads_test.sh <velko-voting.exe> <stand-in WebView2Loader.dll>
source "$(dirname "$0")/standin_lib.sh"
standin_start "$2"
standin_install "$1"

echo "kept" >"$downloads/report.pdf"
standin_run downloads <<'EOF'
newwindow https://example.org/
newwindow app://localhost/index.html
newwindow about:blank
frame https://other.example/x.bin
download https://other.example/x.bin
download https://panel.velko.ir/report.pdf
dialog-ok
download https://panel.velko.ir/notes.txt
dialog-cancel
close
EOF
check_eq "$status" 0 "exit status"
standin_clean

check_eq "$(log_count '^[0-9]+ OUTCOME NewWindowRequested no window opens$')" 3 "popups refused"
log_lacks 'OUTCOME NewWindowRequested (the runtime opens|the host)'

log_has '^[0-9]+ OUTCOME DownloadStarting https://other\.example/x\.bin cancel=TRUE handled=TRUE '
[ ! -e "$downloads/x.bin" ] || fail "the foreign frame's download was saved"

# The panel's own download: asked in the Downloads folder of the prefix, saved beside the file
# of that name already there.
log_has '^[0-9]+   pressing OK in "'
log_has '^[0-9]+ OUTCOME DownloadStarting https://panel\.velko\.ir/report\.pdf cancel=FALSE handled=TRUE path=C:\\users\\[^\\]+\\Downloads\\report \(1\)\.pdf$'
check_eq "$(cat "$downloads/report (1).pdf")" "stand-in download of https://panel.velko.ir/report.pdf" "the saved download"
check_eq "$(cat "$downloads/report.pdf")" "kept" "the file that was there before"
[ -d "$downloads" ] && [ ! -L "$downloads" ] || fail "the prefix's Downloads folder is a link"

# The dialog cancelled: nothing saved, nothing left behind.
log_has '^[0-9]+   pressing Cancel in "'
log_has '^[0-9]+ OUTCOME DownloadStarting https://panel\.velko\.ir/notes\.txt cancel=TRUE '
[ ! -e "$downloads/notes.txt" ] || fail "a cancelled download left a file"
check_eq "$(ls "$downloads" | sort | tr '\n' ' ')" "report (1).pdf report.pdf " "the Downloads folder"

log_lacks "the runtime's download flyout opens"
echo "windows stand-in popups and downloads test passed"
