#!/usr/bin/env bash
# A speech client whose cancel never ends, in the real window: the speak and stop calls wait
# (and are given up after the client's time limit, in order), while an unrelated call and a key
# press reach the page at once; the hung children are killed and reaped, and the shell answers
# afterwards. Then the page floods the speech commands: all but the running call and the last
# one answer at once, probes past the bound are refused, and closing the window while a cancel
# hangs leaves no client behind. Prints the delays and the memory it saw.
# Usage: speech_hang_test.sh <velko-voting> [cancel seconds]   (default: hangs for 10 minutes)
source "$(dirname "$0")/netns.sh"
source "$(dirname "$0")/lib.sh"
shell=$1 hang=${2:-600}

mkdir -p "$e2e_tmp/bin"
cat >"$e2e_tmp/bin/spd-say" <<SCRIPT
#!/bin/sh
echo "\$\$ \$*" >> '$e2e_tmp/client.log'
[ "\$1" = -C ] && exec sleep $hang
exit 0
SCRIPT
chmod +x "$e2e_tmp/bin/spd-say"
export PATH="$e2e_tmp/bin:$PATH"

netns_setup "$e2e_tmp"
netns_start_server "$e2e_tmp" "$e2e_tmp/reports" "$(dirname "$0")/speech-hang-pages"
start_display
start_app shell "$shell"
wait_report "$e2e_tmp/reports" waiting 30
rss() { awk '/^VmRSS/ {print $2}' "/proc/$app_pid/status"; }
rss_before=$(rss)
w=$(wait_window "$app_pid")
xdotool windowactivate --sync "$w" 2>/dev/null || true
for _ in $(seq 100); do grep -q -- ' -C$' "$e2e_tmp/client.log" 2>/dev/null && break; sleep 0.05; done
grep -q -- ' -C$' "$e2e_tmp/client.log" || fail "the speak call's cancel never started"
sent_at=$(date +%s%3N)
xdotool key k
wait_report "$e2e_tmp/reports" speech-hang 60

node - "$e2e_tmp/reports" "$sent_at" <<'CHECK'
const fs = require("fs");
const [reports, sentAt] = process.argv.slice(2);
const lines = fs.readFileSync(reports, "utf8").trim().split("\n").map((l) => JSON.parse(l));
const r = lines.find((l) => l.name === "speech-hang").data;
const unrelated = [0, 1, 2, 3, 4].map((i) => r["unrelated" + i]);
const keyDelay = r.key ? r.key.at - Number(sentAt) : null;
console.log(`unrelated call while the cancel hangs: max ${Math.max(...unrelated.map((u) => u.ms))} ms after the speak call; ` +
            `key press reached the page ${keyDelay} ms after it was sent; ` +
            `speak settled at ${r.speak.ms} ms, stop at ${r.stop.ms} ms`);
const problems = [];
if (r.failed) problems.push("page failed: " + r.failed);
if (!r.available) problems.push("tts_available was not true");
for (const [i, u] of unrelated.entries()) {
  if (u.ok || u.error !== "no download in progress") problems.push(`unrelated${i}: ${JSON.stringify(u)}`);
}
// Everything that needs no speech client settles before the first speech call does.
const order = r.settled.join(",");
const speakAt = r.settled.indexOf("speak");
for (const name of ["unrelated0", "unrelated1", "unrelated2", "unrelated3", "unrelated4", "key"]) {
  const at = r.settled.indexOf(name);
  if (at < 0 || at > speakAt) problems.push(`${name} did not come before the speak call: ${order}`);
}
if (!(speakAt < r.settled.indexOf("stop") && r.settled.indexOf("stop") < r.settled.indexOf("after"))) {
  problems.push("speech calls settled out of order: " + order);
}
const gaveUp = "spd-say did not exit within 5000 ms";
if (r.speak.ok || r.speak.error !== gaveUp) problems.push("speak: " + JSON.stringify(r.speak));
if (r.stop.ok || r.stop.error !== gaveUp) problems.push("stop: " + JSON.stringify(r.stop));
if (!r.after || !r.after.ok || r.after.value !== true) problems.push("after: " + JSON.stringify(r.after));
if (problems.length) {
  console.error("FAIL: " + problems.join("\n      "));
  process.exit(1);
}
CHECK

# The two cancels were started, killed and reaped: none is left, running or as a zombie.
head -n 2 "$e2e_tmp/client.log" >"$e2e_tmp/first-cancels"
check_eq "$(grep -c -- ' -C$' "$e2e_tmp/first-cancels")" 2 "cancels started"
while read -r pid _; do
  state=$(ps -o stat= -p "$pid" 2>/dev/null || true)
  [ -z "$state" ] || fail "cancel $pid still there (state $state)"
done <"$e2e_tmp/first-cancels"
zombies=$(ps -o stat= --ppid "$app_pid" | grep -c '^Z' || true)
check_eq "$zombies" 0 "zombie children of the shell"
grep -q -- ' -r ' "$e2e_tmp/client.log" && fail "a speak process was started behind a hung cancel"

# The flood: everything but the call that runs and the last speak settled at once; the memory of
# the UI process is printed, not judged.
wait_report "$e2e_tmp/reports" flood 60
rss_after=$(rss)
node - "$e2e_tmp/reports" <<'CHECK'
const fs = require("fs");
const r = fs.readFileSync(process.argv[2], "utf8").trim().split("\n").map((l) => JSON.parse(l))
  .find((l) => l.name === "flood").data;
console.log(`flood of ${r.calls} speech calls: ${r.nulls} answered null at once, all settled in ${r.ms} ms; ` +
            `${r.refused} of 20 probes refused past the bound`);
const problems = [];
// One of the speaks and stops may be the call that was already running when the next came.
if (r.nulls < r.calls - 1) problems.push(`only ${r.nulls} of ${r.calls} speech calls answered at once`);
// Eight may wait: the last speak and seven probes (eight probes when the last speak already runs).
if (r.refused !== 13 && r.refused !== 12) problems.push(`${r.refused} probes refused`);
if (r.other.length > 1) problems.push("other answers: " + JSON.stringify(r.other.slice(0, 5)));
if (problems.length) {
  console.error("FAIL: " + problems.join("\n      "));
  process.exit(1);
}
CHECK
echo "UI process: ${rss_before} kB before the speech calls, ${rss_after} kB after the flood"

# The window is closed while a cancel hangs (the last speak's, once the one before it was given
# up): the shell ends it rather than leave it behind.
for _ in $(seq 200); do
  hung=$(awk '$2 == "-C" {pid = $1} END {print pid}' "$e2e_tmp/client.log")
  [ "$(grep -c -- ' -C$' "$e2e_tmp/client.log")" -ge 3 ] && kill -0 "$hung" 2>/dev/null && break
  sleep 0.05
done
kill -0 "$hung" 2>/dev/null || fail "no hung cancel at the close: $(cat "$e2e_tmp/client.log")"
wmctrl -i -c "$w"
wait_exit "$app_pid"
check_eq "$exit_status" 0 "exit status"
for _ in $(seq 50); do kill -0 "$hung" 2>/dev/null || break; sleep 0.1; done
kill -0 "$hung" 2>/dev/null && fail "the hung cancel $hung outlived the shell"
grep -q -- ' -r ' "$e2e_tmp/client.log" && fail "a speak process was started behind a hung cancel"
echo "speech hang test passed"
