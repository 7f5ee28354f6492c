#!/usr/bin/env bash
# Dead web processes of the window against the WebView2 runtime stand-in: a renderer that exits
# reloads the last address; a browser process that exits gets a new webview on the environment,
# made by the start-up steps (the same scripts, handlers and filters), at the last address; a
# frame's, the GPU's or a helper's process needs nothing; past the budget (3 a minute) the
# message is shown and nothing is reloaded or made again.
# Usage: standin_process_failures_test.sh <velko-voting.exe> <stand-in WebView2Loader.dll>
source "$(dirname "$0")/standin_lib.sh"
standin_start "$2"
standin_install "$1"

# The FIRST-NAVIGATE lines of a webview, without its number and address: what start-up built.
built() { grep -E "^[0-9]+ FIRST-NAVIGATE webview#$1 (scripts|script heads|handlers|filters|settings) " "$log" | cut -d' ' -f4-; }

standin_run failures <<'EOF'
fail frame
fail gpu
fail utility
fail sandbox
fail unknown
message ${source} tk1.1\n{"cmd":"plugin:app|name","args":{}}
navigate https://panel.velko.ir/app/second
fail render
message ${source} tk2.1\n{"cmd":"plugin:app|name","args":{}}
fail browser
message ${source} tk3.1\n{"cmd":"plugin:app|name","args":{}}
fail render
fail render
fail render
message ${source} tk4.1\n{"cmd":"plugin:app|name","args":{}}
close
EOF
check_eq "$status" 0 "exit status"
standin_clean

# The processes that need nothing: no navigation, no new webview before the next call answered.
log_before '^[0-9]+ STEP fail unknown$' '^[0-9]+ POST webview#1 document #1 .*r\\ntk1\.1\\n\[true,'
check_eq "$(log_count '::Navigate ')" 4 "navigations by the host (the start, 2 reloads, the new webview's)"
first_reload=$(log_line 'WebView#1::Navigate https://panel\.velko\.ir/app/second$')
[ -n "$first_reload" ] && [ "$first_reload" -gt "$(log_line '^[0-9]+ STEP fail render$')" ] ||
  standin_fail "the renderer's exit did not load the last address again"
log_has '^[0-9]+ POST webview#1 document #3 https://panel\.velko\.ir/app/second: r\\ntk2\.1\\n\[true,"Velko-voting"\]$'

# The browser process: the dead controller closed, a new webview built as the first one was.
log_before '^[0-9]+ EVENT ProcessFailed browser \(webview#1\)$' '^[0-9]+   controller created: webview#2$'
check_eq "$(log_count '^[0-9]+   environment creation #')" 1 "environments created"
check_eq "$(built 2)" "$(built 1)" "scripts, handlers, filters and settings of the new webview"
log_has '^[0-9]+ FIRST-NAVIGATE webview#2 https://panel\.velko\.ir/app/second$'
log_has '^[0-9]+ POST webview#2 document #1 https://panel\.velko\.ir/app/second: r\\ntk3\.1\\n\[true,"Velko-voting"\]$'

# The third restart of the minute was the last: the fourth death shows the message, the fifth
# changes nothing.
# The message comes in Persian first (the log keeps the start of the page only).
log_has '^[0-9]+ WebView#2::NavigateToString \([0-9]+ bytes\) .*<section lang="fa" dir="rtl"><h1[^>]*>صفح'
check_eq "$(log_count '::NavigateToString ')" 1 "messages shown"
last_failure=$(grep -n 'EVENT ProcessFailed render (webview#2)' "$log" | tail -n 1 | cut -d: -f1)
check_eq "$(sed -n "$last_failure,\$p" "$log" | grep -c -E '::Navigate|::NavigateToString|CreateCoreWebView2Controller' || true)" 0 \
  "what the last death started"

# Past the budget, a dead browser process gets no new webview: the window paints the message.
standin_run budget <<'EOF'
fail render
fail render
fail render
fail browser
message ${source} tk1.1\n{"cmd":"plugin:app|name","args":{}}
close
EOF
check_eq "$status" 0 "exit status after the budget"
standin_clean
check_eq "$(log_count 'Environment::CreateCoreWebView2Controller')" 1 "controllers made"
check_eq "$(log_count '::Navigate ')" 4 "navigations by the host (the start and 3 reloads)"
log_has '^[0-9]+ Controller::Close \(webview#1\)$'
echo "windows stand-in process failures test passed"
