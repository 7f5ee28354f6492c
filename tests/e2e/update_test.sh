#!/usr/bin/env bash
# Self-update in the real window, with a shell that trusts a test publisher: the page sends a
# signed AppImage in chunks, gets one progress event per chunk, installs it, the AppImage runs
# and the shell ends with status 0 about 900 ms later. The next release's real package, as the
# packaging signed it, reaches xdg-open with the full path of a private copy; the same package
# with one byte changed, or signed by another key, is refused and the shell keeps running. The
# page then sends an unsigned package under the same name before the shell ends: every update
# command refuses it, and what xdg-open reads, once the shell has ended, is the signed package.
# Usage: update_test.sh <shell-test-publisher> <fixtures dir> <argv recorder> <next release dir>
source "$(dirname "$0")/netns.sh"
source "$(dirname "$0")/lib.sh"
shell=$1 fixtures=$2 recorder=$3 next_release=$4
release_package=velko-voting_1.0.1_amd64.deb
here=$(dirname "$0")

netns_setup "$e2e_tmp"
export TMPDIR="$e2e_tmp/tmp" VELKO_FIXTURES_DIR="$e2e_tmp/serve"
mkdir -p "$TMPDIR" "$VELKO_FIXTURES_DIR" "$e2e_tmp/bin"
cp "$fixtures/appimage/good.AppImage" "$VELKO_FIXTURES_DIR/tool.AppImage"
for name in "$release_package" one-byte-changed.deb other-signer.deb; do
  cp "$next_release/$name" "$VELKO_FIXTURES_DIR/$name"
done
cp "$fixtures/deb/unsigned.deb" "$VELKO_FIXTURES_DIR/unsigned.deb"
# Records how it was started, then reads its file only once the shell has ended, as a package
# installer that takes its time would.
cat >"$e2e_tmp/bin/xdg-open" <<SCRIPT
#!/bin/bash
(exec -a xdg-open "$recorder" "\$@")
parent=\$PPID
for _ in \$(seq 400); do kill -0 "\$parent" 2>/dev/null || break; sleep 0.05; done
cat "\$1" >"$e2e_tmp/opened.part" && mv "$e2e_tmp/opened.part" "$e2e_tmp/opened"
SCRIPT
chmod +x "$e2e_tmp/bin/xdg-open"
export PATH="$e2e_tmp/bin:$PATH" VELKO_ARGV_LOG="$e2e_tmp/xdg-open.argv" VELKO_TEST_ARGV_FILE="$e2e_tmp/appimage.argv"
start_display

# Runs the shell on a plan; sets $exit_after_ms (report of the last install to exit).
run_plan() {
  local plan=$1
  echo "$plan" >"$VELKO_FIXTURES_DIR/plan.json"
  netns_start_server "$e2e_tmp" "$e2e_tmp/reports" "$here/update-pages"
  start_app shell "$shell"
  wait_report "$e2e_tmp/reports" done 60
  local reported
  reported=$(date +%s%3N)
  wait_exit "$app_pid" 20
  exit_after_ms=$(($(date +%s%3N) - reported))
  check_eq "$exit_status" 0 "exit status after the install"
  kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null || true
}

run_plan '{"installers":["tool.AppImage"],"chunk":4096}'
node "$here/check_update.mjs" appimage "$e2e_tmp/reports" "$TMPDIR/velko-update"
started=$(cat "$VELKO_TEST_ARGV_FILE")
[[ "$started" == "$TMPDIR"/velko-update/started-*/tool.AppImage ]] ||
  fail "argument vector of the started AppImage: $started"
[ "$exit_after_ms" -ge 500 ] && [ "$exit_after_ms" -le 5000 ] || fail "exit came ${exit_after_ms} ms after the install"
echo "AppImage: exit ${exit_after_ms} ms after the page's report"

run_plan '{"installers":["one-byte-changed.deb","other-signer.deb","'"$release_package"'"],"chunk":65536,"attack":"unsigned.deb"}'
node "$here/check_update.mjs" deb "$e2e_tmp/reports" "$TMPDIR/velko-update"
opened=$(tr '\0' '|' <"$VELKO_ARGV_LOG")
[[ "$opened" == "2|xdg-open|$TMPDIR"/velko-update/started-*/"$release_package|" ]] ||
  fail "xdg-open argument vector: $opened"
for _ in $(seq 300); do [ -e "$e2e_tmp/opened" ] && break; sleep 0.1; done
[ -e "$e2e_tmp/opened" ] || fail "xdg-open never read its file"
cmp "$next_release/$release_package" "$e2e_tmp/opened" || fail "xdg-open read other bytes than the signed package"
cmp "$next_release/$release_package" "$TMPDIR/velko-update/$release_package" ||
  fail "the package sent was changed after the start"
echo "update test passed"
