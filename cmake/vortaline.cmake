# Shared compile options and the rule that picks platform files.
#
# A folder holds one subsystem. Its sources are every *.cpp in it, except:
#   *_win.cpp    only in the Windows build (calls Windows),
#   *_linux.cpp  only in the Linux build (calls Linux-only interfaces),
#   main*.cpp    program entry points, added by the folder's own CMakeLists.
if(WIN32)
  set(VORTALINE_PLATFORM win)
else()
  set(VORTALINE_PLATFORM linux)
endif()

add_library(vortaline_options INTERFACE)
target_compile_options(vortaline_options INTERFACE -Wall -Wextra -Wno-missing-field-initializers)
target_include_directories(vortaline_options INTERFACE ${PROJECT_SOURCE_DIR}/src)
target_compile_definitions(vortaline_options INTERFACE
  VORTALINE_VERSION_TEXT="${PROJECT_VERSION}")
# Reproducible output: no build machine's paths in the objects (the same bytes from any source or
# build folder), deterministic archives, and on Windows no link time stamp in the PE header (which
# also makes the header's checksum depend on the contents only).
target_compile_options(vortaline_options INTERFACE
  -ffile-prefix-map=${PROJECT_SOURCE_DIR}/= -ffile-prefix-map=${CMAKE_BINARY_DIR}/=)
foreach(lang C CXX)
  set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qcD <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> qD <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_FINISH "<CMAKE_RANLIB> -D <TARGET>")
endforeach()
if(WIN32)
  target_link_options(vortaline_options INTERFACE -Wl,--no-insert-timestamp)
  target_compile_definitions(vortaline_options INTERFACE
    _WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN)
  target_compile_options(vortaline_options INTERFACE -municode)
  # Static runtime: a build that imports the compiler's DLLs does not start.
  target_link_options(vortaline_options INTERFACE -municode -static -static-libgcc -static-libstdc++)
endif()
if(VORTALINE_SANITIZE OR VORTALINE_FUZZ)
  target_compile_options(vortaline_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(vortaline_options INTERFACE -fsanitize=address,undefined)
endif()
if(VORTALINE_FUZZ)
  target_compile_options(vortaline_options INTERFACE -fsanitize=fuzzer-no-link)
endif()

# vortaline_platform_sources(<out-var> <dir>...): the sources of the folders for this build.
function(vortaline_platform_sources out)
  set(result)
  foreach(dir ${ARGN})
    file(GLOB files CONFIGURE_DEPENDS ${dir}/*.cpp)
    foreach(f ${files})
      get_filename_component(name ${f} NAME)
      if(name MATCHES "^main")
        continue()
      elseif(name MATCHES "_win\\.cpp$")
        if(WIN32)
          list(APPEND result ${f})
        endif()
      elseif(name MATCHES "_linux\\.cpp$")
        if(NOT WIN32)
          list(APPEND result ${f})
        endif()
      else()
        list(APPEND result ${f})
      endif()
    endforeach()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# vortaline_library(<target> <dir>... [DEPENDS <targets>...])
# Every library made here is linked into the unit tests and the fuzz targets (global property
# VORTALINE_LIBRARIES), so a new subsystem needs no change to them.
function(vortaline_library target)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  vortaline_platform_sources(sources ${ARG_UNPARSED_ARGUMENTS})
  if(sources)
    add_library(${target} STATIC ${sources})
    target_link_libraries(${target} PUBLIC vortaline_options ${ARG_DEPENDS})
    set_property(GLOBAL APPEND PROPERTY VORTALINE_LIBRARIES ${target})
  else()
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE vortaline_options ${ARG_DEPENDS})
  endif()
endfunction()

# GoogleTest: Debian's package for the Linux build, its sources for the Windows build.
set(VORTALINE_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources (Debian package googletest)")
macro(vortaline_use_gtest)
  if(WIN32)
    if(NOT TARGET gtest)
      set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
      set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
      add_subdirectory(${VORTALINE_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
      target_link_options(gtest PUBLIC -static)
    endif()
    set(VORTALINE_GTEST gtest gmock)
  else()
    find_package(GTest REQUIRED)
    set(VORTALINE_GTEST GTest::gtest GTest::gmock)
  endif()
  include(GoogleTest)
endmacro()

# vortaline_test_headers(<target>): the headers nearly every test file includes, compiled once per
# test program instead of once per file (GoogleTest alone is a third of a test file's compile time).
function(vortaline_test_headers target)
  # Nothing that defines macros (windows.h's "far", "near", ...): the same test files build for Linux.
  target_precompile_headers(${target} PRIVATE <gtest/gtest.h> <gmock/gmock.h> <cstdint> <string> <string_view>
                            <vector> <memory>)
endfunction()
