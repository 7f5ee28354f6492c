# A throwaway certificate authority for code signing, sourced by the scripts that make test
# certificates, so that every test certificate has the same extensions.
#
#   test_ca_config <folder>                      writes the openssl extensions, <folder>/ext.cnf
#   test_ca_authority <folder> <name> <subject>  a self-signed root, <name>.crt and <name>.key
#   test_ca_leaf <folder> <name> <subject> <authority>
#                                                a code-signing certificate issued by <authority>

test_ca_config() {
  cat > "$1/ext.cnf" <<'X'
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
}

test_ca_authority() {
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1/$2.key" -out "$1/$2.crt" -days 3650 -sha256 \
    -subj "$3" -config "$1/ext.cnf" -extensions ca 2> /dev/null
}

test_ca_leaf() {
  openssl req -newkey rsa:2048 -nodes -keyout "$1/$2.key" -out "$1/$2.csr" -subj "$3" \
    -config "$1/ext.cnf" 2> /dev/null
  openssl x509 -req -in "$1/$2.csr" -CA "$1/$4.crt" -CAkey "$1/$4.key" -CAcreateserial -days 825 \
    -sha256 -extfile "$1/ext.cnf" -extensions leaf -out "$1/$2.crt" 2> /dev/null
}
