# Sourced by the scripts that run Windows programs: one private Wine prefix inside the build folder.
vortaline_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export WINEPREFIX="${VORTALINE_WINEPREFIX:-$vortaline_root/build/wine-prefix}"
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono or Gecko: nothing here needs them, and their installers would ask through dialogs.
export WINEDLLOVERRIDES="mscoree,mshtml="
