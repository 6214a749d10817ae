#!/usr/bin/env bash
# Runs the Java library's tests (build the native preset first, then sdk/java/build.sh):
#   sdk/java/run-tests.sh native     the converter client with the Linux vortaline-midia, the
#                                    hand-off and status listeners against local clients, and the
#                                    contract document checked against the code
#   sdk/java/run-tests.sh windows    the tests tagged "wine": the update client driving the real
#                                    orchestrator and applier of build/windows, and the hand-off
#                                    listener reached by its real launcher (build the Windows preset
#                                    first); run it inside scripts/with-wine
# Extra arguments go to JUnit's console launcher (for example --select-method CLASS#METHOD).
# VORTALINE_SDK_CLASSES names other library classes to test (sdk/java/mutate.sh's mutants).
# Ends with JUnit's summary ("[ N tests successful ]", "[ N tests failed ]").
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
out=$root/build/java
classes=${VORTALINE_SDK_CLASSES:-$out/classes}
junit=${JUNIT_JAR:-/usr/share/java/junit-platform-console-standalone.jar}
suite=${1:?native or windows}
shift
case $suite in
  native) select=(--exclude-tag wine) ;;
  windows) select=(--include-tag wine) ;;
  *) echo "sdk/java/run-tests.sh: native or windows" >&2; exit 2 ;;
esac
[ $# -gt 0 ] || set -- --scan-class-path
# The publisher's delivery tool, which its tests (compiled into test-classes) exercise.
set -- --class-path "$out/vortaline-publisher.jar" "$@"
# The JVM turns file names into bytes with the locale's encoding: a UTF-8 locale keeps accents and
# characters outside the BMP intact on Linux, as the application must run with too.
export LC_ALL=C.UTF-8
cd "$out"
exec java -Dvortaline.root="$root" \
  -Dvortaline.midia="$root/build/native/bin/vortaline-midia" \
  -Dvortaline.amostras="$root/build/native/bin/midia-amostras" \
  -Dvortaline.windows="$root/build/windows/bin" \
  -jar "$junit" --class-path "$classes:$out/test-classes" "${select[@]}" \
  --disable-banner --details=summary --details-theme=ascii "$@"
