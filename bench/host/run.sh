#!/usr/bin/env bash
# Compares the shell with the baseline WebKitGTK program (bench/host/baseline.c) on the same
# bench page, served over real HTTPS at the panel's address inside private namespaces:
#   - start to DOMContentLoaded (process start taken here, the event's time by the page),
#   - idle proportional memory (Pss) of the program and every process under it, 3 s after
#     the page's round trips have finished,
#   - the median round trip of a tiny command (plugin:app|version; the bare handler in the
#     baseline), and that of tts_available once its first call has made the probe, in batches
#     that take turns with the tiny command's (a recording speech client stand-in is on the
#     search path, so the probe finds one; the baseline's bare handler answers it like any
#     message, so both programs make as many round trips before their memory is taken),
#   - the idle Pss of the program's own process by mapping, shell minus baseline,
#   - the same once it has settled, 15 s after the round trips: until about 10 s after the last
#     message, WebKit's UI side keeps the JavaScript context it reads script messages into, and
#     with it a copy of every message and answer string made since its last collection (in its
#     own allocator, anonymous memory); then it lets go of the context and the memory goes,
# and prints the stripped size of the shell. Runs alternate shell, baseline, shell, ... after
# one warm-up pair that is not counted. A benchmark: it prints figures and judges nothing.
#
# Usage (as root): bench/host/run.sh <velko-voting> <velko_host_baseline> [runs (7)]
#   or, for the figures of the optimised build:
#   cmake --preset release -DVELKO_BUILD_BENCH=ON && cmake --build --preset release --target bench-host
source "$(dirname "$0")/../../tests/e2e/netns.sh"
source "$(dirname "$0")/../../tests/e2e/lib.sh"
shell=$(realpath "$1") baseline=$(realpath "$2") runs=${3:-7}
panel_url="https://panel.velko.ir/app/voting?standalone=1"
reports="$e2e_tmp/reports"
results="$e2e_tmp/results"

# The probe finds this client; a speak would be recorded, and the bench makes none.
mkdir -p "$e2e_tmp/bin"
printf '#!/bin/sh\necho "$*" >> %q\n' "$e2e_tmp/client.log" >"$e2e_tmp/bin/spd-say"
chmod +x "$e2e_tmp/bin/spd-say"
export PATH="$e2e_tmp/bin:$PATH"

