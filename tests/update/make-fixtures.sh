#!/usr/bin/env bash
# Builds signed and broken installers for the update tests into <outdir> (emptied first):
#
#   keys/<name>.asc, keys/<name>.fpr  armoured public key and primary fingerprint of the signers
#                                      publisher (signing subkey), other, expired, revoked
#                                      (no reason given), superseded (a soft revocation);
#                                      keys/publisher-subkey.fpr the publisher's signing subkey;
#                                      keys/<name>-secret.asc the secret keys of publisher and
#                                      other, for tests that sign packages of their own
#   deb/*.deb                          a tiny package: good (signed with debsigs), unsigned,
#                                      tampered, other-signer, armoured, two-signatures,
#                                      extra-member, expired-signer, revoked-signer,
#                                      superseded-signer
#   deb/members/                       the good package's members, for archives made by tests
#   appimage/*.AppImage                a tiny ELF program with the two signature sections:
#                                      good, unsigned, tampered, other-signer,
#                                      other-signer-embedded, junk-in-signature-padding,
#                                      junk-in-key-padding, no-sections, expired-signer,
#                                      revoked-signer, superseded-signer
#
# The ELF program writes its argument vector, one entry a line, into the file named by the
# environment variable VELKO_TEST_ARGV_FILE, so a started installer can be observed.
#
# Prints the publisher's key file and fingerprint, one a line. Needs gpg, debsigs, dpkg-deb,
# ar, objcopy, readelf and a C compiler; uses no network and a private key ring.
set -euo pipefail

