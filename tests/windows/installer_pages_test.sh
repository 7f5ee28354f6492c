#!/usr/bin/env bash
# The installer and uninstaller as a user meets them, on a display, in the user's display
# language: Persian (right to left) or English, English for any other.
# Usage: installer_pages_test.sh <installer> <dialog_reader.exe>
# With INSTALLER_SCREENSHOTS=<folder>, a picture of each page is saved there.
source "$(dirname "$0")/lib.sh"
installer=$1 dialog_reader=$2

start_display
make_prefix
cp "$installer" "$e2e_tmp/setup.exe"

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

echo "windows installer pages test passed"
