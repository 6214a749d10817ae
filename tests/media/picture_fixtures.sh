#!/usr/bin/env bash
# picture_fixtures.sh <source folder> <output folder> [sources of image_samples...]
# The pictures of the picture commands' tests for the Windows suite: the native image_samples
# program (built beforehand by the native preset; this only checks that it is there and newer than
# its sources) writes them into <output folder>, which the tests under Wine read.
set -euo pipefail
source_dir=$1
out=$2
shift 2
bash "$source_dir/cmake/native_tool.sh" "$source_dir" image_samples "$@"
"$source_dir/build/native/bin/image_samples" "$out"
