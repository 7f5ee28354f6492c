#!/usr/bin/env bash
# The application's own pages (app://localhost) of the window against the WebView2 runtime
# stand-in: the panel reaches them in no spelling, at the top, in a frame or by a redirect; the
# embedded-page build opens app://localhost/index.html itself, serves it from the embedded
# content, gives it the local grant and lets it follow its own links.
# Usage: standin_app_pages_test.sh <velko-voting.exe> <embedded-page build> <stand-in WebView2Loader.dll>
source "$(dirname "$0")/standin_lib.sh"
standin_start "$3"

# The outcome of every navigation step, in order: "cancelled <uri>" or "loaded <uri>".
navigation_outcomes() {
  awk '
    / STEP (navigate|frame) / { waiting = 1; next }
    waiting && / OUTCOME (Frame)?NavigationStarting cancelled / { print "cancelled " $5; waiting = 0 }
    waiting && / OUTCOME FrameNavigationStarting allowed / { print "loaded " $5; waiting = 0 }
    waiting && / EVENT ContentLoading / { print "loaded " $4 ($7 == "(error" ? " (error page)" : ""); waiting = 0 }
  ' "$log"
}
check_outcomes() {
  local expected
  expected=$(printf '%s\n' "$@" | sed -n 's/^.*|//p')
  if [ "$(navigation_outcomes)" != "$expected" ]; then
    diff <(echo "$expected") <(navigation_outcomes) >&2 || true
    standin_fail "navigation outcomes differ (< expected, > got)"
  fi
}

# --- the panel build: the panel and the pages it reaches never get there ---
panel_steps=(
  "navigate app://localhost/index.html|cancelled app://localhost/index.html"
  "navigate app://LOCALHOST/index.html|cancelled app://LOCALHOST/index.html"
  "navigate APP://localhost/|cancelled APP://localhost/"
  "navigate app://local%68ost/index.html|cancelled app://local%68ost/index.html"
  "navigate app:localhost/index.html|cancelled app:localhost/index.html"
  "navigate app:/index.html|cancelled app:/index.html"
  "navigate app://localhost|cancelled app://localhost"
  "navigate app://other.example/index.html|cancelled app://other.example/index.html"
  "navigate blob:app://localhost/1234|cancelled blob:app://localhost/1234"
  "navigate https://panel.velko.ir/go redirect app://localhost/index.html|cancelled app://localhost/index.html"
  "navigate https://panel.velko.ir/go redirect APP://LocalHost/|cancelled APP://LocalHost/"
  "frame app://localhost/index.html|cancelled app://localhost/index.html"
  "frame App://LOCALHOST/x|cancelled App://LOCALHOST/x"
  "frame https://panel.velko.ir/f redirect app://localhost/index.html|cancelled app://localhost/index.html"
  "frame https://panel.velko.ir/frame.html|loaded https://panel.velko.ir/frame.html"
  # Another page the panel went to has no way there either.
  "navigate https://example.org/|loaded https://example.org/"
  "navigate app://localhost/index.html|cancelled app://localhost/index.html"
  "frame app://localhost/index.html|cancelled app://localhost/index.html"
)
standin_install "$1"
standin_run panel < <(printf '%s\n' "${panel_steps[@]%|*}" 'request GET app://localhost/index.html https://panel.velko.ir -' close)
check_eq "$status" 0 "exit status of the panel build"
standin_clean
check_outcomes "${panel_steps[@]}"
# No application page was ever asked for, and the scheme takes no request with an origin.
log_lacks '^[0-9]+ EVENT WebResourceRequested GET app:'
log_has '^[0-9]+ REQUEST GET app://localhost/index.html Origin https://panel\.velko\.ir: the origin is not among the scheme'"'"'s allowed origins'

# --- the embedded-page build: the host's own page, with the local grant ---
embedded_steps=(
  "frame app://localhost/index.html|loaded app://localhost/index.html"
  "navigate app://localhost/other.html|loaded app://localhost/other.html"
  "navigate app://localhost/index.html|loaded app://localhost/index.html"
  "navigate app://localhost/a redirect app://localhost/index.html|cancelled app://localhost/index.html"
  "navigate https://example.org/|loaded https://example.org/"
  "navigate app://localhost/index.html|cancelled app://localhost/index.html"
  "frame app://localhost/index.html|cancelled app://localhost/index.html"
)
standin_install "$2"
standin_run embedded < <(
  echo 'message ${source} tk1.1\n{"cmd":"plugin:app|name","args":{}}'
  echo 'message ${source} tk1.2\n{"cmd":"tts_available","args":{}}'
  echo 'await-post tk1.2'
  echo 'message ${source} s\ntk1.s1'
  echo 'request POST velko-bulk://localhost/call app://localhost header=Velko-Bulk:${secret}%20text%204%20velko_update_chunk%20${source} header=Content-Type:application/octet-stream AAAA'
  printf '%s\n' "${embedded_steps[@]%|*}" close
)
check_eq "$status" 0 "exit status of the embedded-page build"
standin_clean
log_has '^[0-9]+ FIRST-NAVIGATE webview#1 app://localhost/index\.html$'
log_has '^[0-9]+ EVENT NavigationStarting app://localhost/index\.html \(host'"'"'s Navigate\) id 1$'
log_has '^[0-9]+ RESPONSE 200 OK \[Content-Type: text/html\] body [1-9][0-9]* bytes: <!doctype html>'
log_has '^[0-9]+ DOCUMENT webview#1 #1 app://localhost/index\.html: '
log_has '^[0-9]+ POST webview#1 document #1 app://localhost/index\.html: r\\ntk1\.1\\n\[true,"Velko-voting"\]$'
log_has '^[0-9]+ POST webview#1 document #1 app://localhost/index\.html: r\\ntk1\.2\\n\[true,(true|false)\]$'
log_has '^[0-9]+ RESPONSE 200 OK \[Access-Control-Allow-Origin: app://localhost; Cache-Control: no-store; Content-Type: application/json\] body [0-9]+ bytes: \[false,"no download in progress"\]$'
check_outcomes "${embedded_steps[@]}"
echo "windows stand-in application pages test passed"
