#!/usr/bin/env bash
# check_image.sh <exe> <subsystem number> <assembly name>
# The program is a PE32+ image of the given subsystem (2 GUI, 3 console) that imports only
# Windows' own DLLs, and carries its application manifest and version resource.
set -u
exe=$1 subsystem=$2 assembly=$3
objdump=x86_64-w64-mingw32-objdump
fail() { echo "check_image: $exe: $*" >&2; exit 1; }
head=$($objdump -p "$exe") || fail "not a PE image"
grep -q 'Magic.*020b' <<<"$head" || fail "not PE32+"
grep -Eq "^Subsystem\s+0+$subsystem\b" <<<"$head" || fail "subsystem is not $subsystem"
allowed='^(kernel32|user32|gdi32|shell32|ole32|oleaut32|advapi32|ws2_32|bcrypt|msvcrt|crypt32|shlwapi|comctl32|mfplat|mfreadwrite|windowscodecs|propsys)\.dll$'
while read -r dll; do
  grep -Eiq "$allowed" <<<"$dll" || fail "imports $dll, which is not part of Windows"
done < <(sed -n 's/^\s*DLL Name: //p' <<<"$head")
resources=$(strings -e l "$exe"; strings "$exe")
grep -q "name=\"$assembly\" version=\"10.1.0.0\"" <<<"$resources" || fail "manifest of $assembly 10.1.0.0 missing"
grep -q 'requestedExecutionLevel level="asInvoker"' <<<"$resources" || fail "manifest without asInvoker"
grep -q '<longPathAware[^>]*>true' <<<"$resources" || fail "manifest not long-path aware"
grep -q '<activeCodePage[^>]*>UTF-8' <<<"$resources" || fail "manifest without the UTF-8 code page"
if [ "$subsystem" = 2 ]; then
  grep -q 'PerMonitorV2' <<<"$resources" || fail "manifest not per-monitor DPI aware"
  grep -q 'Microsoft.Windows.Common-Controls" version="6.0.0.0"' <<<"$resources" || fail "manifest without common controls 6"
fi
grep -q 'FileVersion' <<<"$resources" || fail "no version resource"
grep -q '10.1.0.0' <<<"$resources" || fail "version resource without 10.1.0.0"
echo "check_image: $exe ok"
