#!/usr/bin/env bash
# Build settings given to make reach the configure of the build they are for, as one argument
# each whatever they hold; the Linux package's signing key stays out of its build tree (it is
# read from the environment at package time) but is the Windows build's key file setting.
# Shown with make -n: what make would run.
# Usage: make_settings_test.sh <source dir>
set -euo pipefail
source_dir=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
dry() { make --no-print-directory -n -C "$source_dir" "$@" 2>&1; }

maintainer="O'Brien & Co <release@example.org>"
out=$(dry package VELKO_VERSION=1.0.1 VELKO_PANEL_HOST=panel.example.org "VELKO_PACKAGE_MAINTAINER=$maintainer" \
      VELKO_SIGN_KEY=0123456789ABCDEF0123456789ABCDEF01234567 JOBS=2)
configure=$(grep -E '^cmake --preset release' <<<"$out") || fail "no configure of the release build in: $out"
# Run the configure line as a shell would, to see its arguments one by one.
mapfile -t args < <(eval "printf '%s\n' ${configure#cmake }")
for expected in --preset release -DVELKO_VERSION=1.0.1 -DVELKO_PANEL_HOST=panel.example.org \
                "-DVELKO_PACKAGE_MAINTAINER=$maintainer"; do
  printf '%s\n' "${args[@]}" | grep -qxF -- "$expected" || fail "'$expected' not among the arguments: ${args[*]}"
done
! grep -q VELKO_SIGN_KEY <<<"$configure" || fail "the signing key reached the Linux build tree: $configure"
grep -q '^cmake --build build/release --target package' <<<"$out" || fail "no packaging in: $out"

out=$(dry windows VELKO_SIGN_CERT=/keys/publisher.crt VELKO_SIGN_KEY=/keys/publisher.key VELKO_VERSION=2.0.0)
grep -qxF "cmake --preset windows '-DVELKO_SIGN_CERT=/keys/publisher.crt' '-DVELKO_SIGN_KEY=/keys/publisher.key' '-DVELKO_VERSION=2.0.0'" <<<"$out" ||
  fail "the Windows configure does not get its settings: $out"
# The native build beside it, only for its asset generator, gets none of them.
grep -qx 'cmake --preset dev' <<<"$out" || fail "the native build got the Windows settings: $out"

# A setting from the environment is not one given to make: the build's cache keeps its own.
out=$(VELKO_VERSION=9.9.9 dry configure)
! grep -q VELKO_VERSION <<<"$out" || fail "a setting of the environment reached cmake: $out"
echo "make settings test passed"
