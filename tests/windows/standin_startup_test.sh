#!/usr/bin/env bash
# The window's start-up against the WebView2 runtime stand-in: the environment with the
# application's schemes, the controller, every page script added and completed, every handler
# and resource filter in place before the first Navigate, also when the runtime completes late;
# closing the window ends the program with status 0.
# Usage: standin_startup_test.sh <velko-voting.exe> <stand-in WebView2Loader.dll>
source "$(dirname "$0")/standin_lib.sh"
standin_start "$2"
standin_install "$1"

# What must be in place before the first document: the handlers of the channel, the schemes,
# the guards and the recovery.
required_handlers=(WebMessageReceived ContentLoading WebResourceRequested NavigationStarting FrameNavigationStarting
  NewWindowRequested DownloadStarting ProcessFailed)

for delay in 0 700; do
  # The runtime makes the data folder; the program only names it.
  rm -rf "$local_app_data/ir.velko.desktop.voting"
  standin_run "startup-$delay" VELKO_WV2_DELAY=$delay <<'EOF'
close
EOF
  check_eq "$status" 0 "exit status after closing the window (completions $delay ms late)"
  standin_clean

  log_has '^[0-9]+   apartment: the main STA'
  log_has '^[0-9]+   scheme app secure=1 authority=1 allowed origins: \(none\)$'
  log_has '^[0-9]+   scheme velko-bulk secure=1 authority=1 allowed origins: app://localhost https://panel\.velko\.ir https://\*\.velko\.ir$'
  log_has '^[0-9]+   user data folder C:\\users\\[^\\]+\\AppData\\Local\\ir\.velko\.desktop\.voting created$'
  [ -d "$local_app_data/ir.velko.desktop.voting/EBWebView" ] || fail "no user data folder in the prefix"

  # Every script completed before the first Navigate, whatever the delay.
  added=$(log_count '::AddScriptToExecuteOnDocumentCreated call ')
  [ "$added" -ge 3 ] || standin_fail "only $added page scripts were added"
  check_eq "$(log_count 'AddScriptToExecuteOnDocumentCreated completed: ')" "$added" "completed page scripts"
  log_has "^[0-9]+ FIRST-NAVIGATE webview#1 scripts added=$added completed=$added$"
  last_completion=$(grep -n 'AddScriptToExecuteOnDocumentCreated completed: ' "$log" | tail -n 1 | cut -d: -f1)
  [ "$last_completion" -lt "$(log_line '::Navigate ')" ] || standin_fail "a script completed after the first Navigate"
  # The channel and the page API, each limited to the top-level document, then the bridge.
  check_eq "$(log_count '::AddScriptToExecuteOnDocumentCreated call [0-9]+ \([0-9]+ bytes\) if \(window === window\.top\)')" \
    "$added" "page scripts limited to the top-level document"

  handlers=$(log_text '^[0-9]+ FIRST-NAVIGATE webview#1 handlers')
  for handler in "${required_handlers[@]}"; do
    [[ " $handlers " == *" $handler="* ]] || standin_fail "no $handler handler before the first Navigate: $handlers"
  done
  filters=$(log_text '^[0-9]+ FIRST-NAVIGATE webview#1 filters')
  [[ "$filters" == *"app://localhost/*|ALL|"* ]] || standin_fail "no filter for the application's pages: $filters"
  [[ "$filters" == *"velko-bulk://*|ALL|"* ]] || standin_fail "no filter for the bulk lane: $filters"
  log_has '^[0-9]+ FIRST-NAVIGATE webview#1 https://panel\.velko\.ir/app/voting\?standalone=1$'
  log_before '^[0-9]+ FIRST-NAVIGATE ' '^[0-9]+ EVENT NavigationStarting https://panel\.velko\.ir/app/voting\?standalone=1 \(host'"'"'s Navigate\)'
  log_has '^[0-9]+ DOCUMENT webview#1 #1 https://panel\.velko\.ir/app/voting\?standalone=1: '"$added"' page scripts run'
  log_before '^[0-9]+ STEP close$' '^[0-9]+ Controller::Close \(webview#1\)$'
done
# A runtime that cannot start the webview ends start-up with status 101 and its reason, before
# any window shows: none installed (the reason says what to install), or the environment
# failing at the call or later.
failures=(
  "VELKO_WV2_VERSION=none|, and none is installed; install the Microsoft Edge WebView2 Runtime."
  "VELKO_WV2_FAIL=0x80004005|(0x80004005)"
  "VELKO_WV2_FAIL=0x80070005 VELKO_WV2_FAIL_AT=call|(0x80070005)"
)
for row in "${failures[@]}"; do
  read -r -a switches <<<"${row%|*}"
  standin_run failing "${switches[@]}" <<<'close'
  check_eq "$status" 101 "exit status with ${row%|*}"
  { grep -q "^Failed to setup app: " "$standard_error" && grep -q -F -- "${row#*|}" "$standard_error"; } ||
    standin_fail "no reason with ${row#*|} on standard error with ${row%|*}: $(cat "$standard_error")"
  log_lacks 'CreateCoreWebView2Controller'
  standin_clean
done
echo "windows stand-in start-up test passed"
