#!/usr/bin/env bash
# The library's mutation run (build the native preset and run sdk/java/build.sh first):
#   sdk/java/mutate.sh [--wine] [word ...]
# Applies each mutation of sdk/java/mutation/Mutate.java to a copy of the sources, one at a time,
# compiles it into build/java-mutation and runs sdk/java/run-tests.sh native against it (and the
# Windows tests too with --wine, inside scripts/with-wine); words pick the mutations whose name
# holds one of them. Prints one row per mutation (caught or missed), then the table and the count.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
exec java "$root/sdk/java/mutation/Mutate.java" "$root" "$@"
