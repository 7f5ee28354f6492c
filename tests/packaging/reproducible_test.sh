#!/usr/bin/env bash
# The same build packaged twice gives the same bytes: once as it is, once after its program has
# been written again (a later build of the same source), each into a folder of its own. Every
# time in the package is the release's.
# Usage: reproducible_test.sh <CPackConfig.cmake> <release file name> <program in the build tree> <time>
set -euo pipefail
config=$1 release=$2 program=$3 epoch=$4
fail() { echo "FAIL: $*" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# The packaging's own time is what is tested, not one of the caller's.
unset SOURCE_DATE_EPOCH VELKO_SIGN_KEY

package() { cpack --config "$config" -B "$tmp/$1" >"$tmp/$1.log" 2>&1 || { cat "$tmp/$1.log" >&2; fail "packaging $1"; }; }
package first
touch "$program"
package second
first="$tmp/first/$release" second="$tmp/second/$release"
cmp "$first" "$second" || fail "two packagings of one build differ"

# The archive's members and every entry of the data and control archives carry the release's time.
stamp=$(date -u -d "@$epoch" '+%Y-%m-%d %H:%M')
while read -r line; do
  [[ "$line" == *" $(date -u -d "@$epoch" '+%b %e %H:%M %Y') "* ]] || fail "member time: $line"
done < <(ar tv "$first")
mkdir "$tmp/members"
(cd "$tmp/members" && ar x "$first")
for member in "$tmp/members"/control.tar.* "$tmp/members"/data.tar.*; do
  other=$(tar --list --verbose --full-time --utc -f "$member" | awk -v want="$stamp" 'substr($4 " " $5, 1, 16) != want')
  [ -z "$other" ] || fail "entries of $(basename "$member") not of the release's time ($stamp):"$'\n'"$other"
done
echo "reproducible package test passed"
