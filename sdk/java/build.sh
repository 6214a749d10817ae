#!/usr/bin/env bash
# Builds the Java library and its tests with the JDK alone (no build tool, nothing downloaded):
#   sdk/java/build.sh [output folder]      default: build/java
# Output: vortaline-sdk.jar (the library, what the application adds to its class path),
# test-classes/ and bench-classes/. The library compiles with Javadoc checks on every public and
# protected element, warnings as errors. JUnit comes from Debian's junit5 package.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${1:-$root/build/java}
junit=${JUNIT_JAR:-/usr/share/java/junit-platform-console-standalone.jar}
[ -f "$junit" ] || { echo "sdk/java/build: $junit is missing (Debian package junit5; scripts/setup installs it)" >&2; exit 1; }
rm -rf "$out/classes" "$out/test-classes" "$out/bench-classes"
mkdir -p "$out/classes" "$out/test-classes" "$out/bench-classes"
javac --release 17 -encoding UTF-8 -Xlint:all -Xdoclint:all/protected -Werror -d "$out/classes" \
  $(find "$root/sdk/java/src" -name '*.java' | sort)
jar --create --file "$out/vortaline-sdk.jar" -C "$out/classes" .
javac --release 17 -encoding UTF-8 -d "$out/test-classes" -cp "$out/classes:$junit" \
  $(find "$root/sdk/java/test" -name '*.java' | sort)
javac --release 17 -encoding UTF-8 -d "$out/bench-classes" -cp "$out/classes" \
  $(find "$root/sdk/java/bench" -name '*.java' | sort)
# The publisher's delivery tool (patch encoder, publish-delivery) and its tests, beside the library.
rm -rf "$out/publisher-classes" && mkdir -p "$out/publisher-classes"
javac --release 17 -encoding UTF-8 -Xlint:all -Werror -d "$out/publisher-classes" -cp "$out/classes" \
  $(find "$root/sdk/java/publisher" -name '*.java' | sort)
jar --create --file "$out/vortaline-publisher.jar" -C "$out/publisher-classes" .
javac --release 17 -encoding UTF-8 -d "$out/test-classes" -cp "$out/classes:$out/publisher-classes:$out/test-classes:$junit" \
  $(find "$root/sdk/java/publisher-test" -name '*.java' | sort)
javac --release 17 -encoding UTF-8 -d "$out/bench-classes" -cp "$out/classes:$out/publisher-classes" \
  $(find "$root/sdk/java/publisher-bench" -name '*.java' | sort)
