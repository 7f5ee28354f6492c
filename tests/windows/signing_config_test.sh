#!/usr/bin/env bash
# A Windows build given a signing certificate that VELKO_PUBLISHER_CERT_SHA256 does not list is
# refused at configure, with both thumbprints named, before anything is built; one it lists
# configures. Certificates are made here; the build tree is a fresh one with the settings of the
# Windows build running the test.
# Usage: signing_config_test.sh <source dir> <toolchain file> <Windows libraries prefix>
#                               <asset generator> <restored WebView2 packages folder>
set -euo pipefail
source_dir=$1 toolchain=$2 prefix=$3 asset_gen=$4 webview2_packages=$5
fail() { echo "FAIL: $*" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

sh "$source_dir/tests/windows/make-test-pki.sh" "$tmp/pki"
thumbprint() { openssl x509 -in "$1" -outform DER | sha256sum | cut -d' ' -f1 | tr a-f A-F; }
publisher=$(thumbprint "$tmp/pki/publisher.crt")
other=$(thumbprint "$tmp/pki/other.crt")
# Lower case and spaced out, as a certificate viewer may show it.
publisher_shown=$(sed 's/......../& /g' <<<"${publisher,,}")

# accepted thumbprints | configure succeeds | what it must say
cases=(
  "$other|no|has the SHA-256 thumbprint $publisher, which is not in VELKO_PUBLISHER_CERT_SHA256 ($other)"
  "$other;$publisher_shown|yes|"
  "|yes|Installers are accepted from the signing certificate $publisher"
)
n=0
for row in "${cases[@]}"; do
  IFS='|' read -r accepted succeeds message <<<"$row"
  n=$((n + 1))
  build="$tmp/build-$n"
  # The SDK restored for the running build serves: no second restore.
  mkdir -p "$build/_deps/webview2"
  ln -s "$webview2_packages" "$build/_deps/webview2/packages"
  status=0
  cmake -S "$source_dir" -B "$build" --toolchain "$toolchain" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELKO_BUILD_TESTS=OFF -DVELKO_BUILD_BENCH=OFF "-DVELKO_WIN_PREFIX=$prefix" "-DVELKO_ASSET_GEN=$asset_gen" \
    "-DVELKO_SIGN_CERT=$tmp/pki/publisher.crt" "-DVELKO_SIGN_KEY=$tmp/pki/publisher.key" \
    "-DVELKO_PUBLISHER_CERT_SHA256=$accepted" >"$tmp/configure.log" 2>&1 || status=$?
  if [ "$succeeds" = yes ]; then
    [ "$status" -eq 0 ] || { cat "$tmp/configure.log" >&2; fail "thumbprints '$accepted': refused"; }
  else
    [ "$status" -ne 0 ] || fail "thumbprints '$accepted': accepted"
    [ ! -e "$build/Makefile" ] || fail "thumbprints '$accepted': a build system was generated"
  fi
  tr -s ' \n' ' ' <"$tmp/configure.log" | grep -qF -- "$message" ||
    { cat "$tmp/configure.log" >&2; fail "thumbprints '$accepted': no '$message'"; }
  [ -z "$(find "$build" -name '*installer*.exe')" ] || fail "an installer was made"
  [ "$succeeds" = no ] || grep -q "^-- Generating done" "$tmp/configure.log" || fail "thumbprints '$accepted': not configured"
done
echo "signing configuration test passed"
