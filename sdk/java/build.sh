#!/usr/bin/env bash
# Builds the Java library and its tests with the JDK alone (no build tool, nothing downloaded):
#   sdk/java/build.sh [output folder]      default: build/java
# Output: vortaline-sdk.jar (the library: the module vortaline.sdk, also usable on the class path,
# its version in the manifest), vortaline-sdk-sources.jar, vortaline-sdk-javadoc.jar,
# test-classes/ and bench-classes/. The library compiles with Javadoc checks on every public and
# protected element, warnings as errors. JUnit comes from Debian's junit5 package.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${1:-$root/build/java}
junit=${JUNIT_JAR:-/usr/share/java/junit-platform-console-standalone.jar}
[ -f "$junit" ] || { echo "sdk/java/build: $junit is missing (Debian package junit5; scripts/setup installs it)" >&2; exit 1; }
version=$(sed -n 's/^project(Vortaline VERSION \([0-9.]*\) .*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || { echo "sdk/java/build: no version in CMakeLists.txt's project()" >&2; exit 1; }
rm -rf "$out/classes" "$out/test-classes" "$out/bench-classes" "$out/javadoc"
mkdir -p "$out/classes" "$out/test-classes" "$out/bench-classes"
sources=$(find "$root/sdk/java/src" -name '*.java' | sort)
javac --release 17 -encoding UTF-8 -Xlint:all -Xdoclint:all/protected -Werror -d "$out/classes" $sources
printf 'Implementation-Title: vortaline-sdk\nImplementation-Version: %s\n' "$version" >"$out/MANIFEST.MF"
jar --create --file "$out/vortaline-sdk.jar" --manifest "$out/MANIFEST.MF" --module-version "$version" \
  -C "$out/classes" .
jar --create --file "$out/vortaline-sdk-sources.jar" -C "$root/sdk/java/src" .
javadoc -quiet -encoding UTF-8 -Xdoclint:all -d "$out/javadoc" -doctitle "vortaline-sdk $version" \
  $sources >"$out/javadoc.log" 2>&1 || { cat "$out/javadoc.log" >&2; exit 1; }
jar --create --file "$out/vortaline-sdk-javadoc.jar" -C "$out/javadoc" .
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
