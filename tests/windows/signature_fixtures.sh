#!/usr/bin/env bash
# signature_fixtures.sh <source folder> <private key> <output folder>
# Makes the manifests and signatures that tests/windows/signature_test.cpp verifies through CNG.
set -euo pipefail
source_dir=$1
key=$2
out=$3

bash "$source_dir/cmake/native_tool.sh" "$source_dir" vortaline-publicar
tool="$source_dir/build/native/bin/vortaline-publicar"

rm -rf "$out"
mkdir -p "$out/preparo/app/lib" "$out/preparo/drivers"
printf 'jar bytes' >"$out/preparo/app/Vortaline.jar"
head -c 70000 /dev/zero | tr '\0' 'b' >"$out/preparo/app/lib/b.jar"
: >"$out/preparo/drivers/leitor.sys"
"$tool" --pasta "$out/preparo" --versao 10.2.0 --buildid 1234 --base-compat base-a,base-b \
  --emitido-em "$(date -u -d '-1 day' +%Y-%m-%dT%H:%M:%SZ)" --validade "$(date -u -d '+30 days' +%Y-%m-%dT%H:%M:%SZ)" \
  --chave "$key" --allow-unprotected-key >/dev/null

manifest="$out/preparo/manifesto.txt"
openssl dgst -sha1 -sign "$key" -out "$out/sha1.sig" "$manifest"
openssl dgst -sha512 -sign "$key" -out "$out/sha512.sig" "$manifest"
openssl dgst -sha256 -sign "$key" -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:32 \
  -out "$out/pss.sig" "$manifest"

# Validly signed, but the key_id differs from the identifier only in letter case.
sed -E 's/^key_id vortaline-(.*)$/key_id VORTALINE-\1/' "$manifest" >"$out/key-id-case.txt"
openssl dgst -sha256 -sign "$key" -out "$out/key-id-case.sig" "$out/key-id-case.txt"

# A 2,048-bit key as a public key block, with a valid signature under it.
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -pkeyopt rsa_keygen_pubexp:65537 \
  -out "$out/chave-2048.pem" 2>/dev/null
modulus=$(openssl rsa -in "$out/chave-2048.pem" -noout -modulus | sed 's/^Modulus=//' | tr 'A-F' 'a-f')
# "RSA1", 2048 bits, 3-byte exponent, 256-byte modulus, no primes; exponent; modulus.
head="52534131""00080000""03000000""00010000""00000000""00000000"
printf '%s' "${head}010001${modulus}" | xxd -r -p >"$out/blob-2048.bin"
openssl dgst -sha256 -sign "$out/chave-2048.pem" -out "$out/sig-2048.sig" "$manifest"
rm -f "$out/chave-2048.pem"
