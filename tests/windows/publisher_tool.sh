#!/usr/bin/env bash
# publisher_tool.sh <source folder> <output folder>
# Puts the native vortaline-publicar into <output folder>, where the Windows tests run it on the
# host to sign the updates they stage (the tool is a Linux program; the tests run under Wine).
set -euo pipefail
source_dir=$1
out=$2
tool="$source_dir/build/native/bin/vortaline-publicar"
if [ ! -x "$tool" ]; then
  (cd "$source_dir" && { [ -f build/native/CMakeCache.txt ] || cmake --preset native >/dev/null; } &&
    cmake --build --preset native --target vortaline-publicar >/dev/null)
fi
mkdir -p "$out"
cp -f "$tool" "$out/vortaline-publicar"
