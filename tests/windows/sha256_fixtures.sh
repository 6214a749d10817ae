#!/usr/bin/env bash
# sha256_fixtures.sh <output folder> <size>...
# Random files of the given sizes and their digests by sha256sum (SHA256SUMS), which
# tests/windows/sha256_test.cpp checks every SHA-256 path against.
set -euo pipefail
out=$1
shift
rm -rf "$out"
mkdir -p "$out"
cd "$out"
for size in "$@"; do
  head -c "$size" /dev/urandom >"random-$size"
done
sha256sum random-* >SHA256SUMS
