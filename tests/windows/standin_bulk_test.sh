#!/usr/bin/env bash
# The command channel's bulk lane of the window against the WebView2 runtime stand-in: installer
# chunks as request bodies to velko-bulk://localhost/call, read from the request's stream. Only
# the document given the lane's secret, at the webview's origin, gets anything; the file holds
# exactly the accepted chunks' bytes and every accepted chunk raises one progress event.
# Usage: standin_bulk_test.sh <velko-voting.exe> <stand-in WebView2Loader.dll>
source "$(dirname "$0")/standin_lib.sh"
standin_start "$2"
standin_install "$1"

lane='request POST velko-bulk://localhost/call'
head='${secret}\n${source}\nvelko_update_chunk'
# Each request step with the outcome it must have: the status and the answer's body the page
# sees, or "blocked" where the runtime keeps the request from the host.
steps=(
  "$lane https://panel.velko.ir $head\\ntext\\naGVsbG8g|200 [true,6]"
  "$lane https://panel.velko.ir 0123456789abcdef0123456789abcdef\\n\${source}\\nvelko_update_chunk\\ntext\\nAAAA|403 "
  "$lane https://panel.velko.ir \\n\${source}\\nvelko_update_chunk\\ntext\\nAAAA|403 "
  "$lane https://x.velko.ir \${secret}\\nhttps://x.velko.ir/\\nvelko_update_chunk\\ntext\\nAAAA|403 "
  "$lane https://x.velko.ir $head\\ntext\\nAAAA|403 "
  "request GET velko-bulk://localhost/call https://panel.velko.ir -|403 "
  "$lane https://evil.example $head\\ntext\\nAAAA|blocked"
  "$lane null $head\\ntext\\nAAAA|blocked"
  # Ends in its head: refused; fails in its text: an error, and nothing of it is written.
  "$lane https://panel.velko.ir cut=20 $head\\ntext\\nAAAA|403 "
  "$lane https://panel.velko.ir fail=110 $head\\ntext\\nAAAAAAAA|200 [false,\"the request body could not be read (0x80004005)\"]"
  "$lane https://panel.velko.ir $head\\ntext\\nnot base64!|200 [false,\"bad base64\"]"
  "$lane https://panel.velko.ir $head\\ndecoded\\nworld|200 [true,11]"
  "navigate https://panel.velko.ir/app/next|"
  # The old document's secret is gone with it; the new document asks for its own.
  "$lane https://panel.velko.ir $head\\ntext\\nAAAA|403 "
  "message \${source} s\\ntk2.s1|"
  "$lane https://panel.velko.ir $head\\ndecoded\\n!|200 [true,12]"
)
page_script() {
  echo 'message ${source} tk1.1\n{"cmd":"plugin:event|listen","args":{"event":"velko://update-progress","handler":0}}'
  echo 'message ${source} tk1.2\n{"cmd":"velko_update_begin","args":{"filename":"velko-voting-1.0.1-installer.exe","total":12}}'
  echo 'message ${source} s\ntk1.s1'
  local step
  for step in "${steps[@]}"; do echo "${step%|*}"; done
  echo 'close'
}
standin_run bulk < <(page_script)
check_eq "$status" 0 "exit status"
standin_clean

# What each request came to, in order.
outcomes=$(awk '
  / STEP request / { waiting = 1; next }
  waiting && / RESPONSE [0-9]+ / { line = $0; sub(/^.*bytes[^:]*: /, "", line); print $3 " " line; waiting = 0 }
  waiting && / REQUEST .*blocked before WebResourceRequested$/ { print "blocked"; waiting = 0 }
' "$log")
expected=$(for step in "${steps[@]}"; do [[ "$step" == request* || "$step" == "$lane"* ]] && echo "${step##*|}"; done)
if [ "$outcomes" != "$expected" ]; then
  diff <(echo "$expected") <(echo "$outcomes") >&2 || true
  standin_fail "the lane's answers differ from the expected ones (< expected, > got)"
fi
# Accepted answers carry the calling origin; refusals none.
check_eq "$(log_count '^[0-9]+ RESPONSE 200 OK \[Access-Control-Allow-Origin: https://panel\.velko\.ir; Cache-Control: no-store; Content-Type: application/json\]')" \
  "$(grep -c '^200' <<<"$expected")" "answers the panel can read"
log_lacks '^[0-9]+ RESPONSE 403 .*Access-Control-Allow-Origin'

# The installer file holds the accepted chunks and nothing of the refused ones.
path=$(log_text 'POST .*r\\ntk1\.2\\n\[true,' | sed 's/.*\[true,"\(.*\)"\]$/\1/')
[ -n "$path" ] || standin_fail "velko_update_begin gave no path"
file="$WINEPREFIX/drive_c/$(echo "${path#C:\\\\}" | sed 's/\\\\/\//g')"
check_eq "$(cat "$file")" "hello world!" "the installer file's bytes"

# One progress event per accepted chunk, to the document that listens: the second document
# listened to nothing.
progress=$(grep -E '^[0-9]+ POST webview#1 .*: e\\n' "$log" | sed 's/^.*: e\\n//')
check_eq "$progress" '{"event":"velko://update-progress","payload":{"received":6,"total":12,"percent":50}}
{"event":"velko://update-progress","payload":{"received":11,"total":12,"percent":92}}' "progress events"
echo "windows stand-in bulk lane test passed"
