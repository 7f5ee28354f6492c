#!/usr/bin/env bash
# Installer transfer through the real command channel of the shell, in a real window: the page
# sends 1 MiB chunks (Base64, about 1.33 MiB of text each), each call awaited, as the panel does.
#  throughput: MB/s (10^6 bytes of installer per second) of `velko_update_chunk` into the file,
#    beside the same strings sent to `plugin:app|version`, which ignores its arguments: the
#    channel's floor. The chunks are made and encoded in the page before any clock starts;
#    rounds alternate floor and update, and the best of each counts. Goal: ratio >= 0.7.
#  memory: the shell process's peak resident memory during one transfer, above its idle VmRSS
#    read just before it once the size has settled, in chunk sizes (MiB). The peak is the higher
#    of VmHWM, set back to the idle size just before the transfer, and the highest VmRSS a
#    sampler saw (the kernel updates VmHWM lazily and can miss a short peak). Nothing is installed, so the shell still runs when the peak is
#    read; the window is closed afterwards. Each transfer runs in a fresh shell, several times,
#    for the update path and for the floor's command; the WebKit child processes' own peaks are
#    shown for information. Goal: the update path's median at most three chunk sizes.
# Usage: run.sh <velko-voting> [throughput MiB (64)] [memory MiB (256)] [rounds (3)] [memory runs (3)]
# Needs root: it runs inside private network and mount namespaces (tests/e2e/netns.sh), where
# the panel's host is served from this machine; exits with status 77 otherwise.
here=$(cd "$(dirname "$0")" && pwd)
e2e="$here/../../tests/e2e"
source "$e2e/netns.sh"
source "$e2e/lib.sh"
shell=${1:-} throughput_mib=${2:-64} memory_mib=${3:-256} rounds=${4:-3} memory_runs=${5:-3}
[ -x "$shell" ] || fail "usage: $0 <velko-voting> [throughput MiB] [memory MiB] [rounds] [memory runs]"

netns_setup "$e2e_tmp"
export TMPDIR="$e2e_tmp/tmp" VELKO_FIXTURES_DIR="$e2e_tmp/serve"
mkdir -p "$TMPDIR" "$VELKO_FIXTURES_DIR"
installer="$TMPDIR/velko-update/bench.AppImage"
reports="$e2e_tmp/reports"
start_display

