#!/usr/bin/env bash
# bench/delivery_client_bench.sh <work folder>
# The update client, from check to staged, over a link limited to 10 Mbit/s by the tests' fault proxy
# in front of Debian's nginx, on the release pairs bench/delivery_bench.sh downloaded into the same
# work folder (run it first): the old release installed against nothing installed (the whole release
# fetched, on the same link). Then a download cut at a random point and called again. Prints:
#   delivery_client case=<pair> ours_bytes=<x> full_bytes=<y> ours_s=<a> full_s=<b>
#   delivery_resume case=<pair> cut_at=<fraction> refetched_bytes=<bytes fetched twice>
#   delivery_apply case=<pair> ours_mbps=<x> zstd_mbps=<y>
# The last is the apply work on one core (taskset -c 0): the publisher's patch decoded and the built
# file's SHA-256 checked, in megabytes of built file per second (best of 5, in one JVM), against
# zstd -d --patch-from of zstd's own patch of the same pair (best of 3, its checksum checked).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/bench/machine.sh"
work=$1
tool=${VORTALINE_PUBLICAR:-$here/build/native/bin/vortaline-publicar}
[ -x /usr/sbin/nginx ] || { echo "delivery_client_bench: nginx is missing (scripts/setup installs nginx-light); skipped" >&2; exit 0; }
old=$(ls -d "$work"/x-*/usr/share/java 2>/dev/null | sort -V | head -1)
new=$(ls -d "$work"/x-*/usr/share/java 2>/dev/null | sort -V | tail -1)
closure=($(ls "$work"/closure-*/package/compiler.jar 2>/dev/null | sort -V))
[ -n "$old" ] && [ "$old" != "$new" ] && [ ${#closure[@]} -eq 2 ] ||
  { echo "delivery_client_bench: run bench/delivery_bench.sh $work first; skipped" >&2; exit 0; }
machine_line
# Each release's files, without the links between its jar names.
files_of() {
  rm -rf "$2" && mkdir -p "$2"
  for f in "$1"/*; do [ -L "$f" ] || [ ! -f "$f" ] || cp "$f" "$2/"; done
}
files_of "$old" "$work/client-tomcat-old"
files_of "$new" "$work/client-tomcat-new"
mkdir -p "$work/client-closure-old" "$work/client-closure-new"
cp "${closure[0]}" "$work/client-closure-old/compiler.jar"
cp "${closure[1]}" "$work/client-closure-new/compiler.jar"
cp_java="$here/build/java/classes:$here/build/java/publisher-classes:$here/build/java/test-classes"
for case in tomcat closure; do
  label=tomcat10-folder
  [ "$case" = tomcat ] || label=closure-compiler
  java -Xmx2g -cp "$cp_java" vortaline.publisher.DeliveryClientBench "$tool" "$work" "$label" \
    "$work/client-$case-old" "$work/client-$case-new" | grep -E '^delivery_(client|resume) '
done
best_seconds() {  # best_seconds <runs> <command...>: the shortest wall time of the runs
  local runs=$1 best="" t0 t1 d
  shift
  for _ in $(seq "$runs"); do
    t0=$(date +%s%N); "$@" >/dev/null 2>&1; t1=$(date +%s%N)
    d=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", (b - a) / 1e9 }')
    if [ -z "$best" ] || awk -v d="$d" -v b="$best" 'BEGIN { exit !(d < b) }'; then best=$d; fi
  done
  echo "$best"
}
catalina_old=$(ls "$work"/client-tomcat-old/tomcat10-catalina-*.jar 2>/dev/null | head -1)
catalina_new=$(ls "$work"/client-tomcat-new/tomcat10-catalina-*.jar 2>/dev/null | head -1)
for case in tomcat10-catalina closure-compiler; do
  if [ "$case" = closure-compiler ]; then o=$work/client-closure-old/compiler.jar n=$work/client-closure-new/compiler.jar
  else o=$catalina_old n=$catalina_new; fi
  [ -f "$o" ] && [ -f "$n" ] || continue
  line=$(taskset -c 0 java -Xmx2g -cp "$here/build/java/classes:$here/build/java/publisher-classes:$here/build/java/bench-classes" \
    vortaline.publisher.PatchApplyBench "$o" "$n")
  bytes=${line#bytes=}; bytes=${bytes%% *}
  ours_s=${line#*seconds=}
  zstd -q -f -19 --long=27 --patch-from="$o" "$n" -o "$work/apply.zst" 2>/dev/null
  zstd_s=$(best_seconds 3 taskset -c 0 zstd -q -d -f --long=27 --patch-from="$o" "$work/apply.zst" -o "$work/apply.out")
  cmp -s "$work/apply.out" "$n" || { echo "delivery_client_bench: zstd did not rebuild $n" >&2; exit 1; }
  awk -v c="$case" -v b="$bytes" -v o="$ours_s" -v z="$zstd_s" \
    'BEGIN { printf "delivery_apply case=%s ours_mbps=%.1f zstd_mbps=%.1f\n", c, b / o / 1e6, b / z / 1e6 }'
done
