#!/usr/bin/env bash
# bench/delivery_client_bench.sh <work folder>
# The update client, from check to staged, over a link limited to 10 Mbit/s by the tests' fault proxy
# in front of Debian's nginx, on the release pairs bench/delivery_bench.sh downloaded into the same
# work folder (run it first): the old release installed against nothing installed (the whole release
# fetched, on the same link). Then a download cut at a random point and called again. Prints:
#   delivery_client case=<pair> ours_bytes=<x> full_bytes=<y> ours_s=<a> full_s=<b>
#   delivery_resume case=<pair> cut_at=<fraction> refetched_bytes=<bytes fetched twice>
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
