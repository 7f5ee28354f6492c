#!/usr/bin/env bash
# Real installers made for one fuzz run, as seeds beside the kept ones: the update tests'
# signed and broken packages and AppImages, and a small program signed with a throwaway
# certificate. Writes <dir>/<target>/ for each target it has seeds for, and <dir>/publisher.env
# naming the fixtures' publisher (key file and fingerprint) for the package fuzzers.
#
#   fuzz/make-seeds.sh <dir>
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
mkdir -p "$dir/deb_fuzzer" "$dir/appimage_fuzzer" "$dir/pe_fuzzer"

{ read -r keys; read -r fingerprint; } < <("$root/tests/update/make-fixtures.sh" "$dir/fixtures" 2> "$dir/fixtures.log")
cp "$dir"/fixtures/deb/*.deb "$dir/deb_fuzzer/"
cp "$dir"/fixtures/appimage/*.AppImage "$dir/appimage_fuzzer/"
printf 'VELKO_FUZZ_PUBLISHER_KEYS=%s\nVELKO_FUZZ_PUBLISHER_FINGERPRINT=%s\n' "$keys" "$fingerprint" > "$dir/publisher.env"

# A signed program, if the Windows tool chain is here (make test installs it).
if command -v x86_64-w64-mingw32-gcc >/dev/null && command -v osslsigncode >/dev/null; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  printf 'int main(void) { return 0; }\n' > "$work/tiny.c"
  x86_64-w64-mingw32-gcc -Os -s -o "$work/tiny.exe" "$work/tiny.c"
  sh "$root/tests/windows/make-test-pki.sh" "$work/pki" > /dev/null 2>&1
  osslsigncode sign -h sha256 -certs "$work/pki/publisher.crt" -key "$work/pki/publisher.key" \
    -in "$work/tiny.exe" -out "$dir/pe_fuzzer/signed.exe" > /dev/null
  cp "$work/tiny.exe" "$dir/pe_fuzzer/unsigned.exe"
fi
