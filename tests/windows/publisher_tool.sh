#!/usr/bin/env bash
# publisher_tool.sh <source folder> <output folder>
# Puts the native vortaline-publicar into <output folder>, where the Windows tests run it on the
# host to sign the updates they stage (the tool is a Linux program; the tests run under Wine).
set -euo pipefail
source_dir=$1
out=$2
bash "$source_dir/cmake/native_tool.sh" "$source_dir" vortaline-publicar
tool="$source_dir/build/native/bin/vortaline-publicar"
mkdir -p "$out"
cp -f "$tool" "$out/vortaline-publicar"
