#!/usr/bin/env bash
# Soak of the command channel in the real window: thousands of calls of random names and argument
# shapes from the panel page. Every promise must settle, the shell must answer correctly
# afterwards, leave no zombie children, and the memory of its UI process after the soak must be
# within a bound of its memory after a warm-up. Prints the figures.
# Usage: soak_test.sh <velko-voting> [calls] [seed]
source "$(dirname "$0")/netns.sh"
source "$(dirname "$0")/lib.sh"
shell=$1 calls=${2:-10000} seed=${3:-$RANDOM}
# Growth of the UI process's anonymous memory (heap and the like) allowed over the soak, in KiB.
# Its resident and proportional sizes are printed too, but move with what other processes map.
anon_bound_kib=${VELKO_SOAK_BOUND_KIB:-8192}

mkdir -p "$e2e_tmp/bin" "$e2e_tmp/tmp" "$e2e_tmp/serve"
printf '#!/bin/sh\nexit 0\n' >"$e2e_tmp/bin/spd-say"
chmod +x "$e2e_tmp/bin/spd-say"
export PATH="$e2e_tmp/bin:$PATH" TMPDIR="$e2e_tmp/tmp" VELKO_FIXTURES_DIR="$e2e_tmp/serve"
echo "{\"seed\":$seed,\"warmup\":1000,\"calls\":$calls,\"batch\":100}" >"$VELKO_FIXTURES_DIR/plan.json"

# "RSS PSS anonymous" of a process in KiB.
memory() { awk '/^Rss:/ {r=$2} /^Pss:/ {p=$2} /^Anonymous:/ {a=$2} END {print r, p, a}' "/proc/$1/smaps_rollup"; }

netns_setup "$e2e_tmp"
netns_start_server "$e2e_tmp" "$e2e_tmp/reports" "$(dirname "$0")/soak-pages"
start_display
start_app shell "$shell"
wait_report "$e2e_tmp/reports" warm 120
sleep 1
read -r rss_before pss_before anon_before < <(memory "$app_pid")
echo 1 >"$VELKO_FIXTURES_DIR/go"
wait_report "$e2e_tmp/reports" soak 900
sleep 1
read -r rss_after pss_after anon_after < <(memory "$app_pid")

node - "$e2e_tmp/reports" "$calls" <<'CHECK'
const fs = require("fs");
const [reports, calls] = process.argv.slice(2);
const soak = fs.readFileSync(reports, "utf8").trim().split("\n").map((l) => JSON.parse(l))
  .find((l) => l.name === "soak").data;
if (soak.failed) { console.error("FAIL: page failed: " + soak.failed); process.exit(1); }
const r = soak.result;
if (process.env.VELKO_SOAK_VERBOSE) console.log(JSON.stringify(r.byName), JSON.stringify(r.errors, null, 1));
console.log(`soak: ${r.sent} calls in ${soak.ms} ms (seed ${soak.seed}): ${r.resolved} resolved, ` +
            `${r.rejected} rejected, ${r.unsettled} unsettled`);
const problems = [];
if (r.sent !== Number(calls)) problems.push(`sent ${r.sent} of ${calls}`);
if (r.unsettled !== 0) problems.push(`${r.unsettled} calls never settled: ${JSON.stringify(r.byName)}`);
if (r.resolved + r.rejected !== r.sent) problems.push("settled count does not add up");
if (!/^\d+\.\d+\.\d+/.test(soak.version)) problems.push("plugin:app|version afterwards: " + soak.version);
if (soak.available !== true) problems.push("tts_available afterwards: " + soak.available);
if (soak.chunk !== "bad base64") problems.push("velko_update_chunk afterwards: " + soak.chunk);
if (problems.length) { console.error("FAIL: " + problems.join("\n      ")); process.exit(1); }
CHECK

growth=$((anon_after - anon_before))
echo "UI process memory (KiB) before -> after the soak: RSS ${rss_before} -> ${rss_after}," \
     "PSS ${pss_before} -> ${pss_after}, anonymous ${anon_before} -> ${anon_after}" \
     "(growth ${growth}, bound ${anon_bound_kib})"
[ "$growth" -le "$anon_bound_kib" ] || fail "the UI process's anonymous memory grew by ${growth} KiB over the soak"
zombies=$(ps -o stat= --ppid "$app_pid" | grep -c '^Z' || true)
check_eq "$zombies" 0 "zombie children of the shell"

wmctrl -i -c "$(wait_window "$app_pid")"
wait_exit "$app_pid"
check_eq "$exit_status" 0 "exit status"
echo "soak test passed"
