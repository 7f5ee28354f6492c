#!/usr/bin/env bash
# The signed package is signed by exactly the key named, with a digest the program accepts, or
# there is no package at all: each way a signing can go wrong is tried through the packaging
# itself (CPack with this build tree's configuration), with keys made here, and each must fail
# with its reason and leave nothing at the release's name, not even the package of an earlier run.
# The publisher keys and fingerprints the build would carry are given to CPack as the build would
# write them.
# Usage: signing_test.sh <CPackConfig.cmake> <release file name>
set -euo pipefail
config=$1 release=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
tmp=$(mktemp -d)
# A short private home: the key daemon's socket path must stay under the system's length limit.
GNUPGHOME=$(mktemp -d)
export GNUPGHOME
trap 'gpgconf --kill all 2>/dev/null || true; rm -rf "$tmp" "$GNUPGHOME"' EXIT
unset VELKO_SIGN_KEY GPG_TTY DISPLAY WAYLAND_DISPLAY

gpg_batch() { gpg --batch --yes --quiet --pinentry-mode loopback "$@" 2>/dev/null; }
fingerprint() { gpg --with-colons --list-keys "$1" 2>/dev/null | awk -F: '/^fpr/ { print $10; exit }'; }
# The publisher certifies with its primary key and signs with a subkey, as the README asks.
gpg_batch --passphrase '' --quick-gen-key 'Publisher <publisher@example.invalid>' ed25519 cert 1y
publisher=$(fingerprint publisher@example.invalid)
gpg_batch --passphrase '' --quick-add-key "$publisher" ed25519 sign 1y
gpg_batch --passphrase '' --quick-gen-key 'Other <other@example.invalid>' ed25519 sign 1y
other=$(fingerprint other@example.invalid)
# RSA keys get SHA-1 from gpg unless something asks for better.
gpg_batch --passphrase '' --quick-gen-key 'RSA Publisher <rsa@example.invalid>' rsa3072 sign 1y
rsa=$(fingerprint rsa@example.invalid)
gpg_batch --passphrase 'a passphrase' --quick-gen-key 'Locked <locked@example.invalid>' ed25519 sign 1y
locked=$(fingerprint locked@example.invalid)
gpg --armor --export "$publisher" "$rsa" "$locked" >"$tmp/publisher-keys.asc"
# The agent remembers the passphrase given while making the key: forget it.
gpgconf --kill gpg-agent

# One hex digit of the publisher's fingerprint changed.
last=${publisher: -1}
mistyped=${publisher:0:39}$([ "$last" = 0 ] && echo 1 || echo 0)
accepted="$publisher;$rsa;$locked"

# package <name> <key> [fingerprints]: packages into $tmp/<name>, where a package of an earlier
# run lies at the release's name, with no terminal; the output goes to $tmp/<name>.log.
package() {
  local name=$1 key=$2 list=${3-$accepted}
  mkdir -p "$tmp/$name"
  echo "an earlier package" >"$tmp/$name/$release"
  local status=0
  VELKO_SIGN_KEY=$key setsid timeout 300 cpack --config "$config" -B "$tmp/$name" \
    -D "CPACK_VELKO_PUBLISHER_KEYS=$tmp/publisher-keys.asc" -D "CPACK_VELKO_PUBLISHER_FINGERPRINTS=$list" \
    </dev/null >"$tmp/$name.log" 2>&1 || status=$?
  return $status
}
# signature <package>: the VALIDSIG line of its origin signature, checked with the publisher keys.
signature() {
  local home
  home=$(mktemp -d)
  gpg --homedir "$home" --batch --quiet --import "$tmp/publisher-keys.asc" 2>/dev/null
  ar p "$1" _gpgorigin >"$tmp/signature"
  ar p "$1" debian-binary control.tar.gz data.tar.xz >"$tmp/signed-data"
  gpg --homedir "$home" --batch --status-fd 1 --verify "$tmp/signature" "$tmp/signed-data" 2>/dev/null | grep '^\[GNUPG:\] VALIDSIG' || true
  gpgconf --homedir "$home" --kill all 2>/dev/null || true
  rm -rf "$home"
}

# name | VELKO_SIGN_KEY | gpg.conf | accepted fingerprints | what the failure must say
refused=(
  "mistyped-id|$mistyped||$accepted|is not among the fingerprints this build accepts"
  "mistyped-id-listed|$mistyped||$mistyped;$accepted|no secret key $mistyped"
  "short-id|${publisher: -16}||$accepted|must be the whole fingerprint"
  "not-accepted|$other||$accepted|is not among the fingerprints this build accepts"
  "nothing-accepted|$publisher||-|this build accepts no publisher"
  "second-key|$publisher|local-user $other|$accepted|made 2 signatures instead of one"
  "weak-digest|$rsa|digest-algo SHA1|$accepted|weak digest algorithm 2"
  "passphrase-no-terminal|$locked||$accepted|could not sign with $locked"
)
for row in "${refused[@]}"; do
  IFS='|' read -r name key conf list message <<<"$row"
  [ "$list" = - ] && list=
  printf '%s\n' "$conf" >"$GNUPGHOME/gpg.conf"
  if package "$name" "$key" "$list"; then
    cat "$tmp/$name.log" >&2
    fail "$name: the packaging succeeded"
  fi
  grep -qF -- "$message" "$tmp/$name.log" || { cat "$tmp/$name.log" >&2; fail "$name: no '$message'"; }
  left=$(find "$tmp/$name" -name '*.deb')
  [ -z "$left" ] || fail "$name: a package was left behind: $left"
  echo "refused as it should be: $name"
done

# Signing only adds the signature: the package up to it is the unsigned one, byte for byte.
package unsigned "" || { cat "$tmp/unsigned.log" >&2; fail "unsigned: packaging failed"; }
unsigned_size=$(stat -c %s "$tmp/unsigned/$release")

# What must work: the publisher's signing subkey, also where gpg.conf names another default key,
# and an RSA key with gpg's defaults, all with SHA-512; the signature is the one member after the
# package's own three.
for row in "publisher|$publisher|" "other-default-key|$publisher|default-key $other" "rsa|$rsa|"; do
  IFS='|' read -r name key conf <<<"$row"
  printf '%s\n' "$conf" >"$GNUPGHOME/gpg.conf"
  package "$name" "$key" || { cat "$tmp/$name.log" >&2; fail "$name: packaging failed"; }
  deb="$tmp/$name/$release"
  [ "$(ar t "$deb" | tr '\n' ' ')" = "debian-binary control.tar.gz data.tar.xz _gpgorigin " ] ||
    fail "$name: members $(ar t "$deb" | tr '\n' ' ')"
  read -r _ _ signer _ _ _ _ _ _ digest _ primary < <(signature "$deb")
  [ "$primary" = "$key" ] || fail "$name: signed by '$primary', not $key"
  [ "$digest" = 10 ] || fail "$name: digest algorithm $digest, not SHA-512 (10)"
  [ "$key" != "$publisher" ] || [ "$signer" != "$publisher" ] || fail "$name: signed with the primary key, not its subkey"
  dpkg-deb --info "$deb" >/dev/null || fail "$name: dpkg-deb cannot read the signed package"
  cmp -n "$unsigned_size" "$deb" "$tmp/unsigned/$release" || fail "$name: signing changed the package itself"
  echo "signed as it should be: $name"
done
echo "signing test passed"
