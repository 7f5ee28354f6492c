#!/usr/bin/env bash
# The package's copyright file is machine-readable (DEP-5) and carries, beside our own terms, a
# paragraph with the copyright and the licence text of every piece of others' work the Linux
# program carries; lintian (package_lint) checks its form.
# Usage: notices_test.sh <package.deb> <list>
set -euo pipefail
package=$1 list=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
dpkg-deb --fsys-tarfile "$package" | tar -x -C "$tmp" ./usr/share/doc/velko-voting/copyright
copyright="$tmp/usr/share/doc/velko-voting/copyright"

head -n 1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "not a machine-readable copyright file"
grep -q '^License: LicenseRef-proprietary$' "$copyright" || fail "our own terms are missing"
# Every Linux entry of the list, by its name and licence, and the licence's text once.
while IFS='|' read -r name builds _ licence _; do
  [[ "$name" == \#* ]] && continue
  trim() { local value=$1; value=${value#"${value%%[! ]*}"}; printf %s "${value%"${value##*[! ]}"}"; }
  name=$(trim "$name") licence=$(trim "${licence:-}")
  [[ -z "$name" || " $builds " != *" linux "* ]] && continue
  grep -q "^Comment: $name in velko-voting" "$copyright" || fail "no paragraph for $name"
  awk -v want="License: $licence" '$0 == want && !files { text = 1; next } /^Files:/ { files = 1 } /^$/ { files = 0 } text && /^ / { found = 1 } END { exit !found }' \
    "$copyright" || fail "no text of the licence $licence"
done <"$list"
grep -q '^Copyright: 2013-2022 Niels Lohmann$' "$copyright" || fail "the JSON library's copyright is missing"
grep -q 'The above copyright notice and this permission notice shall be included' "$copyright" ||
  fail "the Expat licence's text is missing"
echo "package notices test passed"
