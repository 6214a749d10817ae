#!/usr/bin/env bash
# bench/launcher_bench.sh <bench_launcher.exe>
# The launcher under Wine (see bench/launcher_bench_win.cpp): a warm hand-off of one file against
# a program with the same imports that does nothing, and a burst of 50 launchers with no
# application running, each after a line with the machine's conditions. Run inside scripts/with-wine.
set -u -o pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/bench/machine.sh"
exe=$1
status=0
machine_line
"$here/scripts/wine-run" "$exe" handoff 5 | tr -d '\r' || status=1
machine_line
"$here/scripts/wine-run" "$exe" burst 50 3 | tr -d '\r' || status=1
exit "$status"
