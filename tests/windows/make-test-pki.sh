#!/bin/sh
# Test signing certificates: a root, the publisher under it and another signer under the same
# root. Usage: make-test-pki.sh <folder>
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/test-ca.sh"
dir=$1
mkdir -p "$dir"
test_ca_config "$dir"
test_ca_authority "$dir" root-ca "/CN=Velko Test Root/O=Velko Test"
test_ca_leaf "$dir" publisher "/CN=Velko Test Publisher/O=Velko Test" root-ca
test_ca_leaf "$dir" other "/CN=Someone Else/O=Other" root-ca
