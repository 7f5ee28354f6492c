#!/usr/bin/env bash
# The notices file the installer puts beside the program covers all the work of others it
# carries: every Windows component of the list is in it with its licence text, and nothing of
# the Windows libraries' prefix that the program's code includes or links is missing from the
# list, so that a new library cannot be shipped without its notice.
# Usage: notices_test.sh <notices file> <list> <libraries prefix> <build dir>
set -euo pipefail
notices=$1 list=$2 prefix=$3 build=$4
here=$(cd "$(dirname "$0")/../.." && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# name | a line of its licence the notices must hold
expected=(
  "nlohmann/json|Copyright: 2013-2022 Niels Lohmann"
  "Brotli|Copyright: 2009, 2010, 2013-2015 by the Brotli Authors"
  "mingw-w64 runtime|Copyright: 2009-2016 the mingw-w64 project"
  "GCC runtime libraries|GCC RUNTIME LIBRARY EXCEPTION"
  "WebView2 loader|Copyright (C) Microsoft Corporation"
)
tr -d '\r' <"$notices" >"$tmp/notices"
for row in "${expected[@]}"; do
  IFS='|' read -r name line <<<"$row"
  grep -q "^  [0-9]*\. $name" "$tmp/notices" || fail "$name is not among the notices"
  grep -qF -- "$line" "$tmp/notices" || fail "no '$line' for $name"
done
grep -q "^GNU GENERAL PUBLIC LICENSE\|^ *GNU GENERAL PUBLIC LICENSE" "$tmp/notices" || fail "the licences the copyright files name are not carried"
[ "$(head -c 2000 "$notices" | tr -cd '\r' | wc -c)" -gt 0 ] || fail "the notices are not written with Windows line ends"

# What the shipped program's own code (not the tests' or tools') includes and links.
mapfile -t used < <(find "$build/src" "$build/config" \( -name '*.obj.d' -o -name 'linkLibs.rsp' \) -not -path '*/tests/*')
[ "${#used[@]}" -gt 0 ] || fail "no dependency files in $build"
python3 "$here/scripts/make-notices" check-windows "$list" "$prefix" "${used[@]}" || fail "the list misses what the program uses"

# A library the list does not name is found: the check itself works.
grep -v '^Brotli' "$list" >"$tmp/without-brotli.list"
if python3 "$here/scripts/make-notices" check-windows "$tmp/without-brotli.list" "$prefix" "${used[@]}" 2>"$tmp/check.log"; then
  fail "a list without Brotli passed"
fi
grep -q "not in the list of others' work: lib/libbrotli" "$tmp/check.log" || fail "Brotli's library not named: $(cat "$tmp/check.log")"
echo "notices test passed"
