#!/usr/bin/env bash
# Builds the next release's package the way a release is made (a build of the whole project
# for version 1.0.1, packaged, signed at package time) and writes into <outdir>:
#   velko-voting_1.0.1_amd64.deb   signed with the test publisher's key (through the packaging)
#   other-signer.deb               the same package signed by another key instead
#   one-byte-changed.deb           the signed package with one byte of its data member changed
# Usage: next_release.sh <source dir> <outdir> <update fixtures dir (keys/)>
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: $0 <source dir> <outdir> <fixtures dir>" >&2; exit 2; }
source_dir=$1 out=$2 fixtures=$3
version=1.0.1
package=velko-voting_${version}_amd64.deb

# The build tree is kept between runs, so a change to the program rebuilds only what it touches.
mkdir -p "$out"
out=$(cd "$out" && pwd)
build="$out/build"
rm -rf "$out/signed" "$out/unsigned" "$out"/*.deb
# A short private home: the key daemon's socket path must stay under the system's length limit.
GNUPGHOME=$(mktemp -d)
export GNUPGHOME
trap 'gpgconf --kill gpg-agent 2>/dev/null || true; rm -rf "$GNUPGHOME"' EXIT
gpg --batch --quiet --import "$fixtures/keys/publisher-secret.asc" "$fixtures/keys/other-secret.asc" 2>/dev/null
publisher=$(cat "$fixtures/keys/publisher.fpr")
other=$(cat "$fixtures/keys/other.fpr")

# The next release comes after the newest one the changelog lists.
newest=$(grep -v '^#' "$source_dir/packaging/changelog.list" | head -n 1 | cut -d'|' -f2)
release_date=$(date -u -d "$newest + 1 day" +%F)

log="$out/build.log"
{
  # The release trusts its own publisher, as a real one does: the packaging signs only with a
  # key the build accepts.
  cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELKO_VERSION=$version \
    "-DVELKO_RELEASE_DATE=$release_date" -DVELKO_BUILD_TESTS=OFF -DVELKO_BUILD_BENCH=OFF \
    "-DVELKO_PUBLISHER_KEYS=$fixtures/keys/publisher.asc" "-DVELKO_PUBLISHER_FINGERPRINTS=$publisher"
  # Run from a build's recipe, this is a build of its own: it takes no part in the outer jobs.
  env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL cmake --build "$build" -j "$(nproc)"
  # The unsigned package first, for the copy another key signs.
  (cd "$build" && cpack -B "$out/unsigned")
  (cd "$build" && VELKO_SIGN_KEY=$publisher cpack -B "$out/signed")
} >"$log" 2>&1 || { tail -n 40 "$log" >&2; echo "building the $version package failed" >&2; exit 1; }

cp "$out/signed/$package" "$out/$package"
cp "$out/unsigned/$package" "$out/other-signer.deb"
debsigs --sign=origin -k "$other" "$out/other-signer.deb"

# One byte in the middle of the data member, which the signature covers.
cp "$out/$package" "$out/one-byte-changed.deb"
offset=$(python3 - "$out/$package" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
at = 8
while at < len(data):
    name = data[at:at + 16].decode().strip().rstrip("/")
    size = int(data[at + 48:at + 58])
    if name.startswith("data.tar"):
        print(at + 60 + size // 2)
        break
    at += 60 + size + (size & 1)
PY
)
[ -n "$offset" ] || { echo "no data member in $package" >&2; exit 1; }
byte=$(od -An -tu1 -j "$offset" -N1 "$out/$package" | tr -d ' ')
printf "\\$(printf %03o $((byte ^ 0x20)))" | dd of="$out/one-byte-changed.deb" bs=1 seek="$offset" conv=notrunc status=none
cmp -s "$out/$package" "$out/one-byte-changed.deb" && { echo "the byte did not change" >&2; exit 1; }

rm -rf "$out/signed" "$out/unsigned"
dpkg-deb -f "$out/$package" Package Version
echo "next release packages in $out"
