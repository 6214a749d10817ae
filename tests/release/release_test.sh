#!/usr/bin/env bash
# tests/release/release_test.sh [--verify]
# scripts/release end to end, with a throwaway publisher's key, a throwaway certificate authority
# (a code-signing certificate, a time-stamping service's, a web server's that says "Code Signing" in
# its subject), a SoftHSM token holding a code-signing key, and a time-stamping service of its own:
#   - the options (--help, --version) and the refusals, each before anything is built;
#   - releases from a committed copy of the current tree: signed through the token (PIN on standard
#     input, the first time-stamping service not answering), through a signing command, and with an
#     encrypted key file (its passphrase from the environment); their folders and checksums,
#     BUILDINFO, signatures that verify against the test authority only and no longer once a byte
#     changes, the signed programs running under Wine;
#   - --check-shipped on a shipped program, the tool and a program with one byte changed;
#   - a build whose programs do not carry the source's version, refused.
# With --verify instead: the release built with --verify (two builds compared), and a second release
# from another copy of the tree in other folders, whose SHA256SUMS must be the same.
# With VORTALINE_RELEASE_VERIFY=1 (CI), the signed release is itself built with --verify and the
# second release's SHA256SUMS are compared with an unsigned release's of the first build.
# Prints "ok <case>" or "FAILED <case>: ..." per case; the exit status is the number of failures.
set -u
cd "$(dirname "$0")/../.."
root=$PWD
mkdir -p build
work=$(mktemp -d "$root/build/release-test.XXXXXX")
tsa_pid=""
trap '[ -z "$tsa_pid" ] || kill "$tsa_pid" 2>/dev/null; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
failures=0
ok() { echo "ok $1"; }
failed() { echo "FAILED $1: $2"; failures=$((failures + 1)); }
export no_proxy=127.0.0.1 NO_PROXY=127.0.0.1

# A publisher's key block and identifier of a new 3,072-bit key, computed as the build computes
# them for its development key.
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:3072 -out "$work/publisher.pem" 2>/dev/null
modulus=$(openssl rsa -in "$work/publisher.pem" -noout -modulus | sed 's/^Modulus=//' | tr A-F a-f)
export VORTALINE_SIGNING_PUBLIC_KEY="52534131000c000003000000800100000000000000000000010001$modulus"
export VORTALINE_SIGNING_KEY_ID="vortaline-$(openssl pkey -in "$work/publisher.pem" -pubout -outform DER |
  openssl dgst -sha256 -r | cut -c1-16)"

# copy_tree <folder>: the current tree, committed uncommitted changes and all, in a repository of its
# own; the same tree gives the same commit in any folder.
copy_tree() {
  mkdir -p "$1"
  git ls-files -co --exclude-standard | while IFS= read -r f; do [ -e "$f" ] && echo "$f"; done |
    tar -c -T - | tar -x -C "$1"
  (
    cd "$1" && git init -q && git add -A &&
      GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@vortaline.test GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@vortaline.test \
        GIT_AUTHOR_DATE=@1700000000 GIT_COMMITTER_DATE=@1700000000 git commit -q -m "the tree under test"
  )
}
src=$work/src
copy_tree "$src" || { echo "FAILED: could not copy the tree"; exit 1; }
release=$src/scripts/release

if [ "${1:-}" = --verify ]; then
  if output=$("$release" --verify --out "$work/out" 2>&1); then
    grep -E '^[0-9a-f]{64}  (windows|tool)' <<<"$output"
    ok "two builds of the current tree are byte-identical"
  else
    failed "--verify" "$(tail -n 20 <<<"$output")"
  fi
  copy_tree "$work/elsewhere/src"
  if ! output=$("$work/elsewhere/src/scripts/release" --out "$work/out-elsewhere" 2>&1); then
    failed "a second release folder" "$(tail -n 20 <<<"$output")"
  elif ! cmp -s "$work/out/SHA256SUMS" "$work/out-elsewhere/SHA256SUMS"; then
    failed "a second release folder" "other SHA256SUMS: $(diff "$work/out/SHA256SUMS" "$work/out-elsewhere/SHA256SUMS")"
  else
    ok "two release folders of one commit have the same SHA256SUMS, vortaline-publicar included"
  fi
  exit $failures
