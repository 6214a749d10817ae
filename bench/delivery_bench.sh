#!/usr/bin/env bash
# bench/delivery_bench.sh <work folder>
# The publisher's patches against the byte-level delta tools on real release pairs that no one
# here wrote: two Debian versions of Tomcat's jars (bookworm's and bookworm-security's
# libtomcat10-java), three of its jars alone and the whole folder of its jars (files matched by
# name less their version digits); and two releases of a 14.6 MB compiler's jar from the npm registry
# (google-closure-compiler-java, four days apart). Prints the machine's conditions (bench/machine.sh), then per case:
#   delivery case=<pair> ours_bytes=<x> zstd_bytes=<y> xdelta3_bytes=<z> bsdiff_bytes=<w> full_bytes=<n>
#   delivery_publish case=<pair> ours_s=<x> zstd_s=<y> xdelta3_s=<z> bsdiff_s=<w>
# Bytes are what a client on the old version downloads (an identical file costs 0, a patch never
# more than the whole file); the peers are zstd -19 --long --patch-from, xdelta3 -9 and bsdiff.
# Our seconds are the encoder's own (encoding and the decoder's check), inside one JVM.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/bench/machine.sh"
work=$1
package=libtomcat10-java
versions=(10.1.55-1~deb12u1 10.1.60-1~deb12u1)
machine_line
mkdir -p "$work"
cd "$work"
for v in "${versions[@]}"; do
  if [ ! -d "x-$v" ]; then
    apt-get download "$package=$v" >/dev/null 2>&1 ||
      { echo "delivery_bench: cannot download $package $v (apt-get update first); skipped" >&2; exit 0; }
    dpkg-deb -x "${package}_${v/:/%3a}_all.deb" "x-$v"
  fi
done
closure=(20261011.0.0 20261015.0.0)
for v in "${closure[@]}"; do
  if [ ! -f "closure-$v/package/compiler.jar" ]; then
    npm pack --silent "google-closure-compiler-java@$v" >/dev/null 2>&1 ||
      { echo "delivery_bench: cannot fetch google-closure-compiler-java $v; skipped" >&2; exit 0; }
    mkdir -p "closure-$v" && tar -xzf "google-closure-compiler-java-$v.tgz" -C "closure-$v"
  fi
done
old=x-${versions[0]}/usr/share/java
new=x-${versions[1]}/usr/share/java
stem() { basename "$1" | sed 's/[0-9][0-9.]*/#/g'; }

# Pairs of one case: "old new" lines; a new file with no old one is paired with /dev/null.
pairs_of() {
  local name=$1
  if [ "$name" = closure-compiler ]; then
    echo "closure-${closure[0]}/package/compiler.jar closure-${closure[1]}/package/compiler.jar"
    return
  fi
  for n in "$new"/*.jar; do
    [ -L "$n" ] && continue
    case $name in folder) ;; *) [ "$(stem "$n")" = "tomcat#-$name-#jar" ] || continue ;; esac
    local o=/dev/null
    for c in "$old"/*.jar; do [ -L "$c" ] || [ "$(stem "$c")" != "$(stem "$n")" ] || o=$c; done
    echo "$o $n"
  done
}

seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b - a) / 1e9 }'; }
java_cp="$here/build/java/classes:$here/build/java/publisher-classes:$here/build/java/bench-classes"
for case in catalina coyote jasper folder closure-compiler; do
  mapfile -t pairs < <(pairs_of "$case")
  full=0 ours=0 ours_s=0 z=0 x=0 b=0 zs=0 xs=0 bs=0
  args=()
  for p in "${pairs[@]}"; do
    set -- $p
    full=$((full + $(stat -c %s "$2")))
    [ "$1" = /dev/null ] || args+=("$1" "$2")
  done
  while read -r line; do
    bytes=${line#bytes=}; bytes=${bytes%% *}
    secs=${line#*seconds=}; secs=${secs%% *}
    ours=$((ours + bytes)); ours_s=$(awk -v a="$ours_s" -v b="$secs" 'BEGIN { printf "%.3f", a + b }')
  done < <(java -Xmx2g -cp "$java_cp" vortaline.publisher.DeliveryBench "${args[@]}")
  for p in "${pairs[@]}"; do
    set -- $p
    size=$(stat -c %s "$2")
    if [ "$1" = /dev/null ]; then
      ours=$((ours + size)); z=$((z + size)); x=$((x + size)); b=$((b + size)); continue
    fi
    cmp -s "$1" "$2" && continue
    t0=$(date +%s%N); zstd -q -f -19 --long --patch-from="$1" "$2" -o patch.zst 2>/dev/null; t1=$(date +%s%N)
    xdelta3 -9 -e -f -s "$1" "$2" patch.xd3; t2=$(date +%s%N)
    bsdiff "$1" "$2" patch.bsd; t3=$(date +%s%N)
    smaller() { local s; s=$(stat -c %s "$1"); [ "$s" -lt "$size" ] && echo "$s" || echo "$size"; }
    z=$((z + $(smaller patch.zst))); x=$((x + $(smaller patch.xd3))); b=$((b + $(smaller patch.bsd)))
    zs=$(awk -v a="$zs" -v d="$(seconds "$t0" "$t1")" 'BEGIN { printf "%.3f", a + d }')
    xs=$(awk -v a="$xs" -v d="$(seconds "$t1" "$t2")" 'BEGIN { printf "%.3f", a + d }')
    bs=$(awk -v a="$bs" -v d="$(seconds "$t2" "$t3")" 'BEGIN { printf "%.3f", a + d }')
  done
  label=tomcat10-$case
  [ "$case" != closure-compiler ] || label=$case
  echo "delivery case=$label ours_bytes=$ours zstd_bytes=$z xdelta3_bytes=$x bsdiff_bytes=$b full_bytes=$full"
  echo "delivery_publish case=$label ours_s=$ours_s zstd_s=$zs xdelta3_s=$xs bsdiff_s=$bs"
done
