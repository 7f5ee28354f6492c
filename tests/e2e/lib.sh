# Shared helpers of the window tests: a private X server with a window manager, and queries
# of the shell's window from outside, the way a user's desktop sees it.
set -euo pipefail

e2e_pids=()
e2e_cleanup() {
  local p
  for p in "${e2e_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [ -n "${e2e_tmp:-}" ] && rm -rf "$e2e_tmp"
}
trap e2e_cleanup EXIT

e2e_tmp=$(mktemp -d)
# A fresh webview profile per run. A runtime folder given by the caller is kept: a private
# speech daemon may be listening there.
export XDG_DATA_HOME="$e2e_tmp/data" XDG_CACHE_HOME="$e2e_tmp/cache"
if [ -z "${XDG_RUNTIME_DIR:-}" ] || [ ! -d "$XDG_RUNTIME_DIR" ]; then
  export XDG_RUNTIME_DIR="$e2e_tmp/run"
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
fi

fail() { echo "FAIL: $*" >&2; exit 1; }
check_eq() { [ "$1" = "$2" ] || fail "$3: expected '$2', got '$1'"; }

# Starts Xvfb (1600x1000) and openbox on a free display. Tests run side by side, some in
# network namespaces of their own, where Xvfb's own check for a free display cannot see the
# displays of the others; so the number is chosen here, under a lock, and kept apart from any
# display whose lock or socket file exists. The server must not reset when its last client
# leaves (the probe below is one): a connection made during the reset fails, and under load
# openbox then found no display, so windows neither maximised nor closed on request.
start_display() {
  local n
  exec 9>/tmp/.velko-e2e-display.lock
  flock 9
  for n in $(seq 200 999); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] || break
  done
  Xvfb ":$n" -screen 0 1600x1000x24 -nolisten tcp -noreset >"$e2e_tmp/xvfb.log" 2>&1 &
  e2e_pids+=($!)
  for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.05; done
  flock -u 9
  exec 9>&-
  export DISPLAY=":$n"
  for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done
  xdpyinfo >/dev/null 2>&1 || fail "Xvfb did not start: $(cat "$e2e_tmp/xvfb.log")"
  openbox --config-file /dev/null >"$e2e_tmp/openbox.log" 2>&1 &
  e2e_pids+=($!)
  for _ in $(seq 200); do wmctrl -m >/dev/null 2>&1 && return 0; sleep 0.05; done
  fail "no window manager on $DISPLAY: $(cat "$e2e_tmp/openbox.log")"
}

# Starts a program in the background with its output in $e2e_tmp/<name>.log; sets $app_pid.
start_app() {
  local name=$1; shift
  "$@" >"$e2e_tmp/$name.log" 2>&1 &
  app_pid=$!
  e2e_pids+=("$app_pid")
}

# Prints the id of the process's visible top-level window, waiting up to 20 s.
wait_window() {
  local pid=$1 w
  for _ in $(seq 200); do
    w=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1 || true)
    [ -n "$w" ] && { echo "$w"; return 0; }
    kill -0 "$pid" 2>/dev/null || fail "process $pid ended before showing a window"
    sleep 0.1
  done
  fail "no window from process $pid"
}

# Waits for a process of this shell to end and sets $exit_status. (Not in a command
# substitution: only the shell that started the process can collect its status.)
wait_exit() {
  local pid=$1 limit=${2:-20}
  for _ in $(seq $((limit * 10))); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && fail "process $pid still running after ${limit}s"
  set +e; wait "$pid"; exit_status=$?; set -e
}

# The client-area geometry "WIDTHxHEIGHT" as the X server has it.
window_size() { xwininfo -id "$1" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}'; }

screenshot() { import -window root "$1"; }

# The number of distinct colours in a region (geometry WxH+X+Y) of the screen.
colours_in() { import -window root -crop "$1" +repage -format '%k' info:; }

# The dialogs of a test's main window: each needs $app_pid (start_app) and $w, the main window's
# id (wait_window).
# The shell's visible windows other than the main one, one id a line.
other_windows() { xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | grep -vx "$w" || true; }
# Prints the id of the newest window other than the main one and $1 (optional), waiting 10 s.
wait_dialog() {
  local besides=${1:-} d shot
  for _ in $(seq 100); do
    d=$(other_windows | { grep -vx "${besides:-none}" || true; } | tail -n 1)
    [ -n "$d" ] && { echo "$d"; return 0; }
    sleep 0.1
  done
  shot="$OUT_DIR/$(basename "$0" _test.sh)-no-dialog.png"
  screenshot "$shot"
  fail "no dialog within 10 s (screen: $shot)"
}
wait_no_dialog() {
  for _ in $(seq 100); do [ -z "$(other_windows)" ] && return 0; sleep 0.1; done
  fail "a dialog is still open"
}
# A key pressed in the page of the main window.
press_in_page() {
  xdotool windowactivate --sync "$w" >/dev/null 2>&1 || true
  xdotool key --clearmodifiers "$1"
}
