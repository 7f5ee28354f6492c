#!/usr/bin/env bash
# Settings in an existing build tree, as a release manager changes them: a derived default
# (the panel address from the panel host, the maintainer from the web domain) follows its source
# until it is set, and then keeps what was set; the publisher's fingerprints must name primary
# keys of the publisher's key file, or the configure stops and says which.
# Usage: configure_test.sh <source dir>
set -euo pipefail
source_dir=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
tmp=$(mktemp -d)
GNUPGHOME=$(mktemp -d)
export GNUPGHOME
trap 'gpgconf --kill all 2>/dev/null || true; rm -rf "$tmp" "$GNUPGHOME"' EXIT
build="$tmp/build"

configure() { cmake -S "$source_dir" -B "$build" "$@" >"$tmp/configure.log" 2>&1; }
panel_url() { sed -n 's/.*kPanelUrl = "\(.*\)";/\1/p' "$build/generated/build_settings.hpp"; }
maintainer() { sed -n 's/^set(CPACK_DEBIAN_PACKAGE_MAINTAINER "\(.*\)")$/\1/p' "$build/CPackConfig.cmake"; }
check_eq() { [ "$1" = "$2" ] || fail "$3: expected '$2', got '$1'"; }

configure -DVELKO_BUILD_TESTS=OFF -DVELKO_BUILD_BENCH=OFF || { cat "$tmp/configure.log" >&2; fail "first configure"; }
check_eq "$(panel_url)" "https://panel.velko.ir/app/voting?standalone=1" "default address"
check_eq "$(maintainer)" "Velko <desktop@velko.ir>" "default maintainer"

# setting | address after it | maintainer after it
steps=(
  "-DVELKO_PANEL_HOST=panel.example.org|https://panel.example.org/app/voting?standalone=1|Velko <desktop@velko.ir>"
  "-DVELKO_WEB_DOMAIN=example.org|https://panel.example.org/app/voting?standalone=1|Velko <desktop@example.org>"
  "-DVELKO_PANEL_URL=https://vote.example.net/|https://vote.example.net/|Velko <desktop@example.org>"
  "-DVELKO_PANEL_HOST=panel.example.com|https://vote.example.net/|Velko <desktop@example.org>"
  "-DVELKO_PACKAGE_MAINTAINER=Release Team <release@example.net>|https://vote.example.net/|Release Team <release@example.net>"
  "-DVELKO_WEB_DOMAIN=example.com|https://vote.example.net/|Release Team <release@example.net>"
  # An empty address is a setting too: the embedded page.
  "-DVELKO_PANEL_URL=||Release Team <release@example.net>"
  "-DVELKO_PANEL_HOST=panel.example.org||Release Team <release@example.net>"
)
for step in "${steps[@]}"; do
  IFS='|' read -r setting address who <<<"$step"
  configure "$setting" || { cat "$tmp/configure.log" >&2; fail "configure $setting"; }
  check_eq "$(panel_url)" "$address" "address after $setting"
  check_eq "$(maintainer)" "$who" "maintainer after $setting"
done
echo "derived settings follow their sources until set"

gpg_batch() { gpg --batch --yes --quiet --pinentry-mode loopback --passphrase '' "$@" 2>/dev/null; }
gpg_batch --quick-gen-key 'Publisher <publisher@example.invalid>' ed25519 cert 1y
gpg_batch --quick-gen-key 'Other <other@example.invalid>' ed25519 sign 1y
keys() { gpg --with-colons --with-subkey-fingerprints --list-keys "$1" 2>/dev/null; }
publisher=$(keys publisher@example.invalid | awk -F: '/^fpr/ { print $10; exit }')
gpg_batch --quick-add-key "$publisher" ed25519 sign 1y
subkey=$(keys publisher@example.invalid | awk -F: '/^sub/ { in_sub = 1; next } in_sub && /^fpr/ { print $10; exit }')
other=$(keys other@example.invalid | awk -F: '/^fpr/ { print $10; exit }')
gpg --armor --export "$publisher" >"$tmp/publisher.asc"
gpg --armor --export "$publisher" "$other" >"$tmp/both.asc"
echo "not a key" >"$tmp/junk.asc"

# key file | fingerprints | configure succeeds | what it must say
cases=(
  "$tmp/publisher.asc|$other|no|VELKO_PUBLISHER_FINGERPRINTS: $other is not a primary key in $tmp/publisher.asc"
  "$tmp/publisher.asc|$publisher;$other|no|$other is not a primary key"
  "$tmp/publisher.asc|$subkey|no|$subkey is a subkey in $tmp/publisher.asc"
  "|$publisher|no|VELKO_PUBLISHER_FINGERPRINTS is set but VELKO_PUBLISHER_KEYS is empty"
  "$tmp/junk.asc|$publisher|no|VELKO_PUBLISHER_KEYS holds no OpenPGP public key"
  "$tmp/both.asc|$publisher|yes|the key $other in $tmp/both.asc is not in VELKO_PUBLISHER_FINGERPRINTS"
  "$tmp/publisher.asc|${publisher,,}|yes|"
)
for row in "${cases[@]}"; do
  IFS='|' read -r file fingerprints succeeds message <<<"$row"
  status=0
  configure "-DVELKO_PUBLISHER_KEYS=$file" "-DVELKO_PUBLISHER_FINGERPRINTS=$fingerprints" || status=$?
  if [ "$succeeds" = yes ]; then
    [ "$status" -eq 0 ] || { cat "$tmp/configure.log" >&2; fail "keys $file, fingerprints $fingerprints: refused"; }
  else
    [ "$status" -ne 0 ] || fail "keys $file, fingerprints $fingerprints: accepted"
  fi
  # CMake folds long messages: compare with the line breaks taken out.
  tr -s ' \n' ' ' <"$tmp/configure.log" | grep -qF -- "$message" ||
    { cat "$tmp/configure.log" >&2; fail "keys $file, fingerprints $fingerprints: no '$message'"; }
done
if grep -q "is not in VELKO_PUBLISHER_FINGERPRINTS" "$tmp/configure.log"; then
  fail "a warning for a key that is listed"
fi
echo "configure test passed"
