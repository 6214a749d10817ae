#!/usr/bin/env bash
# native_tool.sh <source folder> <tool> [source files...]
# The Windows build runs some native programs of the native preset on the build machine. It never
# builds them itself (a build of another preset inside this one races with the other steps that
# need the same tools); this check stops the build with the command that makes them when one is
# missing or older than one of the given sources.
set -euo pipefail
source_dir=$1
tool=$2
shift 2
path="$source_dir/build/native/bin/$tool"
make_them="cmake --preset native && cmake --build --preset native --target vortaline-publicar image_samples"
if [ ! -x "$path" ]; then
  echo "error: the Windows build needs the native $tool (build/native/bin/$tool), which is not built;" \
    "build it first: $make_them (scripts/test and scripts/demo do this)" >&2
  exit 1
fi
for source in "$@"; do
  if [ "$source" -nt "$path" ]; then
    echo "error: build/native/bin/$tool is older than $source; build it again: $make_them" >&2
    exit 1
  fi
done
