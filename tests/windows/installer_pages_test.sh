#!/usr/bin/env bash
# The installer and uninstaller as a user meets them, on a display, in the user's display
# language: Persian (right to left) or English, English for any other. Without the webview
# runtime, or with one too old, the installer says what to install and its Finish page offers
# no start of a program that cannot start; with it, it does. An interactive uninstall asks
# whether the webview's data (cookies, storage) goes too.
# Usage: installer_pages_test.sh <installer> <dialog_reader.exe>
# With INSTALLER_SCREENSHOTS=<folder>, a picture of each page is saved there.
source "$(dirname "$0")/lib.sh"
installer=$1 dialog_reader=$2

start_display
make_prefix
cp "$installer" "$e2e_tmp/setup.exe"
runtime_key='HKCU\Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'
data_dir="$local_app_data/ir.velko.desktop.voting"

# The display language decides; a language the installer does not carry gets English.
#   locale | directory page | direction
languages=(
  "en_US.UTF-8|Choose Install Location|ltr"
  "fa_IR.UTF-8|انتخاب پوشه نصب|rtl"
  "de_DE.UTF-8|Choose Install Location|ltr"
)
for row in "${languages[@]}"; do
  IFS='|' read -r locale title direction <<<"$row"
  start_in_language "$locale" "$e2e_tmp/setup.exe"
  dialog_wait "$title"
  dialog_has "\" $direction" "$locale: the dialog's direction"
  dialog_click 2
  wait_exit "$started_pid" 30
done

# Without the runtime and with one older than the program needs. Each install runs to its
# Finish page, which must not offer to start the program.
#   locale | runtime version | directory page | notice | Finish page | Finish page's text | direction | name
no_runtime=(
  "en_US.UTF-8||Choose Install Location|Install \"Microsoft Edge WebView2 Runtime\"|Completing Velko-voting Setup|cannot start until the Microsoft Edge WebView2 Runtime is installed|ltr|en"
  "fa_IR.UTF-8||انتخاب پوشه نصب|«Microsoft Edge WebView2 Runtime» را|برنامه نصب Velko-voting پایان یافت|اجرا نمی‌شود|rtl|fa"
  "en_US.UTF-8|109.0.1518.140|Choose Install Location|this computer has version 109.0.1518.140|Completing Velko-voting Setup|cannot start until the Microsoft Edge WebView2 Runtime is installed|ltr|en-old-runtime"
  "fa_IR.UTF-8|109.0.1518.140|انتخاب پوشه نصب|109.0.1518.140|برنامه نصب Velko-voting پایان یافت|اجرا نمی‌شود|rtl|fa-old-runtime"
)
for row in "${no_runtime[@]}"; do
  IFS='|' read -r locale version title notice finish finish_text direction name <<<"$row"
  "$wine" reg delete "$runtime_key" /f >/dev/null 2>&1 || true
  if [ -n "$version" ]; then
    "$wine" reg add "$runtime_key" /v pv /d "$version" /f >/dev/null 2>&1 || fail "$name: could not record the runtime"
  fi
  start_in_language "$locale" "$e2e_tmp/setup.exe"
  dialog_wait "$title" "$name-1-directory"
  dialog_has "\" $direction" "$name: the directory page's direction"
  dialog_click 1
  dialog_wait "Microsoft Edge WebView2 Runtime" "$name-2-runtime-notice"
  dialog_has "$notice" "$name: the runtime notice"
  dialog_has "\" $direction" "$name: the notice's direction"
  dialog_click 1
  dialog_wait "$finish" "$name-3-finish"
  dialog_has "$finish_text" "$name: the Finish page"
  dialog_has "\" $direction" "$name: the Finish page's direction"
  if grep -E '^Button id=[0-9]+ visible checked ' "$e2e_tmp/dialog" | grep -qF 'Velko-voting'; then
    fail "$name: the Finish page offers to start the program: $(cat "$e2e_tmp/dialog")"
  fi
  dialog_click 1
  wait_exit "$started_pid" 30
  check_eq "$exit_status" 0 "$name: installer exit status"
done

# With a runtime that has what the program needs, no notice, and "Run" is offered, ticked.
#   locale | Run check box
with_runtime=(
  "en_US.UTF-8|&Run Velko-voting|en"
  "fa_IR.UTF-8|&اجرای Velko-voting|fa"
)
"$wine" reg add "$runtime_key" /v pv /d 120.0.2210.91 /f >/dev/null 2>&1 || fail "could not record the runtime"
for row in "${with_runtime[@]}"; do
  IFS='|' read -r locale run name <<<"$row"
  start_in_language "$locale" "$e2e_tmp/setup.exe"
  dialog_wait "Velko-voting"
  dialog_click 1
  # The next dialog is the Finish page: a notice would be waited for in its place.
  dialog_wait "$run" "$name-4-finish-with-runtime"
  dialog_lacks "Microsoft Edge WebView2 Runtime" "$name: notice with the runtime installed"
  run_id=$(dialog_control_id "$run")
  grep -qE "^Button id=$run_id visible checked " "$e2e_tmp/dialog" || fail "$name: Run not offered: $(cat "$e2e_tmp/dialog")"
  # Untick it: the program would only meet the runtime's absence here.
  dialog_click "$run_id"
  dialog_click 1
  wait_exit "$started_pid" 30
done

# The webview keeps its profile in a folder named by the identifier.
make_profile() {
  mkdir -p "$data_dir/EBWebView/Default"
  echo "session" >"$data_dir/EBWebView/Default/Cookies"
}

# An interactive uninstall asks; No keeps the profile, Yes removes it. Everything else goes.
#   locale | confirm page | question | answer (6 yes, 7 no) | last page | profile afterwards | name
uninstalls=(
  "en_US.UTF-8|Uninstall Velko-voting|cookies|7|Uninstallation Complete|kept|en"
  "fa_IR.UTF-8|حذف Velko-voting|کوکی|6|حذف پایان یافت|removed|fa"
)
for row in "${uninstalls[@]}"; do
  IFS='|' read -r locale confirm question answer last profile name <<<"$row"
  timeout 120 "$wine" "$e2e_tmp/setup.exe" /S || fail "$name: installing again failed"
  make_profile
  start_in_language "$locale" "$install_dir/uninstall.exe"
  dialog_wait "$confirm" "$name-5-uninstall-confirm"
  dialog_click 1
  dialog_wait "$question" "$name-6-uninstall-data-question"
  dialog_has "\" $([ "$locale" = fa_IR.UTF-8 ] && echo rtl || echo ltr)" "$name: the question's direction"
  dialog_click "$answer"
  dialog_wait "$last" "$name-7-uninstall-done"
  dialog_click 1
  wait_for '[ ! -e "$install_dir" ]' 30 || fail "$name: still installed: $(ls "$install_dir")"
  wait_for '[ ! -e "$start_menu/Velko-voting.lnk" ]' 10 || fail "$name: the shortcut stayed"
  wait_for '[ -z "$(registry_value DisplayName)" ]' 10 || fail "$name: the Apps-list entry stayed"
  case $profile in
    kept) [ "$(cat "$data_dir/EBWebView/Default/Cookies")" = session ] || fail "$name: the profile went" ;;
    removed) [ ! -e "$data_dir" ] || fail "$name: the profile stayed: $(find "$data_dir")" ;;
  esac
done
echo "windows installer pages test passed"
