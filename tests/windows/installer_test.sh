#!/usr/bin/env bash
# The product installer: signed by the publisher, installed silently into a private Wine prefix
# (program, loader, uninstaller, Start-menu shortcut, Apps-list entry), the installed program
# started, then removed again by its silent uninstaller, which keeps the webview's profile.
# Usage: installer_test.sh <signed installer> <velko-voting.exe> <root CA> <publisher SHA-256>
source "$(dirname "$0")/lib.sh"
installer=$1 program=$2 root_ca=$3 publisher_sha256=$4

# The signature names exactly the publisher's certificate and checks out against its root.
osslsigncode verify -CAfile "$root_ca" -require-leaf-hash "sha256:${publisher_sha256,,}" -in "$installer" \
  >"$e2e_tmp/verify" 2>&1 || fail "signature: $(cat "$e2e_tmp/verify")"

# Nothing here opens a window, so no display: Wine uses its null driver.
unset DISPLAY WAYLAND_DISPLAY
make_prefix
cp "$installer" "$e2e_tmp/setup-copy.exe"
set +e
timeout 120 "$wine" "$e2e_tmp/setup-copy.exe" /S
status=$?
set -e
check_eq "$status" 0 "installer exit status"

for file in velko-voting.exe WebView2Loader.dll THIRD-PARTY-NOTICES.txt uninstall.exe; do
  [ -f "$install_dir/$file" ] || fail "not installed: $file"
done
same_program "$install_dir/velko-voting.exe" "$program" || fail "the installed program is not the built one"
# The uninstaller it wrote carries the publisher's signature too.
osslsigncode verify -CAfile "$root_ca" -require-leaf-hash "sha256:${publisher_sha256,,}" -in "$install_dir/uninstall.exe" \
  >"$e2e_tmp/verify" 2>&1 || fail "uninstaller signature: $(cat "$e2e_tmp/verify")"
[ -f "$start_menu/Velko-voting.lnk" ] || fail "no Start-menu shortcut"
check_eq "$(registry_value DisplayName)" "Velko-voting" "Apps-list name"
check_eq "$(registry_value DisplayVersion)" "1.0.0" "Apps-list version"
check_eq "$(registry_value UninstallString)" "\"C:\\users\\$(basename "$user_dir")\\AppData\\Local\\Programs\\Velko-voting\\uninstall.exe\"" "uninstall command"

# The installed program finds its loader, and through it learns that the runtime is missing;
# it says what to install.
floor=$(sed -n 's/^inline constexpr std::string_view kRuntimeFloor = "\(.*\)";$/\1/p' \
  "$(dirname "$0")/../../src/host/webview2/runtime_rules.hpp")
[ -n "$floor" ] || fail "no runtime floor in the backend"
set +e
timeout 60 "$wine" "$install_dir/velko-voting.exe" >/dev/null 2>"$e2e_tmp/err"
status=$?
set -e
check_eq "$status" 101 "installed program's exit status"
check_eq "$(tr -d '\r' <"$e2e_tmp/err")" \
  "Failed to setup app: This program needs the Microsoft Edge WebView2 Runtime $floor or later, and none is installed; install the Microsoft Edge WebView2 Runtime. / برای اجرای این برنامه Microsoft Edge WebView2 Runtime نسخهٔ $floor یا تازه‌تر لازم است، اما هیچ نسخه‌ای از آن نصب نیست؛ Microsoft Edge WebView2 Runtime را نصب کنید." \
  "installed program"

# The webview's profile, in the folder named by the identifier: a silent uninstall asks
# nobody, so it keeps it.
profile="$local_app_data/ir.velko.desktop.voting/EBWebView/Default"
mkdir -p "$profile" && echo "session" >"$profile/Cookies"

# The uninstaller copies itself away and returns at once; what it removes goes soon after.
timeout 60 "$wine" "$install_dir/uninstall.exe" /S || fail "uninstaller failed"
wait_for '[ ! -e "$install_dir" ]' 30 || fail "still installed: $(ls "$install_dir")"
wait_for '[ ! -e "$start_menu/Velko-voting.lnk" ]' 10 || fail "the shortcut stayed"
wait_for '[ -z "$(registry_value DisplayName)" ]' 10 || fail "the Apps-list entry stayed"
check_eq "$(cat "$profile/Cookies")" "session" "the webview's profile after a silent uninstall"
echo "windows installer test passed"
