#!/usr/bin/env bash
# The package as a distribution would review it: lintian without errors or warnings, and the
# desktop entry and AppStream file it ships valid for the desktop's own tools, named and linked
# by the identifier.
# A signed package, given as well, must pass lintian too: its signature is an archive member
# lintian would otherwise call misplaced.
# Usage: lint_test.sh <package.deb> <identifier> <version> [signed package.deb]
set -euo pipefail
package=$1 id=$2 version=$3 signed=${4:-}
fail() { echo "FAIL: $*" >&2; exit 1; }
check_eq() { [ "$1" = "$2" ] || fail "$3: expected '$2', got '$1'"; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

check_eq "$(basename "$package")" "velko-voting_${version}_amd64.deb" "package file name"
check_eq "$(dpkg-deb -f "$package" Package)" velko-voting "package name"
check_eq "$(dpkg-deb -f "$package" Version)" "$version" "package version"
check_eq "$(dpkg-deb -f "$package" Recommends)" "speech-dispatcher, xdg-utils" "recommended packages"
depends=$(dpkg-deb -f "$package" Depends)
for library in libwebkit2gtk-4.1-0 libgtk-3-0 librnp0 libbrotli1; do
  [[ ", $depends" == *", $library "* || ", $depends," == *", $library,"* ]] || fail "no dependency on $library: $depends"
done

# Informational tags are shown but pass: what remains of them is listed in the README.
for deb in "$package" ${signed:+"$signed"}; do
  status=0
  lintian --fail-on error,warning --display-info --pedantic "$deb" >"$tmp/lintian.txt" 2>&1 || status=$?
  grep -v "running with root privileges" "$tmp/lintian.txt" || true
  [ "$status" -eq 0 ] || fail "lintian found errors or warnings in $deb"
done
if [ -n "$signed" ]; then
  ar t "$signed" | grep -qx _gpgorigin || fail "$signed carries no origin signature"
fi

dpkg-deb -x "$package" "$tmp/root"
desktop="$tmp/root/usr/share/applications/$id.desktop"
metainfo="$tmp/root/usr/share/metainfo/$id.metainfo.xml"
desktop-file-validate "$desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net --pedantic "$metainfo" || fail "appstreamcli validate"

entry() { sed -n "s/^$1=//p" "$desktop"; }
check_eq "$(entry Icon)" "$id" "Icon"
check_eq "$(entry StartupWMClass)" "$id" "StartupWMClass"
check_eq "$(entry Exec)" velko-voting "Exec"
[ -x "$tmp/root/usr/bin/velko-voting" ] || fail "no /usr/bin/velko-voting"
# The signature library and its crypto are opened when an update is checked, never at start.
if readelf -d "$tmp/root/usr/bin/velko-voting" | grep -E 'NEEDED.*(librnp|libcrypto|libssl)'; then
  fail "the program links what only an update check needs"
fi
[ -n "$(entry 'Name\[fa\]')" ] || fail "no Persian name"
[ -n "$(entry 'Comment\[fa\]')" ] || fail "no Persian comment"
for size in 16 24 32 48 64 128 256; do
  [ -s "$tmp/root/usr/share/icons/hicolor/${size}x${size}/apps/$id.png" ] || fail "no $size px icon"
done
[ -s "$tmp/root/usr/share/icons/hicolor/scalable/apps/$id.svg" ] || fail "no scalable icon"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" || fail "launchable"
grep -q "<release version=\"$version\"" "$metainfo" || fail "release $version in the metadata"
grep -q 'xml:lang="fa"' "$metainfo" || fail "no Persian text in the metadata"
grep -q '<internet>always</internet>' "$metainfo" || fail "the metadata does not say the program needs the network"

# One changelog feeds both: every release it lists is in the Debian changelog and the metadata,
# with its own words (the next release, which the list does not have, gets a line of its own).
changelog=$(zcat "$tmp/root/usr/share/doc/velko-voting/changelog.gz")
while IFS='|' read -r listed date english persian; do
  case $listed in ''|'#'*) continue ;; esac
  grep -qF "velko-voting ($listed) stable" <<<"$changelog" || fail "release $listed not in the changelog"
  grep -qF "  * $english" <<<"$changelog" || fail "the changelog lacks what $listed changed"
  grep -qF "<release version=\"$listed\" date=\"$date\">" "$metainfo" || fail "release $listed not in the metadata"
  grep -qF "<p xml:lang=\"fa\">$persian</p>" "$metainfo" || fail "the metadata lacks the Persian words of $listed"
done < "$(dirname "$0")/../../packaging/changelog.list"
if [ -n "$signed" ]; then
  dpkg-deb --fsys-tarfile "$signed" | tar -xO ./usr/share/doc/velko-voting/changelog.gz | zcat | head -n 1 |
    grep -qF "velko-voting (1.0.1) stable" || fail "the next release's changelog does not start with it"
fi
echo "package lint passed"
