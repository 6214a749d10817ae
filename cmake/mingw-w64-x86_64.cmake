# Cross-build for 64-bit Windows with mingw-w64 (POSIX threads variant).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VORTALINE_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VORTALINE_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VORTALINE_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${VORTALINE_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${VORTALINE_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Test executables are run through Wine; the wrapper sets the private prefix and starts a test
# program again when Wine fails its start.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run --test-program)
