#!/usr/bin/env bash
# Files planted at the installer's name, in the real window: a FIFO and a hard link to a file
# outside the folder before the begin, and a hard link swapped in during the download. Each is
# refused with "unsafe installer folder", nothing outside the folder changes, no command waits
# for the FIFO, and the shell keeps running. Prints how long the begin on the FIFO took.
# Usage: installer_links_test.sh <velko-voting>
source "$(dirname "$0")/netns.sh"
source "$(dirname "$0")/lib.sh"
shell=$1

export TMPDIR="$e2e_tmp/tmp" VELKO_FIXTURES_DIR="$e2e_tmp/serve"
folder="$TMPDIR/velko-update"
mkdir -p "$folder" "$VELKO_FIXTURES_DIR" "$e2e_tmp/outside"
chmod 700 "$folder"
mkfifo "$folder/fifo.deb"
echo "keep me" >"$e2e_tmp/outside/victim"
ln "$e2e_tmp/outside/victim" "$folder/linked.deb"
printf 'helloworld' >"$e2e_tmp/outside/same-size"  # what the download would be, ten bytes

netns_setup "$e2e_tmp"
netns_start_server "$e2e_tmp" "$e2e_tmp/reports" "$(dirname "$0")/installer-link-pages"
start_display
start_app shell "$shell"
# No program ever reads the FIFO: a begin that waited for a reader would hold the page, and
# its report, for good. Such a shell is then given one, so that it ends and the log shows why.
if ! (wait_report "$e2e_tmp/reports" begun 40); then
  exec 3<>"$folder/fifo.deb"
  fail "no answer to the begins: one waits for a reader of the FIFO"
fi
rm "$folder/setup.deb"
ln "$e2e_tmp/outside/same-size" "$folder/setup.deb"
echo go >"$VELKO_FIXTURES_DIR/go"
wait_report "$e2e_tmp/reports" links 40

node - "$e2e_tmp/reports" <<'CHECK'
const fs = require("fs");
const r = fs.readFileSync(process.argv[2], "utf8").trim().split("\n").map((l) => JSON.parse(l))
  .find((l) => l.name === "links").data;
console.log(`begin on a FIFO answered in ${r.fifo.ms} ms; an unrelated call sent with it in ${r.unrelated.ms} ms`);
const unsafe = "unsafe installer folder";
const expect = {
  unrelated: { ok: false, error: "no download in progress" },
  fifo: { ok: false, error: unsafe },
  linked: { ok: false, error: unsafe },
  first: { ok: true, value: 5 },
  second: { ok: false, error: unsafe },
  install: { ok: false, error: unsafe },
};
const problems = [];
for (const [step, want] of Object.entries(expect)) {
  const got = r[step];
  if (got.ok !== want.ok || (want.ok ? got.value !== want.value : got.error !== want.error)) {
    problems.push(`${step}: expected ${JSON.stringify(want)}, got ${JSON.stringify(got)}`);
  }
}
if (!r.begin.ok) problems.push("begin of setup.deb: " + JSON.stringify(r.begin));
if (problems.length) { console.error("FAIL: " + problems.join("\n      ")); process.exit(1); }
CHECK

check_eq "$(cat "$e2e_tmp/outside/victim")" "keep me" "file behind the hard link planted before the begin"
check_eq "$(cat "$e2e_tmp/outside/same-size")" "helloworld" "file behind the hard link swapped in"
[ -p "$folder/fifo.deb" ] || fail "the FIFO was replaced"
wmctrl -i -c "$(wait_window "$app_pid")"
wait_exit "$app_pid"
check_eq "$exit_status" 0 "exit status"
echo "installer links test passed"