[ $# -eq 1 ] || { echo "usage: $0 <outdir>" >&2; exit 2; }
out=$1
rm -rf "$out"
mkdir -p "$out/keys" "$out/deb/members" "$out/appimage"
out=$(cd "$out" && pwd)

# A short private home: the key daemon's socket path must stay under the system's length limit.
GNUPGHOME=$(mktemp -d)
export GNUPGHOME
work=$(mktemp -d)
cleanup() {
  gpgconf --kill gpg-agent 2>/dev/null || true
  rm -rf "$GNUPGHOME" "$work"
}
trap cleanup EXIT

quiet() {
  local log
  log=$(mktemp)
  "$@" >"$log" 2>&1 || { echo "failed: $*" >&2; cat "$log" >&2; rm -f "$log"; exit 1; }
  rm -f "$log"
}
gpg_batch() { gpg --batch --yes --quiet --no-auto-check-trustdb --pinentry-mode loopback --passphrase '' "$@"; }
fingerprint() { gpg --with-colons --list-keys "$1" 2>/dev/null | awk -F: '/^fpr/ { print $10; exit }'; }

# --- Signers -------------------------------------------------------------------------------
# The publisher certifies with its primary key and signs with a subkey, so verification has
# to resolve the subkey to the listed primary.
quiet gpg_batch --quick-gen-key 'Velko Test Publisher <publisher@example.invalid>' ed25519 cert 2y
publisher=$(fingerprint publisher@example.invalid)
quiet gpg_batch --quick-add-key "$publisher" ed25519 sign 2y
quiet gpg_batch --quick-gen-key 'Other Signer <other@example.invalid>' ed25519 sign 2y
other=$(fingerprint other@example.invalid)
# Valid for one day in 2020 and used then: its signatures were good when made.
faked=(--faked-system-time 20200101T000000)
while_valid=(--faked-system-time 20200101T010000)
quiet gpg_batch "${faked[@]}" --quick-gen-key 'Expired Signer <expired@example.invalid>' ed25519 sign 1d
expired=$(fingerprint expired@example.invalid)
quiet gpg_batch --quick-gen-key 'Revoked Signer <revoked@example.invalid>' ed25519 sign 2y
revoked=$(fingerprint revoked@example.invalid)
# Made and used in 2025, revoked now: a signature from before a soft revocation stays good
# for the library.
quiet gpg_batch --faked-system-time 20250101T000000 \
  --quick-gen-key 'Superseded Signer <superseded@example.invalid>' ed25519 sign never
before_revocation=(--faked-system-time 20250102T000000)
superseded=$(fingerprint superseded@example.invalid)

sign_detached() {  # <fingerprint> <armour: yes|no> [gpg options...] < data > signature
  local key=$1 armour=$2
  shift 2
  local args=(--detach-sign --local-user "$key")
  [ "$armour" = yes ] && args+=(--armor)
  gpg_batch "$@" "${args[@]}"
}

# --- Debian packages -----------------------------------------------------------------------
mkdir -p "$work/pkg/DEBIAN" "$work/pkg/usr/share/velko-test"
cat >"$work/pkg/DEBIAN/control" <<'EOF'
Package: velko-test
Version: 1.0
Architecture: all
Maintainer: Test <test@example.invalid>
Description: package for the update tests
EOF
echo "payload" >"$work/pkg/usr/share/velko-test/payload"
quiet dpkg-deb --root-owner-group -Zgzip --build "$work/pkg" "$work/unsigned.deb"
(cd "$out/deb/members" && ar x "$work/unsigned.deb")
members=("$out/deb/members/debian-binary" "$out/deb/members/control.tar.gz" "$out/deb/members/data.tar.gz")

# Writes an ar archive of the given files, named by their base names, to stdout.
write_ar() {
  printf '!<arch>\n'
  local file size
  for file in "$@"; do
    size=$(stat -c %s "$file")
    printf '%-16s%-12s%-6s%-6s%-8s%-10s`\n' "$(basename "$file")" 0 0 0 100644 "$size"
    cat "$file"
    [ $((size % 2)) -eq 0 ] || printf '\n'
  done
}
deb_signed_by() {  # <fingerprint> <name> [gpg options...]
  local key=$1 name=$2
  shift 2
  cat "${members[@]}" | sign_detached "$key" no "$@" >"$work/_gpgorigin"
  write_ar "${members[@]}" "$work/_gpgorigin" >"$out/deb/$name.deb"
}

cp "$work/unsigned.deb" "$out/deb/unsigned.deb"
cp "$work/unsigned.deb" "$out/deb/good.deb"
quiet debsigs --sign=origin -k "$publisher" "$out/deb/good.deb"
cp "$work/unsigned.deb" "$out/deb/other-signer.deb"
quiet debsigs --sign=origin -k "$other" "$out/deb/other-signer.deb"
(cd "$work" && ar p "$out/deb/good.deb" _gpgorigin >"$work/good-signature")
cp "$work/good-signature" "$out/deb/members/_gpgorigin"

# The good signature over a package whose data member lost one bit.
mkdir -p "$work/tampered"
cp "${members[@]}" "$work/tampered/"
data="$work/tampered/data.tar.gz"
last=$(($(stat -c %s "$data") - 1))
byte=$(od -An -tu1 -j "$last" -N1 "$data" | tr -d ' ')
printf "\\$(printf %03o $((byte ^ 1)))" | dd of="$data" bs=1 seek="$last" conv=notrunc status=none
cp "$work/good-signature" "$work/tampered/_gpgorigin"
write_ar "$work/tampered/debian-binary" "$work/tampered/control.tar.gz" "$data" "$work/tampered/_gpgorigin" \
  >"$out/deb/tampered.deb"

mkdir -p "$work/armoured"
cat "${members[@]}" | sign_detached "$publisher" yes >"$work/armoured/_gpgorigin"
write_ar "${members[@]}" "$work/armoured/_gpgorigin" >"$out/deb/armoured.deb"

# A good signature followed by the publisher's signature of other data.
mkdir -p "$work/two"
printf 'other data' | sign_detached "$publisher" no >"$work/two/bad"
cat "$work/good-signature" "$work/two/bad" >"$work/two/_gpgorigin"
write_ar "${members[@]}" "$work/two/_gpgorigin" >"$out/deb/two-signatures.deb"

mkdir -p "$work/extra"
cp "$work/good-signature" "$work/extra/_gpgorigin"
printf 'extra\n' >"$work/extra/zzz"
write_ar "${members[@]}" "$work/extra/_gpgorigin" "$work/extra/zzz" >"$out/deb/extra-member.deb"

deb_signed_by "$expired" expired-signer "${while_valid[@]}"
deb_signed_by "$revoked" revoked-signer
deb_signed_by "$superseded" superseded-signer "${before_revocation[@]}"

# --- AppImages -----------------------------------------------------------------------------
cat >"$work/recorder.c" <<'EOF'
#include <stdio.h>
#include <stdlib.h>
int main(int argc, char** argv) {
  const char* path = getenv("VELKO_TEST_ARGV_FILE");
  if (path == NULL) return 2;
  FILE* file = fopen(path, "w");
  if (file == NULL) return 3;
  for (int i = 0; i < argc; ++i) fprintf(file, "%s\n", argv[i]);
  return fclose(file) == 0 ? 0 : 4;
}
EOF
cc -O1 -o "$work/recorder" "$work/recorder.c"
cp "$work/recorder" "$out/appimage/no-sections.AppImage"
head -c 1024 /dev/zero >"$work/zeros.sig"
head -c 8192 /dev/zero >"$work/zeros.key"
objcopy --add-section .sha256_sig="$work/zeros.sig" --set-section-flags .sha256_sig=noload,readonly \
  --add-section .sig_key="$work/zeros.key" --set-section-flags .sig_key=noload,readonly \
  "$work/recorder" "$out/appimage/unsigned.AppImage"

section_field() {  # <file> <section> <offset|size>: decimal
  local line
  line=$(readelf -S -W "$1" | sed 's/^ *\[ *[0-9]*\] *//' | awk -v name="$2" '$1 == name { print $4, $5 }')
  set -- $line "$3"
  if [ "$3" = offset ]; then echo $((16#$1)); else echo $((16#$2)); fi
}
sig_offset=$(section_field "$out/appimage/unsigned.AppImage" .sha256_sig offset)
key_offset=$(section_field "$out/appimage/unsigned.AppImage" .sig_key offset)

pad_to() {  # <file> <size>
  [ "$(stat -c %s "$1")" -le "$2" ] || { echo "$1 does not fit its section" >&2; exit 1; }
  truncate -s "$2" "$1"
}
# Signs the way the tooling does: the digest of the file with both sections zeroed (they are
# still zero here), as lower-case hex text, armoured; signature and a key go into the sections.
appimage_signed_by() {  # <fingerprint> <embedded key fingerprint> <name> [gpg options...]
  local key=$1 embedded=$2 name=$3
  shift 3
  local digest
  digest=$(sha256sum "$out/appimage/unsigned.AppImage" | cut -d' ' -f1)
  printf '%s' "$digest" | sign_detached "$key" yes "$@" >"$work/sig"
  gpg --armor --export "$embedded" >"$work/key"
  pad_to "$work/sig" 1024
  pad_to "$work/key" 8192
  objcopy --update-section .sha256_sig="$work/sig" --update-section .sig_key="$work/key" \
    "$out/appimage/unsigned.AppImage" "$out/appimage/$name.AppImage"
}
appimage_signed_by "$publisher" "$publisher" good
appimage_signed_by "$other" "$publisher" other-signer
appimage_signed_by "$other" "$other" other-signer-embedded
appimage_signed_by "$expired" "$expired" expired-signer "${while_valid[@]}"
appimage_signed_by "$revoked" "$revoked" revoked-signer
appimage_signed_by "$superseded" "$superseded" superseded-signer "${before_revocation[@]}"

# objcopy must have left every byte outside the two sections as it was, or the digest is off.
cmp_outside() {
  local a=$1 b=$2
  { cmp -l "$a" "$b" || true; } | awk -v s="$sig_offset" -v k="$key_offset" \
    '{ o = $1 - 1; if (!((o >= s && o < s + 1024) || (o >= k && o < k + 8192))) bad = 1 } END { exit bad }'
}
cmp_outside "$out/appimage/unsigned.AppImage" "$out/appimage/good.AppImage" ||
  { echo "objcopy moved bytes outside the signature sections" >&2; exit 1; }

poke() {  # <file> <offset> <byte value>
  printf "\\$(printf %03o "$3")" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
cp "$out/appimage/good.AppImage" "$out/appimage/tampered.AppImage"
poke "$out/appimage/tampered.AppImage" 200 $(($(od -An -tu1 -j 200 -N1 "$out/appimage/good.AppImage") ^ 1))
cp "$out/appimage/good.AppImage" "$out/appimage/junk-in-signature-padding.AppImage"
poke "$out/appimage/junk-in-signature-padding.AppImage" $((sig_offset + 1020)) 65
cp "$out/appimage/good.AppImage" "$out/appimage/junk-in-key-padding.AppImage"
poke "$out/appimage/junk-in-key-padding.AppImage" $((key_offset + 8190)) 65
chmod 0644 "$out"/appimage/*.AppImage

# --- Keys, revocations last so the revoked signers could still sign above -------------------
# A revocation without a reason (hard), and one saying the key was superseded (soft).
sed 's/^:-----BEGIN/-----BEGIN/' "$GNUPGHOME/openpgp-revocs.d/$revoked.rev" | quiet gpg_batch --import
printf 'y\n2\nsuperseded\n\ny\n' |
  quiet gpg --no-tty --yes --pinentry-mode loopback --passphrase '' --command-fd 0 --armor \
    --output "$work/superseded.rev" --gen-revoke "$superseded"
quiet gpg_batch --import "$work/superseded.rev"
for name in publisher other expired revoked superseded; do
  fpr=${!name}
  gpg --armor --export "$fpr" >"$out/keys/$name.asc"
  echo "$fpr" >"$out/keys/$name.fpr"
done
for name in publisher other; do
  gpg_batch --armor --export-secret-keys "${!name}" >"$out/keys/$name-secret.asc"
done
gpg --with-colons --list-keys "$publisher" 2>/dev/null | awk -F: '/^fpr/ { n++; if (n == 2) print $10 }' >"$out/keys/publisher-subkey.fpr"
touch "$out/done"

echo "$out/keys/publisher.asc"
echo "$publisher"