fi

# The test authority and what it issued: code signing (two keys), time stamping, a web server.
(
  cd "$work"
  openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj "/CN=Vortaline Test CA" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
  for name in code code2 tsa tls; do
    usage=codeSigning subject="/CN=Vortaline Test $name"
    [ $name = tsa ] && usage=critical,timeStamping
    [ $name = tls ] && usage=serverAuth subject="/CN=vortaline.test/OU=Code Signing"
    openssl req -newkey rsa:2048 -nodes -keyout $name.key -out $name.csr -subj "$subject"
    printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=%s\n' $usage >$name.ext
    openssl x509 -req -in $name.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile $name.ext -out $name.pem
  done
  openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out other.key
  openssl pkey -in code.key -aes256 -passout pass:secret-words -out code-encrypted.key
) >/dev/null 2>&1 || { echo "FAILED: could not make the test certificates"; exit 1; }

# A SoftHSM token of the test's own holding the code-signing key and its certificate (PIN 1234).
module=/usr/lib/softhsm/libsofthsm2.so
mkdir -p "$work/tokens"
printf 'directories.tokendir = %s\nobjectstore.backend = file\nlog.level = ERROR\n' "$work/tokens" >"$work/softhsm2.conf"
export SOFTHSM2_CONF=$work/softhsm2.conf
(
  cd "$work"
  softhsm2-util --init-token --free --label vortaline-test --pin 1234 --so-pin 5678 &&
    openssl pkcs8 -topk8 -nocrypt -in code.key -out code.p8 &&
    softhsm2-util --import code.p8 --token vortaline-test --label code --id 01 --pin 1234 &&
    openssl x509 -in code.pem -outform DER -out code.der &&
    pkcs11-tool --module "$module" --token-label vortaline-test --login --pin 1234 \
      --write-object code.der --type cert --id 01 --label code && rm code.p8
) >"$work/token.log" 2>&1 || { echo "FAILED: could not make the test token: $(tail -n 5 "$work/token.log")"; exit 1; }
token=(--pkcs11-module "$module" --pkcs11-key "pkcs11:token=vortaline-test;object=code;type=private"
  --pkcs11-cert "pkcs11:token=vortaline-test;object=code;type=cert")

