#!/usr/bin/env bash
# release_preset_test.sh <source folder> <public key block hex> <key id>
# The windows-release preset refuses to configure without the publisher's key (and makes no
# development key), and configures with one into a build that is not marked as a development
# build; a key id that is not the block's is refused. Configures into temporary folders, never
# into build/.
set -u
source=$1 blob=$2 key_id=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "release_preset_test: $*" >&2; exit 1; }
cd "$source" || fail "no source folder"

if cmake --preset windows-release -B "$work/without" >"$work/without.log" 2>&1; then
  fail "configured without the publisher's key"
fi
grep -q "release build needs the publisher's key" "$work/without.log" || { cat "$work/without.log" >&2; fail "refused without saying why"; }
[ ! -e "$work/without/dev-signing-key" ] || fail "made a development key"

cmake --preset windows-release -B "$work/with" -DVORTALINE_SIGNING_PUBLIC_KEY="$blob" -DVORTALINE_SIGNING_KEY_ID="$key_id" \
  >"$work/with.log" 2>&1 || { tail -n 30 "$work/with.log" >&2; fail "did not configure with the key"; }
grep -q "\"$key_id\"" "$work/with/generated/updater/signing_key_data.h" || fail "the key identifier is not built in"
[ ! -e "$work/with/dev-signing-key" ] || fail "made a development key beside the publisher's"
# The identifier is derived from the block: one that names another key is refused, and the block
# alone, or its file, is enough.
other_id=vortaline-0123456789abcdef
[ "$key_id" != "$other_id" ] || other_id=vortaline-fedcba9876543210
if cmake --preset windows-release -B "$work/other" -DVORTALINE_SIGNING_PUBLIC_KEY="$blob" \
    -DVORTALINE_SIGNING_KEY_ID="$other_id" >"$work/other.log" 2>&1; then
  fail "configured with a key id of another key"
fi
grep -q "the id names another key" "$work/other.log" || { cat "$work/other.log" >&2; fail "refused another key's id without saying why"; }
grep -q "$key_id" "$work/other.log" || fail "did not name the id the block has"
printf '%s\n' "$blob" >"$work/publicador.pub"
cmake --preset windows-release -B "$work/file" -DVORTALINE_SIGNING_PUBLIC_KEY_FILE="$work/publicador.pub" \
  >"$work/file.log" 2>&1 || { tail -n 30 "$work/file.log" >&2; fail "did not configure with the public key file"; }
grep -q "\"$key_id\"" "$work/file/generated/updater/signing_key_data.h" || fail "the id derived from the file is not built in"

rc=$(find "$work/with" -name 'Vortaline_version.rc' | head -n 1)
[ -n "$rc" ] || fail "no version resource"
! grep -q 'PrivateBuild\|VS_FF_PRIVATEBUILD' "$rc" || fail "the release is marked as a development build"
# Only a development build trusts, under Wine, the account it runs as.
[ -s "$work/with/compile_commands.json" ] || fail "no compile commands"
! grep -q 'VORTALINE_DEVELOPMENT_BUILD' "$work/with/compile_commands.json" ||
  fail "the release is compiled as a development build"
echo "release_preset_test: ok"
