#!/usr/bin/env bash
# bench/apply_bench.sh <bench_apply.exe> <work folder>
# The applier's copy-and-hash pass (bench_apply.exe, run under Wine) against its floor on the same
# Wine (bench_apply_floor.exe beside it: the same work per file in the simplest loop) and against
# sha256sum over the same staged files, in the same run; run inside scripts/with-wine. Prints the
# machine's conditions (bench/machine.sh), then one line per case:
#   apply case=<n>files_<size> ours_mbps=<x> floor_mbps=<y> sha256sum_mbps=<z>
# Each figure is the median of three rounds, the sides taking turns, after the staged files are
# written to disk and read into the page cache, and after an untimed round of each side.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/bench/machine.sh"
exe=$1
floor_exe="$(dirname "$exe")/bench_apply_floor.exe"
work=$2
rounds=3

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

# One round of a Windows side into its own copy folder: its figure (10^6 bytes a second).
windows_round() {  # windows_round <exe> <copy folder>
  mkdir -p "$2"
  "$here/scripts/wine-run" "$1" "$(wine_path "$work/list")" "$(wine_path "$staged")" "$(wine_path "$2")" 1 |
    tr -d '\r' | sed -n 's/^[a-z]*_mbps=//p'
  rm -rf "$2"
}

wine_path() { printf 'Z:%s' "${1//\//\\}"; }

run_case() {  # run_case <label> <count> <bytes per file>
  local label=$1 count=$2 size=$3 staged="$work/staged" copies="$work/copies"
  rm -rf "$staged" "$copies"
  mkdir -p "$staged/app" "$copies"
  if [ "$count" -eq 1 ]; then
    head -c "$size" /dev/urandom >"$staged/app/f0000"
  else
    head -c $((count * size)) /dev/urandom | split -b "$size" -a 4 -d - "$staged/app/f"
  fi
  # The list the pass copies by, as a manifest lists files: hash, size, path.
  (cd "$staged" && sha256sum app/* | while read -r hash path; do
     printf '%s %s %s\n' "$hash" "$(stat -c %s "$path")" "$path"
   done) >"$work/list"
  # The staged files are on disk before the rounds (so no side competes with their write-back) and
  # in the page cache.
  sync -f "$staged/app/f0000"
  cat "$staged"/app/* >/dev/null

  local total=$((count * size)) start end ours=() floor=() ref=() round
  # An untimed round of each side first: the first copy written in a Wine session runs slower.
  windows_round "$exe" "$copies/warm" >/dev/null
  windows_round "$floor_exe" "$copies/warm" >/dev/null
  for round in $(seq "$rounds"); do
    # The side that goes first changes from round to round.
    if [ $((round % 2)) -eq 1 ]; then
      ours+=("$(windows_round "$exe" "$copies/ours$round")")
      floor+=("$(windows_round "$floor_exe" "$copies/floor$round")")
    else
      floor+=("$(windows_round "$floor_exe" "$copies/floor$round")")
      ours+=("$(windows_round "$exe" "$copies/ours$round")")
    fi
    start=$(date +%s.%N)
    (cd "$staged" && sha256sum app/* >/dev/null)
    end=$(date +%s.%N)
    ref+=("$(awk -v t="$total" -v s="$start" -v e="$end" 'BEGIN { print t / (e - s) / 1e6 }')")
  done
  printf 'apply case=%s ours_mbps=%.1f floor_mbps=%.1f sha256sum_mbps=%.0f\n' "$label" \
    "$(printf '%s\n' "${ours[@]}" | median)" "$(printf '%s\n' "${floor[@]}" | median)" \
    "$(printf '%s\n' "${ref[@]}" | median)"
  rm -rf "$staged" "$copies" "$work/list"
}

mkdir -p "$work"
machine_line
run_case 1files_200MiB 1 $((200 * 1024 * 1024))
run_case 2000files_8KiB 2000 8192
