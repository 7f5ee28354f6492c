#!/usr/bin/env bash
# The window's start-up on the runtime it finds, against the WebView2 runtime stand-in: a runtime
# older than the floor, or none, ends start-up before any environment is made, with a message
# saying what to install; a busy data folder (an old browser process still holding it) is tried
# again up to a bound and only then fatal; the resource filters suit the runtime; a page script
# add that fails while earlier ones are pending leaves nothing a late completion could disturb.
# Usage: standin_environment_test.sh <velko-voting.exe> <stand-in WebView2Loader.dll> <program with short limits>
source "$(dirname "$0")/standin_lib.sh"
standin_start "$2"
standin_install "$3"
short_limits=$standin_program
standin_install "$1"

product="Microsoft Edge WebView2 Runtime"
# The floor as the backend declares it, and the build just below it.
floor=$(sed -n 's/^inline constexpr std::string_view kRuntimeFloor = "\(.*\)";$/\1/p' \
  "$(dirname "$0")/../../src/host/webview2/runtime_rules.hpp")
[[ "$floor" =~ ^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "no runtime floor in the backend: '$floor'"
below="${floor%.*}.$((${floor##*.} - 1))"
refusal() {
  if [ "$1" = none ]; then
    echo "Failed to setup app: This program needs the $product $floor or later, and none is installed; install the $product. / برای اجرای این برنامه $product نسخهٔ $floor یا تازه‌تر لازم است، اما هیچ نسخه‌ای از آن نصب نیست؛ $product را نصب کنید."
  else
    echo "Failed to setup app: This program needs the $product $floor or later, and the one installed is $1; install the current $product. / برای اجرای این برنامه $product نسخهٔ $floor یا تازه‌تر لازم است، اما نسخهٔ نصب‌شده $1 است؛ نسخهٔ تازهٔ $product را نصب کنید."
  fi
}

# Below the floor nothing starts: no environment, no data folder, no window.
# 110 to 113 have every interface but the one that keeps other programs' addresses from the system.
for version in none 109.0.1518.140 110.0.1587.40 "$below"; do
  rm -rf "$local_app_data/ir.velko.desktop.voting"
  standin_run "floor-$version" VELKO_WV2_VERSION=$version <<'EOF'
close
EOF
  check_eq "$status" 101 "exit status on runtime $version"
  check_eq "$(tr -d '\r' <"$standard_error")" "$(refusal "$version")" "standard error on runtime $version"
  standin_clean
  log_lacks 'CreateCoreWebView2EnvironmentWithOptions'
  [ ! -e "$local_app_data/ir.velko.desktop.voting" ] || fail "a data folder was made on runtime $version"
done
# From the floor on the window opens.
for version in "$floor" 140.0.3485.44; do
  standin_run "floor-$version" VELKO_WV2_VERSION=$version <<'EOF'
close
EOF
  check_eq "$status" 0 "exit status on runtime $version"
  standin_clean
  log_has "^[0-9]+   environment creation #1, runtime $version$"
  log_has '^[0-9]+ FIRST-NAVIGATE webview#1 https://panel\.velko\.ir/'
done

# A data folder the old browser process lets go of after three tries: the window opens, both
# where the creation completes with the error and where the call returns it.
for at in completion call; do
  standin_run "busy-$at" VELKO_WV2_FAIL=0x8007139F VELKO_WV2_FAIL_TIMES=3 VELKO_WV2_FAIL_AT=$at <<'EOF'
close
EOF
  check_eq "$status" 0 "exit status with the data folder busy three times ($at)"
  standin_clean
  check_eq "$(log_count '^[0-9]+   environment creation #[0-9]+,')" 4 "environment creations ($at)"
  log_has '^[0-9]+ FIRST-NAVIGATE webview#1 https://panel\.velko\.ir/'
done

# A folder that stays busy is fatal once the bound (600 ms in this program) has passed, after
# tries every 200 ms; any other failure at once.
standin_program=$short_limits
standin_run busy-for-good VELKO_WV2_FAIL=0x8007139F <<'EOF'
close
EOF
check_eq "$status" 101 "exit status with the data folder busy for good"
# The system's text, where it has one, comes before the code.
grep -q -x -E 'Failed to setup app: failed to create the WebView2 environment: (.+ \()?0x8007139F\)?' \
  <(tr -d '\r' <"$standard_error") || fail "standard error with the folder busy: $(cat "$standard_error")"
standin_clean
tries=$(log_count '^[0-9]+   environment creation #[0-9]+,')
[ "$tries" -ge 3 ] && [ "$tries" -le 5 ] || standin_fail "$tries environment creations within a 600 ms bound"
echo "a data folder busy for good: $tries environment creations within the 600 ms bound"
standin_run access-denied VELKO_WV2_FAIL=0x80070005 <<'EOF'
close
EOF
check_eq "$status" 101 "exit status when the environment is refused"
standin_clean
check_eq "$(log_count '^[0-9]+   environment creation #[0-9]+,')" 1 "environment creations of another failure"

# The resource filters take the form with source kinds where the runtime has ICoreWebView2_22,
# the deprecated one below it; either way no remote page or frame gets the application's files.
for interfaces in 22 21; do
  standin_run "filters-$interfaces" VELKO_WV2_INTERFACES=$interfaces <<'EOF'
frame https://evil.example/f.html
request GET app://localhost/index.html - frame=https://evil.example/f.html -
request GET app://localhost/index.html - -
close
EOF
  check_eq "$status" 0 "exit status with ICoreWebView2_$interfaces"
  standin_clean
  if [ "$interfaces" = 22 ]; then
    log_has '^[0-9]+ FIRST-NAVIGATE webview#1 filters app://localhost/\*\|ALL\|kinds=1 velko-bulk://\*\|ALL\|kinds=1$'
    log_has '^[0-9]+ EVENT WebResourceRequested GET app://localhost/index.html from frame https://evil\.example/f\.html '
  else
    log_has '^[0-9]+ FIRST-NAVIGATE webview#1 filters app://localhost/\*\|ALL\|deprecated velko-bulk://\*\|ALL\|deprecated$'
  fi
  check_eq "$(log_count '^[0-9]+ RESPONSE 200 ')" 0 "files of the application given to the panel or its frames"
  log_has '^[0-9]+ RESPONSE 403 Forbidden '
done

# A page script add that fails at once while the earlier adds of the same webview are still
# pending, as the webview is made again after its browser process ended: the window gives up
# that webview, makes one on a new environment, and the late completions of the first touch
# nothing of the second's (before, they wrote into the stack of the second's wait, which then
# never ended).
standin_install "$1"
standin_run scripts-of-the-first-webview <<'EOF'
close
EOF
scripts=$(log_text '^[0-9]+ FIRST-NAVIGATE webview#1 scripts' | sed -n 's/.* added=\([0-9]*\) .*/\1/p')
[ -n "$scripts" ] || standin_fail "no page scripts counted"
standin_run late-completions VELKO_WV2_FAIL_SCRIPT=$((scripts + 2)) VELKO_WV2_SCRIPT_DELAY=400 <<'EOF'
fail browser
await-document panel.velko.ir 5000
message ${source} tk1.1\n{"cmd":"plugin:app|name","args":{}}
await-post Velko-voting
close
EOF
check_eq "$status" 0 "exit status after a failed script add on a new webview"
standin_clean
log_has '^[0-9]+   fails at once with E_FAIL \(VELKO_WV2_FAIL_SCRIPT\)$'
# The first script of the failed webview completes while the next webview waits for its own.
log_before '^[0-9]+ WebView#3::AddScriptToExecuteOnDocumentCreated call ' \
  "^[0-9]+   AddScriptToExecuteOnDocumentCreated completed: script-$((scripts + 1)) \\(webview#2\\)\$"
log_has "^[0-9]+ FIRST-NAVIGATE webview#3 scripts added=$scripts completed=$scripts\$"
log_has '^[0-9]+ POST .*\[true,"Velko-voting"\]'

echo "windows stand-in environment test passed"
