#!/usr/bin/env bash
# check_image.sh <exe> <subsystem number> <assembly name> <development|release> <version>
# The program is a PE32+ image of the given subsystem (2 GUI, 3 console) whose every static import
# is a known DLL, and carries its application manifest and version resource, both of the given
# version (N.N.N.N); a development build (one that trusts the development signing key) is marked
# as a private build, a release is not.
set -u
exe=$1 subsystem=$2 assembly=$3 kind=$4 version=$5
objdump=x86_64-w64-mingw32-objdump
fail() { echo "check_image: $exe: $*" >&2; exit 1; }
head=$($objdump -p "$exe") || fail "not a PE image"
grep -q 'Magic.*020b' <<<"$head" || fail "not PE32+"
grep -Eq "^Subsystem\s+0+$subsystem\b" <<<"$head" || fail "subsystem is not $subsystem"
# The known DLLs of Windows 10 22H2 and Windows 11 23H2 (the KnownDLLs key of the session manager,
# the entries both share, without the WOW64 and ARM emulation ones): the loader maps these from
# the system folder only. Any other DLL is searched for beside the executable first, before the
# program can restrict the search, so it must be loaded at run time from the system folder.
known='^(advapi32|clbcatq|combase|comdlg32|coml2|difxapi|gdi32|gdiplus|imagehlp|imm32|kernel32|msctf|msvcrt|normaliz|nsi|ole32|oleaut32|psapi|rpcrt4|sechost|setupapi|shcore|shell32|shlwapi|user32|wldap32|ws2_32)\.dll$'
imports=$(sed -n 's/^\s*DLL Name: //p' <<<"$head")
[ -n "$imports" ] || fail "no import table read"
while read -r dll; do
  grep -Eiq "$known" <<<"$dll" || fail "imports $dll, which is not a known DLL (load it at run time from the system folder)"
done <<<"$imports"
resources=$(strings -e l "$exe"; strings "$exe")
grep -qF "name=\"$assembly\" version=\"$version\"" <<<"$resources" || fail "manifest of $assembly $version missing"
grep -q 'requestedExecutionLevel level="asInvoker"' <<<"$resources" || fail "manifest without asInvoker"
grep -q '<longPathAware[^>]*>true' <<<"$resources" || fail "manifest not long-path aware"
grep -q '<activeCodePage[^>]*>UTF-8' <<<"$resources" || fail "manifest without the UTF-8 code page"
if [ "$subsystem" = 2 ]; then
  grep -q 'PerMonitorV2' <<<"$resources" || fail "manifest not per-monitor DPI aware"
  grep -q 'Microsoft.Windows.Common-Controls" version="6.0.0.0"' <<<"$resources" || fail "manifest without common controls 6"
fi
grep -q 'FileVersion' <<<"$resources" || fail "no version resource"
for name in FileVersion ProductVersion; do
  value=$(strings -e l "$exe" | grep -x -A 1 "$name" | sed -n 2p)
  [ "$value" = "$version" ] || fail "version resource with $name ${value:-(none)}, not $version"
done
# The fixed part of the version resource (signature FEEF04BD): the file and product versions 8 and
# 16 bytes on (each as the high then the low 32 bits, 16 bits a number), the file flags 28 bytes on.
fixed=$(LC_ALL=C grep -obUaP '\xbd\x04\xef\xfe' "$exe" | head -n 1 | cut -d: -f1)
[ -n "$fixed" ] || fail "no fixed version information"
for at in 8 16; do
  read -r high low <<<"$(od -An -tu4 -j $((fixed + at)) -N 8 "$exe")"
  numbers="$((high >> 16)).$((high & 0xffff)).$((low >> 16)).$((low & 0xffff))"
  [ "$numbers" = "$version" ] || fail "fixed version information with $numbers, not $version"
done
flags=$(od -An -tu4 -j $((fixed + 28)) -N 4 "$exe" | tr -d ' ')
private=$((flags & 8))  # VS_FF_PRIVATEBUILD
case $kind in
  development)
    [ "$private" = 8 ] || fail "development build without the private-build flag"
    grep -q 'PrivateBuild' <<<"$resources" || fail "development build without its PrivateBuild text" ;;
  release)
    [ "$private" = 0 ] || fail "release build marked as a private build"
    ! grep -q 'PrivateBuild' <<<"$resources" || fail "release build with a PrivateBuild text" ;;
  *) fail "unknown build kind $kind" ;;
esac
echo "check_image: $exe ok"
