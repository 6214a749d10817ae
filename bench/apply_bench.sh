#!/usr/bin/env bash
# bench/apply_bench.sh <bench_apply.exe> <work folder>
# The applier's copy-and-hash pass (bench_apply.exe, run under Wine) against sha256sum over the
# same staged files, in the same run; run inside scripts/with-wine. Prints one line per case:
#   apply case=<n>files_<size> ours_mbps=<x> sha256sum_mbps=<y>
# Each side's best of three rounds, after a read that brings the files into the page cache.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
exe=$1
work=$2
rounds=3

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
  cat "$staged"/app/* >/dev/null

  local best_ref=0 total=$((count * size)) start end
  for _ in $(seq "$rounds"); do
    start=$(date +%s.%N)
    (cd "$staged" && sha256sum app/* >/dev/null)
    end=$(date +%s.%N)
    best_ref=$(awk -v t="$total" -v s="$start" -v e="$end" -v b="$best_ref" \
      'BEGIN { r = t / (e - s) / 1e6; print (r > b ? r : b) }')
  done
  local ours
  ours=$("$here/scripts/wine-run" "$exe" "$(wine_path "$work/list")" "$(wine_path "$staged")" \
    "$(wine_path "$copies")" "$rounds" | tr -d '\r' | sed -n 's/^ours_mbps=//p')
  printf 'apply case=%s ours_mbps=%s sha256sum_mbps=%.0f\n' "$label" "${ours:-0}" "$best_ref"
  rm -rf "$staged" "$copies" "$work/list"
}

mkdir -p "$work"
run_case 1files_200MiB 1 $((200 * 1024 * 1024))
run_case 2000files_8KiB 2000 8192
