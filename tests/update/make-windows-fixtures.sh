#!/usr/bin/env bash
# Makes the Windows update fixtures in <out>: a small NSIS installer, a test certificate
# authority with the publisher's code-signing certificate and others, signed, unsigned and
# tampered copies, the publisher's thumbprint, and what osslsigncode itself says of each copy
# (the oracle the Authenticode tests agree with).
#
#   tests/update/make-windows-fixtures.sh <out>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/../support/test-ca.sh"
out="$1"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
[ -s "$out/oracle.txt" ] && [ "$out/oracle.txt" -nt "$0" ] && [ "$out/oracle.txt" -nt "$here/../support/test-ca.sh" ] &&
  exit 0
rm -rf "$out/pki" "$out/installers"
mkdir -p "$out/pki" "$out/installers"
pki="$out/pki"
inst="$out/installers"

makensis -V2 -DOUT="$inst/unsigned.exe" "$here/windows/test-installer.nsi" > "$out/makensis.log"

test_ca_config "$pki"
authority() { test_ca_authority "$pki" "$@"; } # name subject
leaf() { test_ca_leaf "$pki" "$@"; }           # name subject authority
authority root "/CN=Velko Test Root/O=Velko Test"
leaf publisher "/CN=Velko Test Publisher/O=Velko Test" root
leaf other "/CN=Another Publisher Under The Same Root/O=Other" root
authority rogue-root "/CN=Rogue Root/O=Rogue"
leaf rogue "/CN=Velko Test Publisher/O=Velko Test" rogue-root  # the publisher's name, another key

sign() { # certificate authority in out
  osslsigncode sign -certs "$pki/$1.crt" -ac "$pki/$2.crt" -key "$pki/$1.key" -h sha256 -n "Velko-voting" \
    -in "$3" -out "$4" > /dev/null
}
sign publisher root "$inst/unsigned.exe" "$inst/good.exe"
sign other root "$inst/unsigned.exe" "$inst/other-publisher.exe"
sign rogue rogue-root "$inst/unsigned.exe" "$inst/rogue.exe"
# Signed with SHA-1 digests: refused, only SHA-256 is accepted.
osslsigncode sign -certs "$pki/publisher.crt" -ac "$pki/root.crt" -key "$pki/publisher.key" -h sha1 \
  -in "$inst/unsigned.exe" -out "$inst/sha1.exe" > /dev/null

for name in publisher other rogue; do
  openssl x509 -in "$pki/$name.crt" -outform DER | sha256sum | cut -d' ' -f1 | tr a-f A-F > "$pki/$name.sha256"
done

# Tampered copies of good.exe, each changing bytes a different part of the check covers.
/usr/bin/python3 - "$inst" <<'P'
import hashlib, sys
import pefile

folder = sys.argv[1]
good = bytearray(open(f"{folder}/good.exe", "rb").read())
pe = pefile.PE(data=bytes(good))
security = pe.OPTIONAL_HEADER.DATA_DIRECTORY[4]
table = security.VirtualAddress
code_at = pe.sections[0].PointerToRawData + 0x200
# NSIS keeps its payload after the last section and before the signature.
last = pe.sections[-1]
payload_at = (last.PointerToRawData + last.SizeOfRawData + table) // 2

def write(name, data):
    open(f"{folder}/{name}", "wb").write(data)

def image_hash(data):
    p = pefile.PE(data=bytes(data))
    checksum = p.OPTIONAL_HEADER.get_file_offset() + 64
    entry = p.OPTIONAL_HEADER.DATA_DIRECTORY[4].get_file_offset()
    end = p.OPTIONAL_HEADER.DATA_DIRECTORY[4].VirtualAddress
    return hashlib.sha256(bytes(data[:checksum]) + bytes(data[checksum + 4:entry]) + bytes(data[entry + 8:end])).digest()

t = bytearray(good); t[code_at] ^= 1; write("tampered-code.exe", t)
t = bytearray(good); t[payload_at] ^= 1; write("tampered-payload.exe", t)
write("appended.exe", bytes(good) + b"BYTES AFTER THE SIGNATURE")
# One bit of the signature value itself.
length = int.from_bytes(good[table:table + 4], "little")
t = bytearray(good); t[table + length - 40] ^= 1; write("bad-signature-value.exe", t)
# The code changed and the image digest inside the signed content replaced to match it: the
# image agrees with the content, the content no longer with the signature.
tampered = bytearray(open(f"{folder}/tampered-code.exe", "rb").read())
at = tampered.find(image_hash(good), table)
assert at > 0, "signed image digest not found"
tampered[at:at + 32] = image_hash(tampered)
write("swapped-digest.exe", tampered)
# Not a program at all, with a program's name.
write("not-a-program.exe", b"\xd0\xcf\x11\xe0" + bytes(4092))
P

# What osslsigncode says, with the test root as the only trusted root and the publisher pinned.
: > "$out/oracle.partial"
leaf_hash="$(tr A-F a-f < "$pki/publisher.sha256")"
for file in "$inst"/*.exe; do
  name="$(basename "$file")"
  if osslsigncode verify -CAfile "$pki/root.crt" -require-leaf-hash "sha256:$leaf_hash" -in "$file" > /dev/null 2>&1; then
    echo "$name accept" >> "$out/oracle.partial"
  else
    echo "$name refuse" >> "$out/oracle.partial"
  fi
done
mv "$out/oracle.partial" "$out/oracle.txt"
