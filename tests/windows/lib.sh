# Shared helpers of the tests under Wine: a private Wine prefix per test, and the window tests'
# private X server for those that need a display.
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib.sh"

wine=${VELKO_WINE:-/usr/lib/wine/wine64}
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)

wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
# The prefix's server writes the registry out as it ends, a few seconds after the last program:
# it must be gone before the prefix is removed, or the removal races with its writes.
windows_cleanup() {
  if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then
    "$wineserver" -k 2>/dev/null || true
    "$wineserver" -w 2>/dev/null || true
  fi
  e2e_cleanup
}
trap windows_cleanup EXIT

# A prefix of this test's own, so that installs and registry entries touch nothing else.
make_prefix() {
  export WINEPREFIX="$e2e_tmp/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  "$wine" wineboot --init >/dev/null 2>&1 || true
  # The Windows folders of the test's user, as Unix paths.
  user_dir=$(ls -d "$WINEPREFIX"/drive_c/users/* | grep -v '/Public$' | head -n 1)
  # Wine links the user's Desktop, Documents, Downloads, Music, Pictures and Videos to $HOME:
  # what a test saves there must stay inside its prefix.
  local folder
  for folder in "$user_dir"/*; do
    if [ -L "$folder" ]; then rm "$folder" && mkdir "$folder"; fi
  done
  local_app_data="$user_dir/AppData/Local"
  install_dir="$local_app_data/Programs/Velko-voting"
  start_menu="$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"
}

# True when installed program $1 is built program $2 as the installer carries it: stripped,
# with the time of its link kept in its header.
same_program() {
  local stripped="$e2e_tmp/stripped-$(basename "$2")" header linked
  header=$(od -An -tu4 -j 60 -N 4 "$2" | tr -d ' ')
  linked=$(od -An -tu4 -j $((header + 8)) -N 4 "$2" | tr -d ' ')
  SOURCE_DATE_EPOCH=$linked "${VELKO_STRIP:-x86_64-w64-mingw32-strip}" --strip-all -o "$stripped" "$2" &&
    cmp -s "$1" "$stripped"
}

# The Windows path of a Unix path: Wine's drive Z: is the root.
winpath() { echo "Z:$(echo "$1" | tr / '\\')"; }

uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\ir.velko.desktop.voting'
registry_value() {
  "$wine" reg query "$uninstall_key" /v "$1" 2>/dev/null | tr -d '\r' | awk -v name="$1" '$1 == name { $1 = ""; $2 = ""; sub(/^  /, ""); print }'
}

# Waits up to $2 seconds for a condition given as a command.
wait_for() {
  local what=$1 seconds=$2 i
  for ((i = 0; i < seconds * 10; i++)); do
    eval "$what" && return 0
    sleep 0.1
  done
  return 1
}