# An RFC 3161 time-stamping service on this machine (openssl ts answers), and an address where
# nothing answers.
mkdir -p "$work/tsa"
cat >"$work/tsa/tsa.cnf" <<EOF
[ tsa ]
default_tsa = test
[ test ]
serial = $work/tsa/serial
signer_cert = $work/tsa.pem
signer_key = $work/tsa.key
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256, sha384, sha512
ess_cert_id_alg = sha256
EOF
echo 01 >"$work/tsa/serial"
cat >"$work/tsa/server.py" <<'EOF'
import http.server, subprocess, sys
class Service(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query = self.rfile.read(int(self.headers['Content-Length']))
        reply = subprocess.run(['openssl', 'ts', '-reply', '-config', sys.argv[2], '-queryfile', '/dev/stdin',
                                '-out', '/dev/stdout'], input=query, capture_output=True)
        self.send_response(200 if reply.returncode == 0 else 500)
        self.send_header('Content-Type', 'application/timestamp-reply')
        self.send_header('Content-Length', str(len(reply.stdout)))
        self.end_headers()
        self.wfile.write(reply.stdout)
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(('127.0.0.1', 0), Service)
with open(sys.argv[1] + '.new', 'w') as f:
    f.write(str(server.server_address[1]))
import os; os.rename(sys.argv[1] + '.new', sys.argv[1])
server.serve_forever()
EOF
python3 "$work/tsa/server.py" "$work/tsa/port" "$work/tsa/tsa.cnf" &
tsa_pid=$!
for _ in $(seq 50); do [ -s "$work/tsa/port" ] && break; sleep 0.1; done
[ -s "$work/tsa/port" ] || { echo "FAILED: the test's time-stamping service did not start"; exit 1; }
tsa=http://127.0.0.1:$(cat "$work/tsa/port")/
silent=http://127.0.0.1:1/

# Signing commands: the file to sign and the file to write appended; one signs with a certificate
# other than the one the release names.
for name in code code2; do
  printf '#!/bin/sh\nexec osslsigncode sign -certs %s -key %s -h sha256 -n Vortaline -i https://vortaline.test/ -in "$1" -out "$2"\n' \
    "$work/$name.pem" "$work/$name.key" >"$work/sign-with-$name"
  chmod +x "$work/sign-with-$name"
done
url=(--url https://vortaline.test/ --ca "$work/ca.pem")

# refused <case> <expected text> <command...>: the command fails, says the text, builds nothing and
# writes no folder.
refused() {
  local name=$1 text=$2 output
  shift 2
  rm -rf "$work/refused"
  if output=$("$@" 2>&1 </dev/null); then
    failed "$name" "accepted"
  elif ! grep -qF -- "$text" <<<"$output"; then
    failed "$name" "said: $output"
  elif [ -e "$work/refused" ]; then
    failed "$name" "wrote its folder"
  elif [ -z "${after_build:-}" ] && grep -q 'configure the Windows programs' <<<"$output"; then
    failed "$name" "refused only after building"
  else
    ok "$name"
  fi
}

# --help and --version.
if ! help=$("$release" --help 2>&1); then
  failed "--help" "ended with $?"
elif missing=$(for o in --out --cert --pkcs11-cert --key --pkcs11-module --pkcs11-key --sign-command --url --timestamp \
  --no-timestamp --ca --pass-file --pass-stdin --pass-env --allow-dirty --verify --build-dir --check-shipped --version \
  --public-key --update --delivery --channel --delivery-key --delivery-pass-file --bases --channel-days; do
  grep -q -- "^ *$o " <<<"$help" || echo "$o"
done) && [ -n "$missing" ]; then
  failed "--help" "does not explain $missing"
elif [ "$("$release" --version)" != "scripts/release (Vortaline $(sed -n 's/^project(Vortaline VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt))" ]; then
  failed "--version" "said $("$release" --version)"
else
  ok "--help explains every option, --version names the source's version"
fi

touch "$src/new-file.txt"
refused "a dirty tree" "uncommitted changes" "$release" --out "$work/refused"
rm "$src/new-file.txt"
key=(--cert "$work/code.pem" --key "$work/code.key")
while IFS='|' read -r name text args; do
  eval "set -- $args"
  refused "$name" "$text" "$@"
done <<EOF
a missing publisher's key|publisher's key is missing|env -u VORTALINE_SIGNING_PUBLIC_KEY "$release" --out "$work/refused"
a key id of another key|but the public key block is the key|env VORTALINE_SIGNING_KEY_ID=vortaline-0123456789abcdef "$release" --out "$work/refused"
a certificate and no way to sign|go with a way to sign|"$release" --out "$work/refused" --cert "$work/code.pem" ${url[*]} --no-timestamp
a key without its certificate|--key needs --cert|"$release" --out "$work/refused" --key "$work/code.key" ${url[*]} --no-timestamp
a web server's certificate that says Code Signing in its subject|not a code-signing certificate (its extended key usage is: TLS Web Server Authentication)|"$release" --out "$work/refused" --cert "$work/tls.pem" --key "$work/tls.key" ${url[*]} --no-timestamp
a certificate of another key|does not match the key|"$release" --out "$work/refused" --cert "$work/code.pem" --key "$work/other.key" ${url[*]} --no-timestamp
an encrypted key without its passphrase|encrypted? give its passphrase|"$release" --out "$work/refused" --cert "$work/code.pem" --key "$work/code-encrypted.key" ${url[*]} --no-timestamp
a signed release without a time stamp|without --timestamp stops verifying when the certificate expires|"$release" --out "$work/refused" ${key[*]} ${url[*]}
no time-stamping service answers|no time-stamping service answered ($silent $silent)|"$release" --out "$work/refused" ${key[*]} ${url[*]} --timestamp $silent --timestamp $silent
a token PIN that is wrong|signing a trial program (before building) failed|env PIN=0000 "$release" --out "$work/refused" $(printf "'%s' " "${token[@]}")${url[*]} --no-timestamp --pass-env PIN
a signing command that uses another certificate|was not signed with the certificate $work/code.pem|"$release" --out "$work/refused" --cert "$work/code.pem" --sign-command "$work/sign-with-code2" ${url[*]} --no-timestamp
a passphrase on the command line|unknown argument --pass|"$release" --out "$work/refused" ${key[*]} ${url[*]} --no-timestamp --pass secret-words
EOF

# The signed release through the token, its build kept for the cases below.
out=$work/out
verify=()
[ "${VORTALINE_RELEASE_VERIFY:-}" = 1 ] && verify=(--verify)
if ! output=$(printf '1234\n' | "$release" "${verify[@]}" --out "$out" --build-dir "$work/build" "${token[@]}" "${url[@]}" \
  --pass-stdin --timestamp "$silent" --timestamp "$tsa" 2>&1); then
  failed "a release signed through a PKCS#11 token" "$(tail -n 30 <<<"$output")"
  exit $failures
fi
sed -n 's/^release: //p' <<<"$output" | grep -E '^ +[0-9]+ s  ' | sed 's/^/# /'
if ! grep -q 'the programs WILL be signed' <<<"$output" ||
  [ "$(grep -n 'WILL be signed' <<<"$output" | cut -d: -f1)" -gt "$(grep -n 'configure the Windows' <<<"$output" | head -n 1 | cut -d: -f1)" ]; then
  failed "a release signed through a PKCS#11 token" "did not say before building that it signs: $output"
fi
if [ ${#verify[@]} -gt 0 ]; then
  if grep -q 'the two builds are byte-identical' <<<"$output"; then
    ok "two builds of the current tree are byte-identical"
  else
    failed "--verify" "the release did not compare two builds: $(tail -n 20 <<<"$output")"
  fi
fi
info=$out/BUILDINFO
version=$(sed -n 's/^product Vortaline //p' "$info")
files=$(cd "$out" && ls | tr '\n' ' ')
if [ "$files" != "BUILDINFO SHA256SUMS Vortaline.exe vortaline-midia.exe vortaline-publicar " ]; then
  failed "the release folder" "holds $files"
elif ! (cd "$out" && sha256sum --quiet -c SHA256SUMS); then
  failed "the release folder" "SHA256SUMS does not match"
elif ! "$out/vortaline-publicar" --help >/dev/null 2>&1; then
  failed "the release folder" "vortaline-publicar does not run"
else
  ok "the release folder"
fi
missing=""
for line in "commit $(git -C "$src" rev-parse HEAD)" "tree clean" "signing_key_id $VORTALINE_SIGNING_KEY_ID" \
  "signing_public_key $VORTALINE_SIGNING_PUBLIC_KEY" "authenticode_timestamp $silent $tsa" \
  "authenticode_timestamped_by $tsa Vortaline.exe" "authenticode CN = Vortaline Test code"; do
  grep -qxF "$line" "$info" || missing+=" [$line]"
done
for pattern in '^compile_flags .*-O[0-9s].* -ffile-prefix-map=<source>/=' '^link_flags .*-Wl,--no-insert-timestamp' \
  '^tool_compile_flags .*-ffile-prefix-map=' '^package g\+\+-mingw-w64-x86-64-posix [0-9]' '^package binutils-mingw-w64-x86-64 [0-9]' \
  '^package mingw-w64-x86-64-dev [0-9]' '^package libssl-dev [0-9]'; do
  grep -qE "$pattern" "$info" || missing+=" [$pattern]"
done
if [ -n "$missing" ]; then
  failed "BUILDINFO" "lacks$missing: $(cat "$info")"
elif grep -qF "$root" "$info" || grep -qF "$work" "$info"; then
  failed "BUILDINFO" "names a folder of this machine: $(grep -F -e "$root" -e "$work" "$info")"
else
  ok "BUILDINFO names the source, the key, the flags, the packages and both time-stamping services"
fi

# verified <case> <program>: verifies against the test authority only, time stamp checked too when
# the case expects one; with one byte of the code changed, no longer.
verified() {
  local name=$1 p=$2 stamped=${3:-}
  if ! osslsigncode verify -in "$p" -CAfile "$work/ca.pem" -TSA-CAfile "$work/ca.pem" >"$work/verify.log" 2>&1; then
    failed "$name" "$(tail -n 10 "$work/verify.log")"
  elif ! grep -q 'Text description: Vortaline' "$work/verify.log" || ! grep -q 'vortaline.test' "$work/verify.log"; then
    failed "$name" "no product name or URL in the signature: $(cat "$work/verify.log")"
  elif [ -n "$stamped" ] && ! grep -q 'Timestamp Server Signature verification: ok' "$work/verify.log"; then
    failed "$name" "no time stamp that verifies: $(cat "$work/verify.log")"
  elif osslsigncode verify -in "$p" -CAfile /etc/ssl/certs/ca-certificates.crt >/dev/null 2>&1; then
    failed "$name" "verifies against the system's roots, which never issued the test certificate"
  else
    cp "$p" "$work/changed.exe"
    printf '\x90' | dd of="$work/changed.exe" bs=1 seek=5000 conv=notrunc status=none
    if osslsigncode verify -in "$work/changed.exe" -CAfile "$work/ca.pem" >/dev/null 2>&1; then
      failed "$name" "still verifies with a byte changed after signing"
    else
      ok "$name"
    fi
  fi
}
for p in Vortaline.exe vortaline-midia.exe; do
  verified "$p signed through the token and time-stamped, by the test authority only" "$out/$p" stamped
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

# The same build signed by the publisher's command, and with an encrypted key file whose passphrase
# comes from the environment.
if ! output=$("$release" --out "$work/out-command" --build-dir "$work/build" --cert "$work/code.pem" \
  --sign-command "$work/sign-with-code" "${url[@]}" --no-timestamp 2>&1); then
  failed "a release signed by a signing command" "$(tail -n 20 <<<"$output")"
else
  verified "a release signed by a signing command" "$work/out-command/Vortaline.exe"
fi
if ! output=$(CODESIGN_PASSPHRASE=secret-words "$release" --out "$work/out-key" --build-dir "$work/build" --cert "$work/code.pem" \
  --key "$work/code-encrypted.key" --pass-env CODESIGN_PASSPHRASE "${url[@]}" --no-timestamp 2>&1); then
  failed "a release signed with an encrypted key file" "$(tail -n 20 <<<"$output")"
else
  verified "a release signed with an encrypted key file, its passphrase from the environment" "$work/out-key/vortaline-midia.exe"
fi

# --check-shipped: the token-signed launcher and the tool are what their commit builds; a launcher
# with one byte changed is not.
checked() {  # checked <case> <expected status> <expected text> <program>
  local output status
  output=$("$release" --check-shipped "$4" --build-dir "$work/check" 2>&1)
  status=$?
  if [ $status != "$2" ] || ! grep -qF "$3" <<<"$output"; then
    failed "$1" "ended with $status: $(tail -n 20 <<<"$output")"
  else
    ok "$1"
  fi
}
checked "--check-shipped finds the signed launcher identical to its rebuild" 0 "is identical, byte for byte" "$out/Vortaline.exe"
checked "--check-shipped finds the tool identical to its rebuild" 0 "is identical, byte for byte" "$out/vortaline-publicar"
mkdir -p "$work/changed"
cp "$out/BUILDINFO" "$out/Vortaline.exe" "$work/changed/"
printf '\x90' | dd of="$work/changed/Vortaline.exe" bs=1 seek=5000 conv=notrunc status=none
checked "--check-shipped finds a byte changed in the launcher" 1 "is NOT the program that commit" "$work/changed/Vortaline.exe"
refused "--check-shipped on a release of a dirty tree" "uncommitted changes: there is no source to rebuild" \
  bash -c "mkdir -p '$work/dirty' && sed 's/^tree clean/tree dirty/' '$info' >'$work/dirty/BUILDINFO' &&
    cp '$out/Vortaline.exe' '$work/dirty/' && '$release' --check-shipped '$work/dirty/Vortaline.exe'"

# CI: a second release folder of the same commit, from another copy in other folders, has the same
# SHA256SUMS as an unsigned release of the first build.
if [ ${#verify[@]} -gt 0 ]; then
  copy_tree "$work/elsewhere/src"
  if ! output=$("$release" --out "$work/out-unsigned" --build-dir "$work/build" 2>&1) ||
    ! output=$("$work/elsewhere/src/scripts/release" --out "$work/out-elsewhere" 2>&1); then
    failed "a second release folder" "$(tail -n 20 <<<"$output")"
  elif ! cmp -s "$work/out-unsigned/SHA256SUMS" "$work/out-elsewhere/SHA256SUMS"; then
    failed "a second release folder" "other SHA256SUMS: $(diff "$work/out-unsigned/SHA256SUMS" "$work/out-elsewhere/SHA256SUMS")"
  else
    ok "two release folders of one commit have the same SHA256SUMS, vortaline-publicar included"
  fi
fi

# The release publishes a signed update of the application into a delivery folder: objects, index
# and a channel signed with the publisher's key (kept encrypted, its passphrase in a file of its own);
# an update folder that is not signed is refused before any build.
upd=$work/update
mkdir -p "$upd/app/lib" && printf 'the application, 10.2\n' >"$upd/app/lib/app.jar"
(umask 077 && printf 'delivery words\n' >"$work/delivery-pass" &&
  openssl pkcs8 -topk8 -v2 aes-256-cbc -in "$work/publisher.pem" -out "$work/publisher-encrypted.pem" \
    -passout "file:$work/delivery-pass")
delivery_args=(--delivery "$work/delivery" --channel estavel --delivery-key "$work/publisher-encrypted.pem"
  --delivery-pass-file "$work/delivery-pass")
refused "an update folder that is not signed" "is not a signed update folder" \
  "$release" --out "$work/refused" --build-dir "$work/build" --update "$upd" "${delivery_args[@]}"
until_date=$(date -u -d '+30 days' +%Y-%m-%dT%H:%M:%SZ)
if ! output=$("$out/vortaline-publicar" --folder "$upd" --update-version 10.2.0 --build-id 1002 \
  --compatible-bases base-a --valid-until "$until_date" --key "$work/publisher.pem" --allow-unprotected-key 2>&1); then
  failed "an update published by the release" "could not sign the update: $output"
elif ! output=$("$release" --out "$work/out-delivery" --build-dir "$work/build" --update "$upd" \
  "${delivery_args[@]}" 2>&1); then
  failed "an update published by the release" "$(tail -n 20 <<<"$output")"
elif ! grep -qx 'versao 10.2.0' "$work/delivery/canais/estavel.txt" ||
  ! [ -s "$work/delivery/canais/estavel.sig" ] || ! [ -s "$work/delivery/versoes/10.2.0-1002/entrega.txt" ] ||
  ! cmp -s "$upd/manifesto.txt" "$work/delivery/versoes/10.2.0-1002/manifesto.txt" ||
  ! cmp -s "$upd/app/lib/app.jar" "$work/delivery/objetos/$(sha256sum <"$upd/app/lib/app.jar" | cut -d' ' -f1)"; then
  failed "an update published by the release" "the delivery folder lacks its channel, index, manifest or objects: $(cd "$work/delivery" 2>/dev/null && find . -type f | sort | tr '\n' ' ')"
else
  ok "the release publishes a signed update: channel, manifest, index and objects in the delivery folder"
fi

# A build whose converter names another version than the source's: the same build folder, with the
# last digit of the version in the built program's manifest changed after the link.
other=${version%?}$(((${version: -1} + 1) % 10))
OLD="name=\"Vortaline.Midia\" version=\"$version\"" NEW="name=\"Vortaline.Midia\" version=\"$other\"" \
  perl -0777 -pi -e 's/\Q$ENV{OLD}\E/$ENV{NEW}/' "$work/build/windows/bin/vortaline-midia.exe"
after_build=1 refused "programs of another version than the source's" "does not match the source's version" \
  "$release" --out "$work/refused" --build-dir "$work/build"

exit $failures
