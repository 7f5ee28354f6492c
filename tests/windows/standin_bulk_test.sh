#!/usr/bin/env bash
# The command channel's bulk lane of the window against the WebView2 runtime stand-in: installer
# chunks as request bodies to velko-bulk://localhost/call, their head in the Velko-Bulk header,
# read from the request's stream. Only the document given the lane's secret, at the webview's
# origin, gets anything; a request refused on its headers never has its content asked for, and
# one of another origin never gets past its preflight; the file holds exactly the accepted
# chunks' bytes and every accepted chunk raises one progress event.
# Usage: standin_bulk_test.sh <velko-voting.exe> <stand-in WebView2Loader.dll>
source "$(dirname "$0")/standin_lib.sh"
standin_start "$2"
standin_install "$1"

lane='request POST velko-bulk://localhost/call'
# The lane's headers for a head of form $1 and length $2 (secret $3, document address $4).
headers() {
  local secret=${3:-\${secret\}} document=${4:-\${source\}}
  echo "header=Velko-Bulk:$secret%20$1%20$2%20velko_update_chunk%20$document header=Content-Type:application/octet-stream"
}
# Each request step with the outcome it must have: the status and the answer's body the page
# sees, "blocked" where the runtime keeps the request from the host, or "preflight refused"
# where the host's answer to its preflight keeps the page from sending it.
steps=(
  "$lane https://panel.velko.ir $(headers text 8) aGVsbG8g|200 [true,6]"
  "$lane https://panel.velko.ir $(headers text 4 0123456789abcdef0123456789abcdef) AAAA|403 "
  "$lane https://panel.velko.ir header=Velko-Bulk:text%204%20velko_update_chunk%20\${source} AAAA|403 "
  # The secret in the body, as a page that knows no better would send it.
  "$lane https://panel.velko.ir header=Content-Type:application/octet-stream \${secret}\\n\${source}\\ntext\\nAAAA|403 "
  "$lane https://x.velko.ir $(headers text 4 \${secret} https://x.velko.ir/) AAAA|preflight refused"
  "$lane https://x.velko.ir $(headers text 4) AAAA|preflight refused"
  "request GET velko-bulk://localhost/call https://panel.velko.ir -|403 "
  "$lane https://evil.example $(headers text 4) AAAA|blocked"
  "$lane null $(headers text 4) AAAA|blocked"
  # A body that ends early, or fails: an error, and nothing of it is written.
  "$lane https://panel.velko.ir cut=4 $(headers text 8) AAAAAAAA|200 [false,\"the request body is not the size its head gives\"]"
  "$lane https://panel.velko.ir fail=4 $(headers text 8) AAAAAAAA|200 [false,\"the request body could not be read (0x80004005)\"]"
  "$lane https://panel.velko.ir $(headers text 11) not base64!|200 [false,\"bad base64\"]"
  "$lane https://panel.velko.ir $(headers decoded 5) world|200 [true,11]"
  "navigate https://panel.velko.ir/app/next|"
  # The old document's secret is gone with it, and the new one has none yet: not even the
  # preflight passes. The new document asks for its own.
  "$lane https://panel.velko.ir $(headers text 4) AAAA|preflight refused"
  "message \${source} s\\ntk2.s1|"
  "$lane https://panel.velko.ir $(headers decoded 1) !|200 [true,12]"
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

# What each request came to, in order, and whether its content was asked for. A preflight's
# answer is not the request's.
outcomes=$(awk '
  / STEP request / { waiting = 1; preflight = 0; content = "content untouched"; next }
  waiting && / EVENT WebResourceRequested OPTIONS / { preflight = 1; next }
  waiting && / WebResourceRequest::get_Content$/ { content = "content read" }
  waiting && / RESPONSE [0-9]+ / {
    if (preflight) { preflight = 0; next }
    line = $0; sub(/^.*bytes[^:]*: /, "", line); print $3 " " line " | " content; waiting = 0
  }
  waiting && / REQUEST .*the preflight was not admitted/ { print "preflight refused | " content; waiting = 0 }
  waiting && / REQUEST .*blocked before WebResourceRequested$/ { print "blocked | " content; waiting = 0 }
' "$log")
expected=$(for step in "${steps[@]}"; do
  [[ "$step" == request* || "$step" == "$lane"* ]] || continue
  outcome=${step##*|}
  [[ "$outcome" == 200* ]] && echo "$outcome | content read" || echo "$outcome | content untouched"
done)
if [ "$outcomes" != "$expected" ]; then
  diff <(echo "$expected") <(echo "$outcomes") >&2 || true
  standin_fail "the lane's answers differ from the expected ones (< expected, > got)"
fi
# Every lane request of the panel's document went after its preflight, which named the lane's
# headers and was answered for the panel's origin alone.
check_eq "$(log_count 'EVENT WebResourceRequested OPTIONS velko-bulk://localhost/call Origin https://panel\.velko\.ir ')" 10 \
  "preflights of the panel's requests"
log_has '^[0-9]+ RESPONSE 200 OK \[Access-Control-Allow-Headers: Velko-Bulk, Content-Type; Access-Control-Allow-Methods: POST; Access-Control-Allow-Origin: https://panel\.velko\.ir; Access-Control-Max-Age: 600; '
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
