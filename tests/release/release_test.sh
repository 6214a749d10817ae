#!/usr/bin/env bash
# tests/release/release_test.sh [--verify]
# scripts/release end to end, with a throwaway publisher's key and a throwaway certificate
# authority made here with openssl:
#   - the refusals (dirty tree, missing publisher's key, certificate without its key, certificate
#     not for code signing, certificate of another key), each before anything is built;
#   - one signed release: its folder, its checksums, signatures that verify against the test
#     authority only and no longer once a byte changes, the signed programs running under Wine;
#   - a build whose programs do not carry the source's version, refused.
# With --verify instead: scripts/release --verify on the current tree (two full builds compared).
# With VORTALINE_RELEASE_VERIFY=1 (CI), the signed release is itself built with --verify: its build
# and a second one from scratch, compared, in place of a separate --verify run.
# Prints "ok <case>" or "FAILED <case>: ..." per case; the exit status is the number of failures.
set -u
cd "$(dirname "$0")/../.."
root=$PWD
mkdir -p build
work=$(mktemp -d "$root/build/release-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
ok() { echo "ok $1"; }
failed() { echo "FAILED $1: $2"; failures=$((failures + 1)); }

# A publisher's key block and identifier of a new 3,072-bit key, computed as the build computes
# them for its development key.
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:3072 -out "$work/publisher.pem" 2>/dev/null
modulus=$(openssl rsa -in "$work/publisher.pem" -noout -modulus | sed 's/^Modulus=//' | tr A-F a-f)
export VORTALINE_SIGNING_PUBLIC_KEY="52534131000c000003000000800100000000000000000000010001$modulus"
export VORTALINE_SIGNING_KEY_ID="vortaline-$(openssl pkey -in "$work/publisher.pem" -pubout -outform DER |
  openssl dgst -sha256 -r | cut -c1-16)"

if [ "${1:-}" = --verify ]; then
  if output=$(scripts/release --verify --allow-dirty --out "$work/out" 2>&1); then
    grep -E '^[0-9a-f]{64}  windows' <<<"$output"
    ok "two builds of the current tree are byte-identical"
  else
    failed "--verify" "$(tail -n 20 <<<"$output")"
  fi
  exit $failures
fi

