#!/usr/bin/env bash
# Test certificates for the recall peer, made with the openssl command line into DIR:
#   ca.pem (+ .key)            the test CA, the one a test trusts through CAFile
#   other-ca.pem (+ .key)      a CA nobody trusts
#   good.pem / good.key        127.0.0.1 and localhost, signed by the test CA
#   untrusted.pem / .key       the same names, signed by the other CA
#   wronghost.pem / .key       recall.invalid, signed by the test CA
#   expired.pem / .key         127.0.0.1 and localhost, a validity that ended before it began
# Keys are EC P-256, or RSA 2048 with "rsa" as second argument.
# Usage: make_certificates.sh DIR [ec|rsa]
set -euo pipefail
dir="${1:?usage: make_certificates.sh DIR [ec|rsa]}"
case "${2:-ec}" in
  ec) key=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes) ;;
  rsa) key=(-newkey rsa:2048 -nodes) ;;
  *) echo "make_certificates.sh: the key type is ec or rsa, not $2" >&2; exit 2 ;;
esac
mkdir -p "$dir"
cd "$dir"

make_ca() { # make_ca NAME COMMON-NAME
  openssl req -x509 "${key[@]}" -keyout "$1.key" -out "$1.pem" -days 3650 -subj "/CN=$2" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    2>/dev/null
}
make_server() { # make_server NAME CA SUBJECT-ALT-NAMES DAYS
  openssl req "${key[@]}" -keyout "$1.key" -out "$1.csr" -subj "/CN=$1" 2>/dev/null
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$3" >"$1.ext"
  openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial -out "$1.pem" \
    -days "$4" -extfile "$1.ext" 2>/dev/null
}

make_ca ca "SvcWSTavro Test CA"
make_ca other-ca "Untrusted Test CA"
local_names="IP:127.0.0.1,DNS:localhost"
make_server good ca "$local_names" 825
make_server untrusted other-ca "$local_names" 825
make_server wronghost ca "DNS:recall.invalid" 825
make_server expired ca "$local_names" -1