# A failed run shows what the programs and the server said.
fail() {
  echo "FAIL: $*" >&2
  for log in "$e2e_tmp"/*.log; do echo "--- $(basename "$log"):"; tail -n 20 "$log"; done >&2
  exit 1
}

# The program's process and all its descendants (the web and network processes, and their
# sandbox launchers), one pid a line.
process_tree() {
  ps -e -o pid= -o ppid= | awk -v root="$1" '
    { parent[$1] = $2 }
    END {
      tree[root] = 1; print root
      do { grown = 0
        for (p in parent) if (!(p in tree) && (parent[p] in tree)) { tree[p] = 1; print p; grown = 1 }
      } while (grown)
    }'
}

# Prints "<comm> <Pss kB>" for each process of the tree.
pss_of_tree() {
  local pid pss
  for pid in $(process_tree "$1"); do
    pss=$(awk '/^Pss:/ {print $2}' "/proc/$pid/smaps_rollup" 2>/dev/null) || continue
    [ -n "$pss" ] && echo "$(cat "/proc/$pid/comm" 2>/dev/null || echo "?") $pss"
  done
}

# A field of the report named $1, as JSON.
report_field() {
  node -e '
    const [file, name, path] = process.argv.slice(1);
    const line = require("fs").readFileSync(file, "utf8").trim().split("\n").map(JSON.parse)
      .find((r) => r.name === name);
    let value = line;
    for (const key of path.split(".")) value = value?.[key];
    console.log(JSON.stringify(value ?? null));' "$reports" "$1" "$2"
}

# The Pss of a process by mapping: "<program> <mapping> <Pss kB>" for the libraries, the heap and
# anonymous memory.
pss_by_mapping() {
  awk -v program="$1" '
    /^[0-9a-f]+-[0-9a-f]+ / { name = $6 == "" ? "[anonymous]" : $6 }
    /^Pss:/ { pss[name] += $2 }
    END { for (name in pss) print program, name, pss[name] }' "/proc/$2/smaps"
}

# One run of a program: appends "<program> <start ms> <idle PSS kB> <round trip ms>
# <tts_available round trip ms> <idle PSS kB of its own process> <the same, settled>" to the
# results, and the memory per process and per mapping of the program's own process to breakdown
# files.
bench_once() {
  local program=$1 counted=$2 started dcl window tree pids p settled
  : >"$reports"
  started=$EPOCHREALTIME
  if [ "$program" = shell ]; then start_app "$program" "$shell"; else start_app "$program" "$baseline" "$panel_url"; fi
  started=${started/./}
  wait_report "$reports" dcl 60
  window=$(wait_window "$app_pid")
  wait_report "$reports" rtt 180
  sleep 3
  pss_of_tree "$app_pid" >"$e2e_tmp/pss"
  pids=$(process_tree "$app_pid")

  if [ "$counted" = yes ]; then
    pss_by_mapping "$program" "$app_pid" >>"$results.mappings"
    # Seen here: the copies go 8 to 11 s after the last message, in both programs.
    sleep 12
    settled=$(awk '/^Pss:/ {print $2}' "/proc/$app_pid/smaps_rollup")
    pss_by_mapping "$program" "$app_pid" >>"$results.settled"
    dcl=$(report_field dcl data.at)
    awk -v program="$program" -v started="$started" -v dcl="$dcl" -v rtt="$(report_field rtt data.perCallMs)" \
      -v tts="$(report_field rtt data.ttsAvailable.perCallMs)" -v settled="$settled" '
      NR == 1 { own = $2 }
      { total += $2 }
      END { printf "%s %.1f %d %.4f %s %d %d\n", program, dcl - started / 1000, total, rtt,
                   tts == "null" ? tts : sprintf("%.4f", tts), own, settled }' "$e2e_tmp/pss" >>"$results"
    sed "s/^/$program /" "$e2e_tmp/pss" >>"$results.processes"
    [ -e "$e2e_tmp/first.$program" ] || report_field rtt data.first >"$e2e_tmp/first.$program"
    if [ "$program" = shell ] && [ ! -e "$e2e_tmp/first.tts" ]; then
      echo "$(report_field rtt data.ttsAvailable.first), first call $(report_field rtt data.ttsAvailable.firstCallMs | xargs printf "%.0f") ms" \
        >"$e2e_tmp/first.tts"
    fi
  fi

  wmctrl -i -c "$window"
  wait_exit "$app_pid" 20
  # Memory of the next run must not be shared with leftovers of this one.
  for _ in $(seq 100); do
    alive=0
    for p in $pids; do kill -0 "$p" 2>/dev/null && alive=1; done
    [ $alive = 0 ] && break
    sleep 0.1
  done
  for p in $pids; do kill -9 "$p" 2>/dev/null || true; done
}

netns_setup "$e2e_tmp"
# X servers started in other network namespaces may take the same display number and replace
# its socket file under /tmp; the shell's sandboxed web process, which has no network of its
# own, reaches the display only through that file. A private socket folder keeps it ours.
mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix
netns_start_server "$e2e_tmp" "$reports" "$(realpath "$(dirname "$0")")/pages"
start_display
: >"$results"
: >"$results.processes"
: >"$results.mappings"
: >"$results.settled"

bench_once shell no
bench_once baseline no
for run in $(seq "$runs"); do
  bench_once shell yes
  bench_once baseline yes
done

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
column_median() { awk -v program="$1" -v column="$2" '$1 == program { print $column }' "$results" | median; }
# The ratio is taken run by run, each shell run over the baseline run right after it, so a
# machine that speeds up or slows down during the bench moves both sides of each ratio.
paired_ratio_median() {
  awk -v column="$1" '$1 == "shell" { a = $column } $1 == "baseline" { print a / $column }' "$results" | median
}

echo "host bench: $runs runs of each program after one warm-up pair; medians (ratio: median of run pairs)"
printf '%-28s %10s %10s %16s   %s\n' "" shell baseline shell/baseline goal
row() {
  local label=$1 column=$2 scale=$3 format=$4 goal=$5 a b r
  a=$(column_median shell "$column") b=$(column_median baseline "$column") r=$(paired_ratio_median "$column")
  awk -v l="$label" -v a="$a" -v b="$b" -v r="$r" -v s="$scale" -v f="$format" -v g="$goal" 'BEGIN {
    printf "%-28s " f " " f " %16.3f   <= %.2f (%s)\n", l, a / s, b / s, r, g, r <= g ? "met" : "missed" }'
}
row "start to DOMContentLoaded" 2 1 "%7.1f ms" 1.15
row "idle PSS" 3 1024 "%6.1f MiB" 1.10
row "idle PSS, own process" 6 1024 "%6.1f MiB" 1.01
row "  the same, settled" 7 1024 "%6.1f MiB" 1.01
row "round trip" 4 1 "%7.4f ms" 1.30

# tts_available beside plugin:app|version, both in the shell; each run's ratio is taken within
# that run, and its spread shows the noise between runs.
awk '$1 == "shell" { print $5 / $4 }' "$results" | sort -g >"$e2e_tmp/tts-ratios"
tts=$(column_median shell 5) version=$(column_median shell 4) tts_ratio=$(median <"$e2e_tmp/tts-ratios")
version_spread=$(awk '$1 == "shell" { print $4 }' "$results" | sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { print lo, hi }')
awk -v t="$tts" -v v="$version" -v r="$tts_ratio" -v lo="$(head -n 1 "$e2e_tmp/tts-ratios")" \
  -v hi="$(tail -n 1 "$e2e_tmp/tts-ratios")" -v spread="$version_spread" 'BEGIN {
  split(spread, s, " ")
  printf "tts_available round trip (shell) %7.4f ms, plugin:app|version %7.4f ms (runs %.4f..%.4f)\n", t, v, s[1], s[2]
  printf "  tts_available / plugin:app|version: median %.3f of runs (%.3f..%.3f)\n", r, lo, hi }'

echo
echo "idle PSS by process name (MiB, mean per run):"
for program in shell baseline; do
  awk -v program="$program" '$1 == program { print $2 }' "$results.processes" | sort -u | while read -r comm; do
    value=$(awk -v program="$program" -v comm="$comm" -v runs="$runs" '
      $1 == program && $2 == comm { sum += $3 } END { printf "%.1f", sum / runs / 1024 }' "$results.processes")
    printf "  %-9s %-16s %8s\n" "$program" "$comm" "$value"
  done
done

by_mapping() {
  awk -v runs="$runs" '
    { sum[$2] += ($1 == "shell" ? $3 : -$3); if ($1 == "shell") shell[$2] += $3; else base[$2] += $3 }
    END {
      for (name in sum) if (sum[name] / runs / 1024 >= 0.05 || sum[name] / runs / 1024 <= -0.05)
        printf "  %+7.2f  %7.2f %7.2f  %s\n", sum[name] / runs / 1024, shell[name] / runs / 1024,
               base[name] / runs / 1024, name
    }' "$1" | sort -g -r
}
echo
echo "the program's own process by mapping, shell minus baseline (MiB, mean per run; 0.05 MiB or more):"
by_mapping "$results.mappings"
echo "  settled:"
by_mapping "$results.settled"

echo
echo "every run (start ms, idle PSS MiB, round trip ms, tts_available round trip ms, own process MiB, settled), in the order run:"
awk '{ printf "  %-9s %7.1f %7.1f %8.4f %8s %7.1f %7.1f\n", $1, $2, $3 / 1024, $4, $5, $6 / 1024, $7 / 1024 }' "$results"
for program in shell baseline; do echo "first answer ($program): $(cat "$e2e_tmp/first.$program")"; done
echo "first tts_available answer (shell): $(cat "$e2e_tmp/first.tts")"

strip -o "$e2e_tmp/velko-voting.stripped" "$shell"
size=$(stat -c %s "$e2e_tmp/velko-voting.stripped")
awk -v s="$size" 'BEGIN { printf "stripped size of velko-voting: %d bytes (%.3f MiB)   goal < 1 MiB (%s)\n",
  s, s / 1048576, s < 1048576 ? "met" : "missed" }'