# The test authority, a code-signing certificate it issued, one for a web server, another key.
(
  cd "$work"
  openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj "/CN=Vortaline Test CA" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
  for name in code tls; do
    usage=codeSigning
    [ $name = tls ] && usage=serverAuth
    openssl req -newkey rsa:2048 -nodes -keyout $name.key -out $name.csr -subj "/CN=Vortaline Test $name"
    printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=%s\n' $usage >$name.ext
    openssl x509 -req -in $name.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile $name.ext -out $name.pem
  done
  openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out other.key
) >/dev/null 2>&1 || { echo "FAILED: could not make the test certificates"; exit 1; }
sign=(--cert "$work/code.pem" --key "$work/code.key" --url https://vortaline.test/ --ca "$work/ca.pem")

# refused <case> <expected text> <command...>: the command fails, says the text and writes no folder.
refused() {
  local name=$1 text=$2 output
  shift 2
  rm -rf "$work/refused"
  if output=$("$@" 2>&1); then
    failed "$name" "accepted"
  elif ! grep -qF -- "$text" <<<"$output"; then
    failed "$name" "said: $output"
  elif [ -e "$work/refused" ]; then
    failed "$name" "wrote its folder"
  else
    ok "$name"
  fi
}

# The committed tree in a clone of its own, with one file that is not committed.
git clone -q "$root" "$work/clone" && touch "$work/clone/new-file.txt"
refused "a dirty tree" "uncommitted changes" "$work/clone/scripts/release" --out "$work/refused"
refused "a missing publisher's key" "publisher's key is missing" \
  env -u VORTALINE_SIGNING_PUBLIC_KEY scripts/release --allow-dirty --out "$work/refused"
refused "a key id of another key" "but the public key block is the key" \
  env VORTALINE_SIGNING_KEY_ID=vortaline-0123456789abcdef scripts/release --allow-dirty --out "$work/refused"
refused "a certificate without its key" "--cert needs --key" \
  scripts/release --allow-dirty --out "$work/refused" --cert "$work/code.pem" --url https://vortaline.test/
refused "a certificate that is not for code signing" "not a code-signing certificate" \
  scripts/release --allow-dirty --out "$work/refused" --cert "$work/tls.pem" --key "$work/tls.key" --url https://vortaline.test/
refused "a certificate of another key" "does not match the key" \
  scripts/release --allow-dirty --out "$work/refused" --cert "$work/code.pem" --key "$work/other.key" --url https://vortaline.test/

# One signed release, its build kept for the version case below.
out=$work/out
verify=()
[ "${VORTALINE_RELEASE_VERIFY:-}" = 1 ] && verify=(--verify)
if ! output=$(scripts/release --allow-dirty "${verify[@]}" --out "$out" --build-dir "$work/build" "${sign[@]}" 2>&1); then
  failed "a signed release" "$(tail -n 30 <<<"$output")"
  exit $failures
fi
if [ ${#verify[@]} -gt 0 ]; then
  if grep -q 'the two builds are byte-identical' <<<"$output"; then
    ok "two builds of the current tree are byte-identical"
  else
    failed "--verify" "the release did not compare two builds: $(tail -n 20 <<<"$output")"
  fi
fi
version=$(sed -n 's/^product Vortaline //p' "$out/BUILDINFO")
files=$(cd "$out" && ls | tr '\n' ' ')
if [ "$files" != "BUILDINFO SHA256SUMS Vortaline.exe vortaline-midia.exe vortaline-publicar " ]; then
  failed "the release folder" "holds $files"
elif ! (cd "$out" && sha256sum --quiet -c SHA256SUMS); then
  failed "the release folder" "SHA256SUMS does not match"
elif ! grep -qx "commit $(git rev-parse HEAD)" "$out/BUILDINFO" ||
  ! grep -qx "signing_key_id $VORTALINE_SIGNING_KEY_ID" "$out/BUILDINFO"; then
  failed "the release folder" "BUILDINFO without the commit or the key: $(cat "$out/BUILDINFO")"
elif ! "$out/vortaline-publicar" --help >/dev/null 2>&1; then
  failed "the release folder" "vortaline-publicar does not run"
else
  ok "the release folder"
fi

for p in Vortaline.exe vortaline-midia.exe; do
  if ! osslsigncode verify -in "$out/$p" -CAfile "$work/ca.pem" >"$work/verify.log" 2>&1; then
    failed "$p signed" "$(tail -n 10 "$work/verify.log")"
  elif ! grep -q 'Vortaline' "$work/verify.log" || ! grep -q 'vortaline.test' "$work/verify.log"; then
    failed "$p signed" "no product name or URL in the signature: $(cat "$work/verify.log")"
  elif osslsigncode verify -in "$out/$p" -CAfile /etc/ssl/certs/ca-certificates.crt >/dev/null 2>&1; then
    failed "$p signed" "verifies against the system's roots, which never issued the test certificate"
  else
    ok "$p signed by the test authority"
  fi
  # One byte of the code changed after signing.
  cp "$out/$p" "$work/changed.exe"
  printf '\x90' | dd of="$work/changed.exe" bs=1 seek=5000 conv=notrunc status=none
  if osslsigncode verify -in "$work/changed.exe" -CAfile "$work/ca.pem" >/dev/null 2>&1; then
    failed "$p changed after signing" "still verifies"
  else
    ok "$p changed after signing no longer verifies"
  fi
done

# The signed programs run: the converter's version line, and the launcher's entry sequence up to the
# mode dispatch (the applier refuses a port of 0 with 209 before anything else).
wine_checks() {
  local midia status
  midia=$(scripts/wine-run "$out/vortaline-midia.exe" --versao 2>/dev/null | tr -d '\r')
  [ "$midia" = "vortaline-midia $version" ] || { echo "vortaline-midia --versao said '$midia'"; return 1; }
  scripts/wine-run "$out/Vortaline.exe" --vortaline-aplicar x.txt 0 "$(printf '%032d' 0)" >/dev/null 2>&1
  status=$?
  [ $status = 209 ] || { echo "Vortaline.exe --vortaline-aplicar with port 0 ended with $status, not 209"; return 1; }
}
export -f wine_checks
export out version
if output=$(scripts/with-wine bash -c wine_checks 2>&1); then
  ok "the signed programs run under Wine"
else
  failed "the signed programs run under Wine" "$output"
fi

# A build whose converter names another version than the source's: the same build folder, with the
# last digit of the version in the built program's manifest changed after the link.
other=${version%?}$(((${version: -1} + 1) % 10))
OLD="name=\"Vortaline.Midia\" version=\"$version\"" NEW="name=\"Vortaline.Midia\" version=\"$other\"" \
  perl -0777 -pi -e 's/\Q$ENV{OLD}\E/$ENV{NEW}/' "$work/build/windows/bin/vortaline-midia.exe"
refused "programs of another version than the source's" "does not match the source's version" \
  scripts/release --allow-dirty --out "$work/refused" --build-dir "$work/build"

exit $failures
