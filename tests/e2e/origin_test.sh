#!/usr/bin/env bash
# Pages that are not the application's own cannot reach its origin, with the shipped build: a
# foreign page and the panel itself each try a frame, a new window, window.open into the same
# window, location, a link, a server's redirect and a form towards app://localhost; the window
# stays on the web page every time and no frame holds an application document. The page reports
# each attempt as soon as its outcome is known (origin-pages/origin.html says how it knows).
# Usage: origin_test.sh <velko-voting>
source "$(dirname "$0")/netns.sh"
source "$(dirname "$0")/lib.sh"
shell=$1
here=$(dirname "$0")
reports="$e2e_tmp/reports"
attempts=(iframe open openSelf assign link redirect form)

netns_setup "$e2e_tmp"
netns_start_server "$e2e_tmp" "$reports" "$here/origin-pages"
start_display
start_app shell "$shell"
wait_window "$app_pid" >/dev/null

for host in evil.example panel.velko.ir; do
  for attempt in "${attempts[@]}"; do
    for _ in $(seq 150); do
      grep -q "\"host\":\"$host\",\"attempt\":\"$attempt\"" "$reports" && break
      sleep 0.1
    done
    line=$(grep "\"host\":\"$host\",\"attempt\":\"$attempt\"" "$reports" || true)
    [ -n "$line" ] || fail "the window left $host at the '$attempt' attempt (reports: $(cat "$reports"))"
    seen=$(node -e 'console.log(JSON.parse(process.argv[1]).data.seen)' "$line")
    echo "$host $attempt: $seen"
    case $attempt in
      iframe) [ "$seen" != SecurityError ] || fail "$host: a frame holds a document of the application's origin" ;;
      open) check_eq "$seen" null "$host: window.open result" ;;
      *) check_eq "$seen" stayed "$host: $attempt" ;;
    esac
  done
done
wait_report "$reports" done 10
wmctrl -i -c "$(wait_window "$app_pid")"
wait_exit "$app_pid"
check_eq "$exit_status" 0 "exit status after closing the window"
echo "origin test passed"
