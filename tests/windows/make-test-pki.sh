#!/bin/sh
# Test signing certificates: a root, the publisher under it and another signer under the same
# root. Usage: make-test-pki.sh <folder>
set -eu
dir=$1
mkdir -p "$dir"
cd "$dir"
cat > ext.cnf <<'X'
[req]
distinguished_name = dn
[dn]
[ca]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[leaf]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
X
openssl req -x509 -newkey rsa:2048 -nodes -keyout root-ca.key -out root-ca.crt -days 3650 -sha256 \
  -subj "/CN=Velko Test Root/O=Velko Test" -config ext.cnf -extensions ca 2>/dev/null
leaf() {
  openssl req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "$2" -config ext.cnf 2>/dev/null
  openssl x509 -req -in "$1.csr" -CA root-ca.crt -CAkey root-ca.key -CAcreateserial -days 825 -sha256 \
    -extfile ext.cnf -extensions leaf -out "$1.crt" 2>/dev/null
}
leaf publisher "/CN=Velko Test Publisher/O=Velko Test"
leaf other "/CN=Someone Else/O=Other"
