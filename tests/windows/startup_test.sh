#!/usr/bin/env bash
# The Windows program under Wine, where no WebView2 runtime exists: startup runs up to the
# webview and ends with the setup failure and status 101; a bad compiled-in address stops it
# earlier, at the address check. The standard error leads to a file here, so no message box
# may appear.
# Usage: startup_test.sh <velko-voting.exe> <WebView2Loader.dll> <variant folder>
source "$(dirname "$0")/lib.sh"
program=$1 loader=$2 variants=$3

# Only system libraries: the loader is found at run time, the C++ runtime is linked in.
objdump=$(command -v x86_64-w64-mingw32-objdump) || fail "x86_64-w64-mingw32-objdump is missing"
imports=$("$objdump" -p "$program" | sed -n 's/^\tDLL Name: //p' | tr 'a-z' 'A-Z' | sort | tr '\n' ' ')
for dll in $imports; do
  case "$dll" in
    KERNEL32.DLL | USER32.DLL | GDI32.DLL | OLE32.DLL | SHELL32.DLL | SHLWAPI.DLL | ADVAPI32.DLL | MSVCRT.DLL | \
      WINTRUST.DLL | CRYPT32.DLL | BCRYPT.DLL | NTDLL.DLL | OLEAUT32.DLL) ;;
    *) fail "the program imports $dll (all: $imports)" ;;
  esac
done

start_display
make_prefix

expect_fatal() {
  local exe=$1 message=$2 status
  set +e
  VELKO_PANEL_URL=https://panel.velko.ir/ timeout 60 "$wine" "$exe" https://panel.velko.ir/ --flag \
    >"$e2e_tmp/out" 2>"$e2e_tmp/err"
  status=$?
  set -e
  check_eq "$status" 101 "exit status of $(basename "$exe")"
  # The C runtime ends lines with CR LF on Windows.
  check_eq "$(tr -d '\r' <"$e2e_tmp/err")" "$message" "standard error of $(basename "$exe")"
}

# Installed as the installer lays it out: the loader beside the program finds no runtime, and
# the message says, in both languages, what to install.
mkdir -p "$e2e_tmp/installed" "$e2e_tmp/alone"
cp "$program" "$loader" "$e2e_tmp/installed/"
floor=$(sed -n 's/^inline constexpr std::string_view kRuntimeFloor = "\(.*\)";$/\1/p' \
  "$(dirname "$0")/../../src/host/webview2/runtime_rules.hpp")
[ -n "$floor" ] || fail "no runtime floor in the backend"
expect_fatal "$e2e_tmp/installed/$(basename "$program")" \
  "Failed to setup app: This program needs the Microsoft Edge WebView2 Runtime $floor or later, and none is installed; install the Microsoft Edge WebView2 Runtime. / برای اجرای این برنامه Microsoft Edge WebView2 Runtime نسخهٔ $floor یا تازه‌تر لازم است، اما هیچ نسخه‌ای از آن نصب نیست؛ Microsoft Edge WebView2 Runtime را نصب کنید."

# Without the loader, the same path with the system's reason.
cp "$program" "$e2e_tmp/alone/"
expect_fatal "$e2e_tmp/alone/$(basename "$program")" \
  "Failed to setup app: the WebView2 runtime is not available: WebView2Loader.dll: Module not found (0x8007007E)"

# The address is checked in the setup step, before the webview is asked for: these stop with
# the parser's reason even though the runtime is missing too.
expect_fatal "$variants/shell-http-only.exe" "invalid VELKO_PANEL_URL: missing-scheme-non-relative-URL"
expect_fatal "$variants/shell-letters-no-colon.exe" "invalid VELKO_PANEL_URL: missing-scheme-non-relative-URL"
expect_fatal "$variants/shell-https-nothing.exe" "invalid VELKO_PANEL_URL: host-missing"

# No webview data folder is made before the webview exists.
[ ! -e "$local_app_data/ir.velko.desktop.voting" ] || fail "a webview data folder was made without a runtime"
echo "windows startup test passed"
