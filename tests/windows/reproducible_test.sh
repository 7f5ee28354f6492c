#!/usr/bin/env bash
# The same program gives the same installer: built twice by the build's own installer script,
# once after the program's file has been written again (a later build of the same source), each
# into a folder of its own. The program's header carries the release's time rather than the
# link's clock, so that a second build of the source links the same bytes.
# Usage: reproducible_test.sh <time> <program> <installer script> <its -D definitions, but OUTFILE...>
set -euo pipefail
epoch=$1 program=$2 builder=$3
shift 3
fail() { echo "FAIL: $*" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

header=$(od -An -tu4 -j 60 -N 4 "$program" | tr -d ' ')
linked=$(od -An -tu4 -j $((header + 8)) -N 4 "$program" | tr -d ' ')
[ "$linked" = "$epoch" ] || fail "the program's header time is $linked, not the release's $epoch"

build() {
  mkdir -p "$tmp/$1"
  cmake "${@:2}" "-DOUTFILE=$tmp/$1/setup.exe" -P "$builder" >"$tmp/$1.log" 2>&1 ||
    { cat "$tmp/$1.log" >&2; fail "building installer $1"; }
}
cp -p "$program" "$tmp/program.exe"
build first "$@" "-DPROGRAM=$tmp/program.exe"
touch "$tmp/program.exe"
build second "$@" "-DPROGRAM=$tmp/program.exe"
cmp "$tmp/first/setup.exe" "$tmp/second/setup.exe" || fail "two installers of one program differ"
echo "reproducible installer test passed"