# Starts the shell on a plan and sets $window.
start_run() {
  echo "$1" >"$VELKO_FIXTURES_DIR/plan.json"
  rm -f "$VELKO_FIXTURES_DIR/go"
  netns_start_server "$e2e_tmp" "$reports" "$here/pages"
  start_app shell "$shell"
  window=$(wait_window "$app_pid")
}
end_run() {
  wmctrl -i -c "$window"
  wait_exit "$app_pid" 20
  check_eq "$exit_status" 0 "exit status after close"
  kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null || true
}
# The JSON data of report $1, or a failure when the page reported an error.
report_data() {
  jq -ec --arg name "$1" 'select(.name == $name) | .data' "$reports" | tail -n 1 >"$e2e_tmp/report.json" ||
    fail "no $1 report"
  jq -e 'has("error") | not' "$e2e_tmp/report.json" >/dev/null || fail "the page's $1 run failed: $(cat "$e2e_tmp/report.json")"
  cat "$e2e_tmp/report.json"
}
status_kib() { awk -v key="$2:" '$1 == key {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
descendants() {
  local p
  for p in $(pgrep -P "$1" || true); do echo "$p"; descendants "$p"; done
}
# Reads VmRSS of process $1 as often as it can (about every 0.75 ms) until file $2 exists;
# prints the highest value and the number of readings.
sample_rss() {
  local pid=$1 stop=$2 key value rest high=0 count=0
  while [ ! -e "$stop" ] && [ -r "/proc/$pid/status" ]; do
    while read -r key value rest; do
      if [ "$key" = VmRSS: ]; then
        [ "$value" -gt "$high" ] && high=$value
        count=$((count + 1))
        break
      fi
    done <"/proc/$pid/status"
  done
  echo "$high $count"
}
# Waits until the resident size of process $1 has stayed within 256 KiB for 3 s (at most 30 s):
# the shell is still drawing and trimming its heap for some seconds after the page is ready.
wait_settled() {
  local pid=$1 reference now steady=0 start=$SECONDS
  reference=$(status_kib "$pid" VmRSS)
  while [ "$steady" -lt 12 ] && [ $((SECONDS - start)) -lt 30 ]; do
    sleep 0.25
    now=$(status_kib "$pid" VmRSS)
    if [ $((now - reference)) -gt 256 ] || [ $((reference - now)) -gt 256 ]; then
      reference=$now steady=0
    else
      steady=$((steady + 1))
    fi
  done
}
mib() { awk -v k="$1" 'BEGIN {printf "%.1f", k / 1024}'; }
median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# --- throughput ---
start_run "{\"mode\":\"throughput\",\"mib\":$throughput_mib,\"rounds\":$rounds}"
wait_report "$reports" throughput 600
data=$(report_data throughput)
end_run
check_eq "$(sha256sum "$installer" | cut -d' ' -f1)" "$(echo "$data" | jq -r .sha256)" \
  "SHA-256 of the installer file against the page's bytes"
echo "$data" | jq -r '
  def rate(ms): .bytes / (ms / 1000) / 1e6;
  def r1: . * 10 | round / 10;
  (.floorMs | min) as $f | (.updateMs | min) as $u |
  "throughput: \(.bytes / 1048576) MiB in 1 MiB chunks (\(.chunkText) Base64 characters each), best of \(.floorMs | length) rounds",
  "  floor  (plugin:app|version): \(rate($f) | r1) MB/s   rounds: \(.floorMs | map(round | tostring + " ms") | join(", "))",
  "  update (velko_update_chunk): \(rate($u) | r1) MB/s   rounds: \(.updateMs | map(round | tostring + " ms") | join(", "))",
  "  ratio update/floor: \($f / $u * 1000 | round / 1000) (goal >= 0.7)"'

# --- memory ---
# One transfer of $memory_mib chunks to command $1 in a fresh shell; prints a line and appends
# the shell's peak above idle (KiB, the higher of VmHWM and the sampled VmRSS) to file $2.
memory_run() {
  local command=$1 out=$2 children p hwm idle peak sampled samples above
  local child_lines="" child_idle_sum=0 child_peak_sum=0
  declare -A child_idle
  : >"$reports"
  start_run "{\"mode\":\"memory\",\"mib\":$memory_mib,\"command\":\"$command\"}"
  wait_report "$reports" ready 60
  wait_settled "$app_pid"
  children=$(descendants "$app_pid")
  # Writing 5 to clear_refs sets the peak back to the current resident size.
  echo 5 >"/proc/$app_pid/clear_refs"
  for p in $children; do echo 5 >"/proc/$p/clear_refs" 2>/dev/null || true; done
  idle=$(status_kib "$app_pid" VmRSS)
  for p in $children; do child_idle[$p]=$(status_kib "$p" VmRSS); done
  rm -f "$e2e_tmp/stop-sampling"
  sample_rss "$app_pid" "$e2e_tmp/stop-sampling" >"$e2e_tmp/sampled" &
  local sampler=$!
  echo go >"$VELKO_FIXTURES_DIR/go"
  wait_report "$reports" memory 600
  hwm=$(status_kib "$app_pid" VmHWM)
  touch "$e2e_tmp/stop-sampling"
  wait "$sampler"
  read -r sampled samples <"$e2e_tmp/sampled"
  [ "$samples" -ge 100 ] || fail "only $samples readings of the shell's memory during the transfer"
  for p in $children; do
    [ -d "/proc/$p" ] || continue
    local child_hwm
    child_hwm=$(status_kib "$p" VmHWM)
    child_idle_sum=$((child_idle_sum + ${child_idle[$p]:-0})) child_peak_sum=$((child_peak_sum + child_hwm))
    [ "$(cat "/proc/$p/comm")" = bwrap ] && continue
    child_lines+=" $(cat "/proc/$p/comm") $(mib "${child_idle[$p]:-0}")->$(mib "$child_hwm")"
  done
  local data
  data=$(report_data memory)
  end_run
  if [ "$command" = velko_update_chunk ]; then
    check_eq "$(echo "$data" | jq .answer)" "$((memory_mib * 1048576))" "bytes received"
    check_eq "$(echo "$data" | jq .events)" "$memory_mib" "progress events"
    check_eq "$(stat -c %s "$installer")" "$((memory_mib * 1048576))" "installer file size"
  else
    check_eq "$(echo "$data" | jq -r '.answer | type')" string "the floor command's answer"
  fi
  peak=$((hwm > sampled ? hwm : sampled))
  above=$((peak - idle))
  echo "$above" >>"$out"
  echo "  $command: idle VmRSS $(mib "$idle") MiB; VmHWM $(mib "$hwm"), sampled $(mib "$sampled");" \
    "peak above idle $(mib "$above") MiB; $(echo "$data" | jq '.ms | round') ms"
  echo "    children idle->peak MiB:$child_lines (sums $(mib "$child_idle_sum")->$(mib "$child_peak_sum"))"
}

echo "memory: $memory_mib MiB in 1 MiB chunks per transfer, each chunk made in the page just before it is sent"
for command in velko_update_chunk plugin:app\|version; do
  : >"$e2e_tmp/above-$command"
  for _ in $(seq "$memory_runs"); do memory_run "$command" "$e2e_tmp/above-$command"; done
done
for command in velko_update_chunk plugin:app\|version; do
  echo "  $command: median peak above idle $(mib "$(median <"$e2e_tmp/above-$command")") chunk sizes" \
    "over $memory_runs runs$([ "$command" = velko_update_chunk ] && echo " (goal <= 3)")"
done
