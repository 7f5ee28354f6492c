#!/usr/bin/env bash
# The panel's speech protocol in the real window: ping, pong, then a Persian speak message
# reaches the speech client with the expected argument vector.
# Usage: speech_test.sh <velko-voting> fake <argv recorder>   (a recording client on PATH)
#        speech_test.sh <velko-voting> real                   (whatever client PATH finds)
source "$(dirname "$0")/netns.sh"
source "$(dirname "$0")/lib.sh"
shell=$1 mode=$2

if [ "$mode" = fake ]; then
  mkdir -p "$e2e_tmp/bin"
  cp "$3" "$e2e_tmp/bin/spd-say"
  export PATH="$e2e_tmp/bin:$PATH" VELKO_ARGV_LOG="$e2e_tmp/argv"
fi
netns_setup "$e2e_tmp"
netns_start_server "$e2e_tmp" "$e2e_tmp/reports" "$(dirname "$0")/speech-pages"
start_display
start_app shell "$shell"
wait_report "$e2e_tmp/reports" speech 30
grep -q '"pong":true,"origin":"https://panel.velko.ir"' "$e2e_tmp/reports" || fail "no pong: $(cat "$e2e_tmp/reports")"
w=$(wait_window "$app_pid")
wmctrl -i -c "$w"
wait_exit "$app_pid"
check_eq "$exit_status" 0 "exit status"

if [ "$mode" = fake ]; then
  text="سلام، رأی شما ثبت شد"
  # Each record: the count, then argv[0..], NUL-terminated fields.
  recorded=$(tr '\0' '|' <"$e2e_tmp/argv")
  check_eq "$recorded" "2|spd-say|-C|7|spd-say|-r|25|-l|fa|--|$text|" "speech client argument vectors"
fi
echo "speech test passed ($mode)"
