#!/usr/bin/env bash
# What the webview would do as a browser, against the WebView2 runtime stand-in: at the first
# Navigate the developer tools, the browser's keys, the status bar, zoom and pinch zoom, swipe
# navigation, autofill, saved passwords and host objects are off, and the context menu's
# handler is there; every permission a page or a frame asks for is refused and not remembered;
# every address of another program is cancelled, asked by a gesture or not; each context menu
# keeps its editing and copying items only, and a menu with none left does not show. A runtime
# whose webview lacks the external scheme event does not start the program (the runtime floor,
# 114, is checked by the runtime suite).
# Usage: standin_browser_test.sh <velko-voting.exe> <stand-in WebView2Loader.dll>
source "$(dirname "$0")/standin_lib.sh"
standin_start "$2"
standin_install "$1"
panel="https://panel.velko.ir/app/voting?standalone=1"
kinds=(camera microphone geolocation notifications clipboard-read other-sensors multiple-automatic-downloads
       file-read-write autoplay local-fonts midi-sysex window-management persistent-storage unknown)
externals=("mailto:voter@velko.ir" "ms-settings:privacy" "tel:+98210000" "velko-test-scheme:hand-off")

page_script() {
  for kind in "${kinds[@]}"; do echo "permission $kind $panel user"; done
  # A frame of another site asks too; its requests reach the webview's event as well.
  echo "frame https://evil.example/frame"
  echo "permission camera https://evil.example/frame"
  echo "permission geolocation https://evil.example/frame user"
  for address in "${externals[@]}"; do
    echo "external $address"
    echo "external $address https://panel.velko.ir user"
    echo "external $address https://evil.example"
  done
  for target in page link image field selection; do echo "contextmenu $target"; done
  echo "close"
}
standin_run browser < <(page_script)
check_eq "$status" 0 "exit status after closing the window"
standin_clean

settings=" $(log_text '^[0-9]+ FIRST-NAVIGATE webview#1 settings ') "
echo "settings at the first Navigate:$settings"
for off in AreDevToolsEnabled AreBrowserAcceleratorKeysEnabled IsStatusBarEnabled IsZoomControlEnabled IsPinchZoomEnabled \
           IsSwipeNavigationEnabled IsGeneralAutofillEnabled IsPasswordAutosaveEnabled AreHostObjectsAllowed; do
  [[ "$settings" == *" $off=0 "* ]] || standin_fail "$off is not off at the first Navigate:$settings"
done
# What the page and its editing need stays on.
for on in IsScriptEnabled IsWebMessageEnabled AreDefaultContextMenusEnabled; do
  [[ "$settings" == *" $on=1 "* ]] || standin_fail "$on is not on at the first Navigate:$settings"
done
handlers=" $(log_text '^[0-9]+ FIRST-NAVIGATE webview#1 handlers') "
for handler in PermissionRequested LaunchingExternalUriScheme ContextMenuRequested; do
  [[ "$handlers" == *" $handler="* ]] || standin_fail "no $handler handler before the first Navigate:$handlers"
done

asked=$((${#kinds[@]} + 2))
check_eq "$(log_count '^[0-9]+ EVENT PermissionRequested ')" "$asked" "permission requests raised"
check_eq "$(log_count '^[0-9]+ OUTCOME PermissionRequested [a-z-]+ denied, not remembered$')" "$asked" \
  "permission requests refused and not remembered"
check_eq "$(log_count '^[0-9]+ EVENT LaunchingExternalUriScheme ')" "$((${#externals[@]} * 3))" "external schemes raised"
check_eq "$(log_count '^[0-9]+ OUTCOME LaunchingExternalUriScheme cancelled: nothing is launched$')" \
  "$((${#externals[@]} * 3))" "external schemes cancelled"

menu() { log_text "^[0-9]+ OUTCOME ContextMenuRequested on the $1: " | sed "s/^OUTCOME ContextMenuRequested on the $1: //"; }
for target in page link image field selection; do echo "menu on the $target: $(menu "$target")"; done
check_eq "$(menu page)" "no menu shows" "the menu on the page"
check_eq "$(menu link)" "the menu shows copyLinkLocation" "the menu on a link"
check_eq "$(menu image)" "the menu shows copyImage,copyImageLocation" "the menu on an image"
check_eq "$(menu field)" \
  "the menu shows emoji,-,undo,redo,-,cut,copy,paste,pasteAndMatchStyle,-,selectAll,-,writingDirection[default,leftToRight,rightToLeft]" \
  "the menu on a field"
check_eq "$(menu selection)" "the menu shows copy" "the menu on selected text"

# A runtime whose webview lacks ICoreWebView2_18 could not keep other programs' addresses from
# the system: the program stops before any navigation, with the reason.
standin_run no-external-event VELKO_WV2_INTERFACES=17 <<'EOF'
close
EOF
check_eq "$status" 101 "exit status on a webview without the external scheme event"
log_lacks '::Navigate '
grep -q "Failed to setup app: " "$standard_error" || fail "no reason on standard error: $(cat "$standard_error")"
echo "on a webview without the external scheme event: $(cat "$standard_error")"
echo "windows stand-in browser test passed"
