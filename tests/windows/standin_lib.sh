# Shared helpers of the window's suites against the WebView2 runtime stand-in (standin/): the
# program in a folder of its own with the stand-in as its loader, under Wine with a display and
# a private prefix, playing a page script; then checks on the stand-in's log.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# standin_start <stand-in dll>: the display and the prefix every run of the suite shares.
standin_start() {
  standin_dll=$1
  start_display
  make_prefix
  downloads="$user_dir/Downloads"
}

# standin_install <program.exe>: the program as the installer lays it out, with the stand-in as
# the loader beside it (the program loads it from its own folder only). Sets $standin_program.
standin_install() {
  local folder
  folder=$(mktemp -d "$e2e_tmp/program.XXXX")
  cp "$1" "$folder/velko-voting.exe"
  cp "$standin_dll" "$folder/WebView2Loader.dll"
  standin_program="$folder/velko-voting.exe"
}

# standin_run <name> [NAME=value...] <<'EOF' ... EOF: runs the program once against the page
# script read from standard input, with the stand-in's switches given. Sets $log (the stand-in's
# log), $status (the program's exit status), $standard_error.
standin_run() {
  local name=$1
  shift
  cat >"$e2e_tmp/$name.script"
  log="$e2e_tmp/$name.log"
  standard_error="$e2e_tmp/$name.err"
  rm -f "$log"
  set +e
  env "$@" VELKO_WV2_SCRIPT="$(winpath "$e2e_tmp/$name.script")" VELKO_WV2_LOG="$(winpath "$log")" \
    timeout 120 "$wine" "$standin_program" >"$e2e_tmp/$name.out" 2>"$standard_error"
  status=$?
  set -e
  [ -s "$log" ] || fail "$name: the stand-in wrote no log (status $status): $(cat "$standard_error")"
}

# Shows the log of a failed run with the reason.
standin_fail() {
  echo "--- stand-in log $log" >&2
  cat "$log" >&2
  fail "$*"
}

# The run kept to the runtime's rules, called nothing the stand-in lacks, waited for nothing in
# vain, and ended.
standin_clean() {
  if grep -E '^[0-9]+ (VIOLATION|UNIMPLEMENTED|TIMEOUT) ' "$log" >&2; then standin_fail "$(basename "$log"): see above"; fi
  grep -q '^[0-9]* PROCESS-EXIT$' "$log" || standin_fail "$(basename "$log"): the program did not end"
}

# Line number of the first line matching the extended regular expression $1 (empty if none).
log_line() { grep -n -m 1 -E -- "$1" "$log" | cut -d: -f1 || true; }
log_has() { grep -q -E -- "$1" "$log" || standin_fail "no line matches: $1"; }
log_lacks() {
  if grep -E -- "$1" "$log" >&2; then standin_fail "a line matches: $1"; fi
}
log_count() { grep -c -E -- "$1" "$log" || true; }
# The first line matching $1 comes before the first matching $2; both are there.
log_before() {
  local first second
  first=$(log_line "$1")
  second=$(log_line "$2")
  [ -n "$first" ] || standin_fail "no line matches: $1"
  [ -n "$second" ] || standin_fail "no line matches: $2"
  [ "$first" -lt "$second" ] || standin_fail "'$1' (line $first) does not come before '$2' (line $second)"
}
# The text of the first line matching $1, without its number.
log_text() { grep -m 1 -E -- "$1" "$log" | cut -d' ' -f2- || true; }
