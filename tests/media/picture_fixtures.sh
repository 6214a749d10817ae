#!/usr/bin/env bash
# picture_fixtures.sh <source folder> <output folder>
# The pictures of the picture commands' tests for the Windows suite: the native image_samples
# program (built by the native preset when missing or older than its sources) writes them into
# <output folder>, which the tests under Wine read.
set -euo pipefail
source_dir=$1
out=$2
(cd "$source_dir" && { [ -f build/native/CMakeCache.txt ] || cmake --preset native >/dev/null; } &&
  cmake --build --preset native --target image_samples >/dev/null)
"$source_dir/build/native/bin/image_samples" "$out"
