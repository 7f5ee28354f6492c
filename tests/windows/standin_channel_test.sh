#!/usr/bin/env bash
# The command channel of the window against the WebView2 runtime stand-in: a call answers only
# when the webview reports the panel as its sender; an answer owed to a document that a new one
# replaced (ContentLoading) is dropped; the page scripts run again in every new document and the
# new document's calls answer.
# Usage: standin_channel_test.sh <velko-voting.exe> <stand-in WebView2Loader.dll>
source "$(dirname "$0")/standin_lib.sh"
standin_start "$2"
standin_install "$1"

panel='https://panel.velko.ir/app/voting?standalone=1'
call='{"cmd":"plugin:app|name","args":{}}'
# Source of the message | answer the call gets
cases=(
  "$panel|[true,\"Velko-voting\"]"
  "https://evil.example/|[false,\"Command plugin:app|name not allowed by ACL\"]"
  "https://ads.example/frame.html|[false,\"Command plugin:app|name not allowed by ACL\"]"
  "about:blank|[false,\"Command plugin:app|name not allowed by ACL\"]"
  "http://panel.velko.ir/app/voting?standalone=1|[false,\"Command plugin:app|name not allowed by ACL\"]"
  "https://panel.velko.ir.evil.example/app/voting|[false,\"Command plugin:app|name not allowed by ACL\"]"
)
page_script() {
  local n=0 row
  for row in "${cases[@]}"; do
    echo "message ${row%%|*} tk1.$((n += 1))\\n$call"
  done
  # A call whose answer comes later (the speech calls answer from their own thread), then at once
  # a new document: the answer is owed to the old one.
  echo "message \${source} tk2.1\\n{\"cmd\":\"tts_available\",\"args\":{}}"
  echo "+ navigate https://panel.velko.ir/app/next"
  # The same kind of call from the new document comes after it on that thread: once it is
  # answered, the old one has been dealt with.
  echo "message \${source} tk3.1\\n{\"cmd\":\"tts_available\",\"args\":{}}"
  echo "await-post tk3.1"
  echo "message \${source} tk3.2\\n$call"
  # A navigation the server redirects: the scripts are there again in the document it ends on.
  echo "navigate https://panel.velko.ir/app/old redirect https://panel.velko.ir/app/voting"
  echo "message \${source} tk4.1\\n$call"
  echo "close"
}
standin_run channel < <(page_script)
check_eq "$status" 0 "exit status"
standin_clean

n=0
for row in "${cases[@]}"; do
  id="tk1.$((n += 1))"
  expected="r\\n$id\\n${row#*|}"
  answer=$(grep -E "^[0-9]+ POST webview#1 document #1 " "$log" | grep -F -- ": r\\n$id\\n" | sed 's/^[0-9]* POST webview#[0-9]* document #[0-9]* [^ ]*: //' || true)
  check_eq "$answer" "$expected" "answer to a call with Source ${row%%|*}"
done

# The answer to the replaced document is dropped, the new document's calls answer.
log_before '^[0-9]+ EVENT WebMessageReceived .*tk2\.1' '^[0-9]+ EVENT ContentLoading https://panel\.velko\.ir/app/next document #2$'
log_lacks 'POST .*tk2\.1'
log_has '^[0-9]+ POST webview#1 document #2 https://panel\.velko\.ir/app/next: r\\ntk3\.1\\n\[true,(true|false)\]$'
log_has '^[0-9]+ POST webview#1 document #2 https://panel\.velko\.ir/app/next: r\\ntk3\.2\\n\[true,"Velko-voting"\]$'
log_has '^[0-9]+ POST webview#1 document #3 https://panel\.velko\.ir/app/voting: r\\ntk4\.1\\n\[true,"Velko-voting"\]$'

# Every document got every page script the start-up added.
added=$(log_count '::AddScriptToExecuteOnDocumentCreated call ')
for document in '#1 https://panel\.velko\.ir/app/voting\?standalone=1' '#2 https://panel\.velko\.ir/app/next' \
  '#3 https://panel\.velko\.ir/app/voting'; do
  log_has "^[0-9]+ DOCUMENT webview#1 $document: $added page scripts run, $added completed$"
done
log_lacks 'RemoveScriptToExecuteOnDocumentCreated'
echo "windows stand-in channel test passed"
